#pragma once
// The execution context handed to child processes as KIV_CONTEXT and taken
// by daemon client resolution.

#include <optional>
#include <string>

namespace kiv::context {

struct KivContext {
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> run_id;
  std::optional<std::string> daemon_endpoint;
  std::optional<std::string> config_profile;
  std::optional<std::string> invocation_id;

  bool empty() const {
    return !device_id && !device_name && !run_id && !daemon_endpoint && !config_profile && !invocation_id;
  }
  friend bool operator==(const KivContext&, const KivContext&) = default;

  // One compact JSON object, members in field order, absent fields left
  // out, no trailing line feed.
  std::string to_json() const;
};

}  // namespace kiv::context
