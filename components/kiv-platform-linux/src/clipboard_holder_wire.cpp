#include "clipboard_holder_wire.hpp"

#include <cstring>

namespace kiv::platform::linux_x11 {

namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'C', 'L', 'I', 'P', '1'};

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_field(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
  put_u64(out, size);
  out.insert(out.end(), data, data + size);
}

void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  put_field(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;

  std::optional<std::uint64_t> u64() {
    if (bytes.size() - at < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    at += 8;
    return value;
  }
  std::optional<std::vector<std::uint8_t>> field() {
    auto size = u64();
    if (!size || *size > bytes.size() - at) return std::nullopt;
    std::vector<std::uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + *size));
    at += *size;
    return out;
  }
  std::optional<std::string> text() {
    auto data = field();
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }
};

void put_item(std::vector<std::uint8_t>& out, const PasteboardItem& item) {
  put_u64(out, item.representations.size());
  for (const auto& [type, data] : item.representations) {
    put_text(out, type);
    put_field(out, data.data(), data.size());
  }
}

std::optional<PasteboardItem> take_item(Reader& reader) {
  auto count = reader.u64();
  if (!count) return std::nullopt;
  PasteboardItem item;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto type = reader.text();
    auto data = reader.field();
    if (!type || !data) return std::nullopt;
    item.representations.emplace_back(std::move(*type), std::move(*data));
  }
  return item;
}

}  // namespace

std::vector<std::uint8_t> encode_holder_request(const HolderRequest& request) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  put_text(out, request.display_name);
  put_item(out, request.item);
  // Lent contents only: a marker, then the item to put back.
  if (request.restore_if_ended) {
    put_u64(out, 1);
    put_item(out, *request.restore_if_ended);
  }
  return out;
}

std::optional<HolderRequest> decode_holder_request(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  Reader reader{bytes, sizeof kMagic};
  HolderRequest request;
  auto display = reader.text();
  if (!display) return std::nullopt;
  request.display_name = std::move(*display);
  auto item = take_item(reader);
  if (!item) return std::nullopt;
  request.item = std::move(*item);
  if (reader.at != bytes.size()) {
    auto marker = reader.u64();
    if (!marker || *marker != 1) return std::nullopt;
    request.restore_if_ended = take_item(reader);
    if (!request.restore_if_ended) return std::nullopt;
  }
  if (reader.at != bytes.size()) return std::nullopt;
  return request;
}

}  // namespace kiv::platform::linux_x11
