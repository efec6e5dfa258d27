#pragma once
// What the input commands share (the report and recording of one delivered
// input action, the dry-run output) and the pointer commands
// input.clickPoint and input.moveMouse.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/cli_invoke/target.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/window.hpp"

namespace kiv::cli_invoke::commands::input {

inline constexpr std::string_view kInputActionPurpose = "kiv.driver.input_action_result";
inline constexpr std::uint64_t kInputActionByteLimit = 4'194'304;
// The longest --click-interval-ms a repeated click accepts.
inline constexpr std::uint64_t kMaxClickIntervalMs = 60'000;
inline constexpr std::uint64_t kDefaultClickIntervalMs = 75;

// Delivery, Verification, Path, Attempts, Mouse/Focus/Clipboard
// disturbance, then Fallback reason when the first failed attempt has a
// message.
std::vector<InvokeReportField> input_action_report_fields(const kiv::driver_common::InputActionResult& result);
// Delivery = not_performed, Verification = validation_only.
std::vector<InvokeReportField> validation_only_fields();
InvokeCommandOutput validation_only_output();
kiv::base::Result<InvokeCommandOutput, std::string> input_action_output(
    const kiv::driver_common::InputActionResult& result);

// Records the result as "kiv.driver.input_action_result" when the run
// records; a result that fails validation or encoding becomes the
// preparation-failure event. Never waits, never fails.
void emit_input_action_result(const kiv::driver_common::InputActionResult& result);

// "x,y" with exactly one decimal each.
std::string screen_point_text(double x, double y);

struct MouseMoveResult {
  kiv::driver_common::ScreenPoint point;
  std::optional<kiv::driver_common::InputActionResult> action;
};
void to_json(kiv::base::Json& out, const MouseMoveResult& result);
kiv::base::Result<InvokeCommandOutput, std::string> mouse_move_output(const MouseMoveResult& result);

struct ClickPointResult {
  RelativeToArg relative_to = RelativeToArg::Screen;
  kiv::driver_common::Point requested_point;
  bool normalized = false;
  kiv::driver_common::ScreenPoint screen_point;
  std::optional<kiv::driver_common::Window> window;
  std::optional<kiv::driver_common::Display> display;
  std::optional<kiv::driver_common::InputActionResult> action;
};
void to_json(kiv::base::Json& out, const ClickPointResult& result);
kiv::base::Result<InvokeCommandOutput, std::string> click_point_output(const ClickPointResult& result);

// The basis from the target and --relative-to (text) and the first three
// option checks that follow it.
kiv::base::Result<RelativeToArg, std::string> click_point_basis(const std::optional<ExecutionTarget>& target,
                                                                const std::optional<std::string>& relative_to,
                                                                bool normalized, bool has_input_policy,
                                                                bool has_title);

// The local point of a window or display basis, scaled when normalized and
// checked against 0..=width, 0..=height.
kiv::base::Result<kiv::driver_common::Point, std::string> resolve_local_point(bool normalized,
                                                                              std::string_view target_name, double x,
                                                                              double y, double width, double height);

// The application by exact bundle id; a non-blank title as a substring,
// else the application's main visible window.
kiv::driver_common::WindowSelector click_window_selector(const std::string& bundle_id,
                                                         const std::optional<std::string>& title);

// The click settings of input.clickPoint: the policy (background_preferred
// when absent), the click from count and interval, and the window strategy
// (pid_targeted for three or more clicks, whose compatible form delivers at
// most two).
kiv::driver_common::ClickOptions click_options(std::optional<InputPolicyArg> policy,
                                               std::optional<std::uint8_t> click_count,
                                               std::optional<std::uint64_t> click_interval_ms);

kiv::driver_common::InputPolicy input_policy(InputPolicyArg policy);

InvokeTask click_point(InvokeCommandInput input);
InvokeTask move_mouse(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::input
