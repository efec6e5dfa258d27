#include "native/clipboard_payload.hpp"

#include <array>

#include "kiv/base/json.hpp"

namespace kiv::driver_macos::native {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decodingTable() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kDecoding = decodingTable();

}  // namespace

std::string nativeBase64Encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (left == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> nativeBase64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = k < 4 - padding ? kDecoding[static_cast<unsigned char>(text[i + k])] : 0;
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // Bits below the last full byte must be zero (canonical form).
    if ((padding == 1 && (v & 0xff) != 0) || (padding == 2 && (v & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::string encodeClipboardPayload(const kiv::platform::PasteboardContents& contents) {
  kiv::base::Json items = kiv::base::Json::array();
  for (const auto& item : contents.items) {
    kiv::base::Json entry = kiv::base::Json::object();
    for (const auto& [type, data] : item.representations) entry[type] = nativeBase64Encode(data);
    items.push_back(std::move(entry));
  }
  kiv::base::Json root = kiv::base::Json::object();
  root["items"] = std::move(items);
  std::string json = kiv::base::to_json_compact(root);
  return nativeBase64Encode(std::vector<std::uint8_t>(json.begin(), json.end()));
}

kiv::base::Result<kiv::platform::PasteboardContents> decodeClipboardPayload(std::string_view payload) {
  auto bytes = nativeBase64Decode(payload);
  if (!bytes) return kiv::base::err("invalid clipboard payload base64");
  auto json = kiv::base::parse_json_strict(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!json.ok()) return kiv::base::err("invalid clipboard payload json: " + json.error().to_string());

  const kiv::base::Json& root = json.value();
  auto items = root.is_object() ? root.find("items") : root.end();
  bool well_formed = root.is_object() && items != root.end() && items->is_array();
  for (std::size_t i = 0; well_formed && i < items->size(); ++i) {
    const auto& item = (*items)[i];
    well_formed = item.is_object();
    for (auto member = item.begin(); well_formed && member != item.end(); ++member) {
      well_formed = member->is_string();
    }
  }
  if (!well_formed) return kiv::base::err("clipboard payload is missing items");

  kiv::platform::PasteboardContents contents;
  for (const auto& item : *items) {
    kiv::platform::PasteboardItem restored;
    for (auto member = item.begin(); member != item.end(); ++member) {
      auto data = nativeBase64Decode(member->get_ref<const std::string&>());
      if (!data) return kiv::base::err("invalid base64 clipboard item for type " + member.key());
      restored.representations.emplace_back(member.key(), std::move(*data));
    }
    contents.items.push_back(std::move(restored));
  }
  return contents;
}

}  // namespace kiv::driver_macos::native
