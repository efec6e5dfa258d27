#pragma once
// Argument records of the overlay.* commands. Colours are texts
// ("#RRGGBB" or "#RRGGBBAA"), durations milliseconds.

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::cli_invoke {

struct OutlineArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> label{};
  std::optional<bool> label_visible{};
  std::optional<double> padding{};
  std::optional<std::string> border_color{};
  std::optional<double> border_width{};
  std::optional<double> corner_radius{};
  std::optional<std::uint64_t> motion_duration_ms{};
  std::optional<std::uint64_t> hold_duration_ms{};
  bool operator==(const OutlineArgs&) const = default;
};

// The fields of OutlineArgs; only the defaults the planner applies differ.
struct CaptureFrameArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> label{};
  std::optional<bool> label_visible{};
  std::optional<double> padding{};
  std::optional<std::string> border_color{};
  std::optional<double> border_width{};
  std::optional<double> corner_radius{};
  std::optional<std::uint64_t> motion_duration_ms{};
  std::optional<std::uint64_t> hold_duration_ms{};
  bool operator==(const CaptureFrameArgs&) const = default;
};

struct CursorArgs {
  double x = 0;
  double y = 0;
  std::optional<std::string> label{};
  std::optional<bool> label_visible{};
  std::optional<std::string> svg{};  // SVG source itself, not a path
  std::optional<double> padding{};
  std::optional<std::string> foreground_color{};
  std::optional<std::string> background_color{};
  std::optional<double> corner_radius{};
  std::optional<double> sprite_size{};
  std::optional<std::uint64_t> motion_duration_ms{};
  std::optional<std::uint64_t> hold_duration_ms{};
  bool operator==(const CursorArgs&) const = default;
};

struct StatusArgs {
  double x = 0;
  double y = 0;
  std::string text{};
  std::optional<double> padding{};
  std::optional<std::string> foreground_color{};
  std::optional<std::string> background_color{};
  std::optional<double> corner_radius{};
  std::optional<std::uint64_t> motion_duration_ms{};
  std::optional<std::uint64_t> hold_duration_ms{};
  bool operator==(const StatusArgs&) const = default;
};

struct ClickTargetArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> outline_label{};
  std::optional<bool> outline_label_visible{};
  std::optional<std::string> cursor_label{};
  std::optional<bool> cursor_label_visible{};
  std::optional<std::string> status{};
  std::optional<double> outline_padding{};
  std::optional<std::string> border_color{};
  std::optional<double> border_width{};
  std::optional<double> outline_corner_radius{};
  std::optional<double> status_padding{};
  std::optional<std::string> status_foreground_color{};
  std::optional<std::string> status_background_color{};
  std::optional<double> status_corner_radius{};
  std::optional<std::uint64_t> motion_duration_ms{};
  std::optional<std::uint64_t> hold_duration_ms{};
  bool operator==(const ClickTargetArgs&) const = default;
};

}  // namespace kiv::cli_invoke
