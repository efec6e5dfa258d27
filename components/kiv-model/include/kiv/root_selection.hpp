#pragma once
// The root flags --device, --device-id and --run, and the errors of
// resolving them on a daemon.

#include <optional>
#include <string>

#include "kiv/context.hpp"
#include "kiv/resource.hpp"

namespace kiv::selection {

struct RootSelection {
  std::optional<std::string> device;
  std::optional<std::string> device_id;
  std::optional<std::string> run;

  bool empty() const { return !device && !device_id && !run; }
  // Nothing when neither Device flag is set.
  kiv::resource::IdResult<std::optional<kiv::resource::DeviceSelector>> device_selector() const;
  // The flag texts as typed, with the given daemon endpoint.
  kiv::context::KivContext context(const std::optional<std::string>& daemon_endpoint) const;
};

class SelectionError {
 public:
  enum class Kind { Device, Run, DifferentDevices };
  SelectionError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

class SelectedClientError {
 public:
  enum class Kind { Context, Placement, Selection };
  SelectedClientError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

}  // namespace kiv::selection
