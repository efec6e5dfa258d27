#include "kiv/api_server/path_router.hpp"

#include <algorithm>

#include "kiv/api_server/rest_error.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/http/rpc_client.hpp"

namespace kiv::api_server {

namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path[0] != '/') return segments;
  std::size_t start = 1;
  for (;;) {
    auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool is_value(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

void PathRouter::add(std::string_view method, std::string_view path_template, PathHandler handler) {
  Entry entry{std::string(method), std::string(path_template), {}, true, std::move(handler)};
  for (auto segment : split(path_template)) {
    if (is_value(segment)) entry.literal = false;
    entry.segments.emplace_back(segment);
  }
  if (!entry.segments.empty()) {
    if (is_value(entry.segments.front())) value_first_ = true;
    else if (std::find(first_segments_.begin(), first_segments_.end(), entry.segments.front()) == first_segments_.end())
      first_segments_.push_back(entry.segments.front());
  }
  entries_.push_back(std::move(entry));
}

bool PathRouter::matches(const Entry& entry, const std::vector<std::string_view>& segments) {
  if (entry.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (is_value(entry.segments[i])) {
      if (segments[i].empty()) return false;
    } else if (entry.segments[i] != segments[i]) {
      return false;
    }
  }
  return true;
}

void PathRouter::route(const std::shared_ptr<kiv::http::Exchange>& exchange) const {
  const auto& head = exchange->head();
  if (!value_first_ && !head.path.empty() && head.path[0] == '/') {
    std::string_view path = head.path;
    auto first = path.substr(1, path.find('/', 1) == std::string_view::npos ? std::string_view::npos : path.find('/', 1) - 1);
    if (std::find(first_segments_.begin(), first_segments_.end(), first) == first_segments_.end()) {
      if (fallback_) fallback_(exchange);
      return;
    }
  }
  auto segments = split(head.path);
  // The templates of this path: literal ones first, then those with values.
  std::string matched;
  for (bool literal : {true, false}) {
    for (const auto& entry : entries_)
      if (entry.literal == literal && matches(entry, segments)) {
        matched = entry.path_template;
        break;
      }
    if (!matched.empty()) break;
  }
  if (matched.empty()) {
    if (fallback_) fallback_(exchange);
    return;
  }
  std::string allow;
  for (const auto& entry : entries_) {
    if (entry.path_template != matched) continue;
    if (entry.method != head.method) {
      allow += (allow.empty() ? "" : ",") + entry.method;
      continue;
    }
    PathValues values;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (!is_value(entry.segments[i])) continue;
      std::string name = entry.segments[i].substr(1, entry.segments[i].size() - 2);
      std::string value = kiv::http::rpc::percent_decode(segments[i]);
      if (!kiv::base::is_valid_utf8(value)) {
        answer_text(*exchange, 400, "Invalid URL: Invalid UTF-8 in `" + name + "`");
        return;
      }
      values.emplace_back(std::move(name), std::move(value));
    }
    entry.handler(exchange, std::move(values));
    return;
  }
  RestError refusal{405, "method_not_allowed", head.method + " is not served at " + matched + "; it serves " + allow};
  answer_body(*exchange, 405, "application/problem+json", refusal.document(), {{"allow", allow}});
}

}  // namespace kiv::api_server
