#pragma once
// Identifiers of Devices, Runs, Runners and RunnerClasses, and the selectors
// users type to name them.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::resource {

class IdentityError {
 public:
  enum class Kind { InvalidResourceId, InvalidRunnerClassId, EmptyDeviceSelector, InvalidIdSelector };

  static IdentityError invalid_resource_id(std::string resource, unsigned length);
  static IdentityError invalid_runner_class_id();
  static IdentityError empty_device_selector();
  static IdentityError invalid_id_selector(std::string resource);

  Kind kind() const { return kind_; }
  // The resource word ("Device", "Run" or "Runner"), where the kind has one.
  const std::string& resource() const { return resource_; }
  unsigned length() const { return length_; }
  std::string to_string() const;

 private:
  IdentityError(Kind kind, std::string resource, unsigned length)
      : kind_(kind), resource_(std::move(resource)), length_(length) {}
  Kind kind_;
  std::string resource_;
  unsigned length_ = 0;
};

template <typename T>
using IdResult = kiv::base::Result<T, IdentityError>;

// True when `text` is exactly `length` hexadecimal digits (either case).
bool is_hex_id(std::string_view text, std::size_t length);
// ASCII letters lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

class DeviceId {
 public:
  static IdResult<DeviceId> from_str(std::string_view text);
  const std::string& str() const { return text_; }
  std::string to_string() const { return text_; }
  std::string compact() const;
  std::string short_form() const;
  friend bool operator==(const DeviceId&, const DeviceId&) = default;

 private:
  explicit DeviceId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class RunId {
 public:
  static IdResult<RunId> from_str(std::string_view text);
  const std::string& str() const { return text_; }
  std::string to_string() const { return text_; }
  std::string compact() const;
  std::string short_form() const;
  friend bool operator==(const RunId&, const RunId&) = default;

 private:
  explicit RunId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// No text parser of its own: Runner records validate their IDs with the
// Device ID rule (64 digits), reported as a Runner ID error.
class RunnerId {
 public:
  static IdResult<RunnerId> from_wire(std::string_view text);
  const std::string& str() const { return text_; }
  std::string to_string() const { return text_; }
  std::string compact() const;
  std::string short_form() const;
  friend bool operator==(const RunnerId&, const RunnerId&) = default;

 private:
  explicit RunnerId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class RunnerClassId {
 public:
  static IdResult<RunnerClassId> from_str(std::string_view text);
  const std::string& str() const { return text_; }
  std::string to_string() const { return text_; }
  friend bool operator==(const RunnerClassId&, const RunnerClassId&) = default;

 private:
  explicit RunnerClassId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Trims Unicode white space at both ends, drops every '-', lowers ASCII
// letters.
std::string normalize_prefix(std::string_view text);

struct DeviceSelector {
  std::optional<std::string> id_prefix;  // normalised hexadecimal digits
  std::optional<std::string> name;       // exact

  static IdResult<DeviceSelector> parse_id(std::string_view text);
  static DeviceSelector by_name(std::string name) { return {std::nullopt, std::move(name)}; }
  bool empty() const { return !id_prefix && !name; }
  bool matches(const DeviceId& id, std::string_view name) const;
  // Against the raw fields of a daemon message or a stored profile.
  bool matches_wire(std::string_view id, std::string_view name) const;
};

struct RunSelector {
  std::string prefix;
  static IdResult<RunSelector> parse(std::string_view text);
  bool matches_wire(std::string_view id) const;
};

struct RunnerSelector {
  std::string prefix;
  static IdResult<RunnerSelector> parse(std::string_view text);
};

}  // namespace kiv::resource
