#pragma once
// Argument records of the app.* commands (neither has arguments;
// app.activate takes its application from --target).

namespace kiv::cli_invoke {

struct ProbePermissionsArgs {
  bool operator==(const ProbePermissionsArgs&) const = default;
};

struct ActivateAppArgs {
  bool operator==(const ActivateAppArgs&) const = default;
};

}  // namespace kiv::cli_invoke
