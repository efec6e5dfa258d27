#pragma once
// Argument records of the display.* commands (neither has arguments).

namespace kiv::cli_invoke {

struct CaptureDisplayArgs {
  bool operator==(const CaptureDisplayArgs&) const = default;
};

struct ListDisplaysArgs {
  bool operator==(const ListDisplaysArgs&) const = default;
};

}  // namespace kiv::cli_invoke
