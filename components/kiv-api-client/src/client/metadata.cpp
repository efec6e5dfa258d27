#include "kiv/api_client/protocol/grpc/client/metadata.hpp"

#include <algorithm>

#include "kiv/base/quote.hpp"

namespace kiv::api_client::protocol::grpc::client {

bool is_valid_metadata_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7E;
  });
}

bool is_valid_metadata_key(std::string_view key) {
  if (key.empty() || key.starts_with("grpc-")) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

std::optional<MetadataValue> MetadataValue::from_text(std::string_view text) {
  if (!is_valid_metadata_value(text)) return std::nullopt;
  return MetadataValue(std::string(text));
}

std::string MetadataValue::debug() const { return sensitive_ ? "Sensitive" : kiv::base::debug_quote(text_); }

bool contains_key(const Metadata& metadata, std::string_view key) {
  return std::any_of(metadata.begin(), metadata.end(), [&](const MetadataEntry& entry) { return entry.first == key; });
}

void replace_entry(Metadata& metadata, std::string_view key, MetadataValue value) {
  std::erase_if(metadata, [&](const MetadataEntry& entry) { return entry.first == key; });
  metadata.emplace_back(std::string(key), std::move(value));
}

}  // namespace kiv::api_client::protocol::grpc::client
