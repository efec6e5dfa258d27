#pragma once
// The overlay.* commands: each plans one layer or component from its
// arguments, presents it and reports the plan in five rows. The planners
// are pure and also serve routed invocations.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/args/overlay_args.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_overlay/presentation.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::cli_invoke::commands::overlay {

namespace common = kiv::driver_overlay_common;

struct OverlayPlan {
  common::Overlay overlay;
  common::ShowOptions options;
  std::string component;  // "Outline", "Cursor", "Status", "CaptureFrame" or "ClickTarget"
  friend bool operator==(const OverlayPlan&, const OverlayPlan&) = default;
};

using PlanResult = kiv::base::Result<OverlayPlan, std::string>;

// Longest motion and hold a command accepts, so that no show waits for good.
inline constexpr std::uint64_t kMaxMotionMs = 60'000;
inline constexpr std::uint64_t kMaxHoldMs = 600'000;
// Longest length an option may give (sizes, paddings, border widths, corner
// radii): an X screen is at most this wide. Larger ones only cost memory.
inline constexpr double kMaxOverlayLength = 32'768;
// Largest cursor sprite: its shadow is drawn from a picture of the sprite.
inline constexpr double kMaxSpriteSize = 1'024;

// "{command} received invalid --{option} color \"{text}\": expected #RRGGBB or #RRGGBBAA".
kiv::base::Result<common::Color, std::string> parse_color(std::string_view command, std::string_view option,
                                                         std::string_view text);

kiv::base::Result<common::OutlineStyle, std::string> outline_style(std::string_view command,
                                                                  common::OutlineStyle base,
                                                                  std::optional<double> padding,
                                                                  const std::optional<std::string>& border_color,
                                                                  std::optional<double> border_width,
                                                                  std::optional<double> corner_radius);
kiv::base::Result<common::StatusStyle, std::string> status_style(std::string_view command,
                                                                std::optional<double> padding,
                                                                const std::optional<std::string>& foreground,
                                                                const std::optional<std::string>& background,
                                                                std::optional<double> corner_radius);

PlanResult plan_outline(std::string_view command, OutlineArgs args);
PlanResult plan_cursor(std::string_view command, CursorArgs args);
PlanResult plan_status(std::string_view command, StatusArgs args);
PlanResult plan_capture_frame(std::string_view command, CaptureFrameArgs args);
PlanResult plan_click_target(std::string_view command, ClickTargetArgs args);

// Presents the plan unless the invocation is a dry run or its overlay
// switch is off, then reports "Component", "Layers", "Motion", "Hold" and
// "Overlay". Fails when the overlay cannot be shown.
kiv::base::Result<InvokeCommandOutput, std::string> debug_output(
    const InvokeCommandInput& input, const std::string& component, common::Overlay overlay,
    const common::ShowOptions& options,
    const kiv::driver_overlay::OverlayShow& show = kiv::driver_overlay::facade_show());

// For routed invocations: the planner of the input's command on its typed record.
PlanResult plan_overlay(const InvokeCommandInput& input);
// The same report, with "Overlay" = "shown" or "disabled".
InvokeCommandOutput selected_overlay_output(const OverlayPlan& plan, bool shown);

InvokeTask show_outline_handler(InvokeCommandInput input);
InvokeTask show_cursor_handler(InvokeCommandInput input);
InvokeTask show_status_handler(InvokeCommandInput input);
InvokeTask show_capture_frame_handler(InvokeCommandInput input);
InvokeTask show_click_target_handler(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::overlay
