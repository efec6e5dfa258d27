#pragma once
// Argument records of the screen.* commands.

#include <optional>
#include <string>

namespace kiv::cli_invoke {

struct CaptureRegionArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> label{};
  bool operator==(const CaptureRegionArgs&) const = default;
};

struct FindScreenTextArgs {
  std::string query{};
  bool operator==(const FindScreenTextArgs&) const = default;
};

struct WaitForScreenTextArgs {
  std::string query{};
  bool operator==(const WaitForScreenTextArgs&) const = default;
};

struct ClickScreenTextArgs {
  std::string query{};
  bool operator==(const ClickScreenTextArgs&) const = default;
};

}  // namespace kiv::cli_invoke
