#include "h1_framing.hpp"

#include <algorithm>

#include "header_names.hpp"

namespace kiv::http::detail {

namespace {

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `take` with each item of a comma-separated list, blanks trimmed,
// empty items left out.
template <typename F>
void for_each_item(std::string_view list, F&& take) {
  for (;;) {
    auto comma = list.find(',');
    if (auto item = trimmed(list.substr(0, comma)); !item.empty()) take(item);
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// Every Transfer-Encoding field together must name exactly one coding,
// "chunked": anything else (an unknown coding, "chunked" not last, or
// before another) would leave the body's end to a guess.
bool sound_transfer_coding(const Headers& headers) {
  int codings = 0;
  bool chunked = false;
  for (const auto& field : headers) {
    if (!equal_ignoring_case(field.name, "transfer-encoding")) continue;
    for_each_item(field.value, [&](std::string_view coding) {
      ++codings;
      chunked = equal_ignoring_case(coding, "chunked");
    });
  }
  return codings == 1 && chunked;
}

bool base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// 16 bytes are 22 characters of base64 and two of padding.
bool sound_websocket_key(std::optional<std::string_view> key) {
  if (!key) return false;
  auto text = trimmed(*key);
  return text.size() == 24 && std::all_of(text.begin(), text.begin() + 22, base64_character) &&
         text.substr(22) == "==";
}

}  // namespace

bool has_token(std::optional<std::string_view> list, std::string_view token) {
  bool found = false;
  if (list) for_each_item(*list, [&](std::string_view item) { found = found || equal_ignoring_case(item, token); });
  return found;
}

bool sound_request_head(const Headers& headers, unsigned version, bool websocket_upgrade) {
  int hosts = 0;
  bool coded = false;
  bool length = false;
  for (const auto& field : headers) {
    if (equal_ignoring_case(field.name, "host")) ++hosts;
    if (equal_ignoring_case(field.name, "transfer-encoding")) coded = true;
    if (equal_ignoring_case(field.name, "content-length")) length = true;
  }
  if (hosts > 1 || (hosts == 0 && version >= 11)) return false;
  if (coded && (length || version < 11 || !sound_transfer_coding(headers))) return false;
  if (websocket_upgrade && !sound_websocket_key(find_header(headers, "sec-websocket-key"))) return false;
  return true;
}

}  // namespace kiv::http::detail
