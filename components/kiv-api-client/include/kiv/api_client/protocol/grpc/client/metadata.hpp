#pragma once
// Request metadata values and the list a call routine builds before it
// fills a gRPC client context.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::api_client::protocol::grpc::client {

// A text gRPC can carry as a metadata value: bytes 0x20 to 0x7E only.
bool is_valid_metadata_value(std::string_view text);

// A metadata key gRPC accepts: lower-case letters, digits, "-", "_" and ".",
// not reserved by gRPC itself.
bool is_valid_metadata_key(std::string_view key);

class MetadataValue {
 public:
  // Nothing when the text is not a valid value.
  static std::optional<MetadataValue> from_text(std::string_view text);

  const std::string& text() const { return text_; }
  bool sensitive() const { return sensitive_; }
  void set_sensitive(bool sensitive) { sensitive_ = sensitive; }

  // The text in quotes, or "Sensitive" for a sensitive value.
  std::string debug() const;

  friend bool operator==(const MetadataValue&, const MetadataValue&) = default;

 private:
  explicit MetadataValue(std::string text) : text_(std::move(text)) {}
  std::string text_;
  bool sensitive_ = false;
};

using MetadataEntry = std::pair<std::string, MetadataValue>;
// In the order the call routine added the entries.
using Metadata = std::vector<MetadataEntry>;

bool contains_key(const Metadata& metadata, std::string_view key);
// Removes every entry under `key`, then appends one.
void replace_entry(Metadata& metadata, std::string_view key, MetadataValue value);

inline constexpr std::string_view kAuthorizationKey = "authorization";
inline constexpr std::string_view kDeviceIdKey = "kiv-device-id";
inline constexpr std::string_view kRunIdKey = "kiv-run-id";
inline constexpr std::string_view kRunnerClassKey = "kiv-runner-class";
// On CreateRun: the Run belongs to one command, which keeps it by reading it
// again within this many seconds; the daemon ends it once it does not.
inline constexpr std::string_view kRunLeaseKey = "kiv-run-lease";

}  // namespace kiv::api_client::protocol::grpc::client
