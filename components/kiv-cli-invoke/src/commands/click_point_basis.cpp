// The checks of input.clickPoint: its coordinate basis, its option rules
// and the bounds of a window or display point.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli_invoke/commands/input.hpp"

namespace kiv::cli_invoke {

namespace {

constexpr std::string_view kCommand = "input.clickPoint";

std::string message(std::string_view text) { return std::string(kCommand) + " " + std::string(text); }

// The shortest decimal text that reads back as `value`: "800", "12.5".
std::string shortest(double value) {
  char text[64];
  auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

}  // namespace

kiv::base::Result<RelativeToArg, std::string> ClickPointArgs::basis(
    const std::optional<ExecutionTarget>& target) const {
  std::optional<std::string> basis_text;
  if (relative_to) basis_text = std::string(variant_name(*relative_to));
  auto decided = commands::input::click_point_basis(target, basis_text, normalized, input_policy.has_value(),
                                                    title.has_value());
  if (!decided) return decided;
  if (!std::isfinite(x) || !std::isfinite(y)) return kiv::base::err(message("requires finite coordinates"));
  if (normalized && (x < 0 || x > 1 || y < 0 || y > 1)) {
    return kiv::base::err(message("--normalized coordinates must be within 0..=1"));
  }
  const bool repeated = click_count && *click_count >= 2;
  if (repeated && click_interval_ms && *click_interval_ms == 0) {
    return kiv::base::err(message("requires a positive --click-interval-ms for repeated clicks"));
  }
  if (repeated && click_interval_ms && *click_interval_ms > commands::input::kMaxClickIntervalMs) {
    return kiv::base::err(message("--click-interval-ms must not exceed 60000"));
  }
  return decided;
}

}  // namespace kiv::cli_invoke

namespace kiv::cli_invoke::commands::input {

kiv::base::Result<RelativeToArg, std::string> click_point_basis(const std::optional<ExecutionTarget>& target,
                                                                const std::optional<std::string>& relative_to,
                                                                bool normalized, bool has_input_policy,
                                                                bool has_title) {
  using Kind = ExecutionTarget::Kind;
  auto incompatible = [](std::string_view basis) {
    return kiv::base::err(message("--target kind is incompatible with --relative-to " + std::string(basis)));
  };
  RelativeToArg basis = RelativeToArg::Screen;
  if (!relative_to) {
    if (target) basis = target->kind == Kind::Display ? RelativeToArg::Display : RelativeToArg::Window;
  } else if (*relative_to == "screen") {
    if (target) return incompatible("screen");
  } else if (*relative_to == "window") {
    if (!target) return kiv::base::err(message("--relative-to window requires --target app: or window:"));
    if (target->kind == Kind::Display) return incompatible("window");
    basis = RelativeToArg::Window;
  } else if (*relative_to == "display") {
    if (!target) return kiv::base::err(message("--relative-to display requires --target display:"));
    if (target->kind != Kind::Display) return incompatible("display");
    basis = RelativeToArg::Display;
  } else {
    return kiv::base::err(message("has unknown --relative-to " + kiv::base::debug_quote(*relative_to)));
  }
  if (normalized && basis == RelativeToArg::Screen) {
    return kiv::base::err(message("--normalized is valid only relative to a window or display"));
  }
  if (has_input_policy && basis != RelativeToArg::Window) {
    return kiv::base::err(message("--input-policy is valid only with --relative-to window"));
  }
  if (has_title && !(target && target->kind == Kind::Application)) {
    return kiv::base::err(message("--title requires --target app:"));
  }
  return basis;
}

kiv::base::Result<kiv::driver_common::Point, std::string> resolve_local_point(bool normalized,
                                                                              std::string_view target_name, double x,
                                                                              double y, double width, double height) {
  kiv::driver_common::Point local{x, y};
  if (normalized) local = {x * width, y * height};
  if (local.x < 0 || local.x > width || local.y < 0 || local.y > height) {
    return kiv::base::err(message("point " + shortest(local.x) + "," + shortest(local.y) + " is outside target " +
                                  std::string(target_name) + " bounds 0..=" + shortest(width) + ",0..=" +
                                  shortest(height)));
  }
  // A point on the far edge (a normalized 1, or the width itself) is the
  // target's last pixel, not the first one past it.
  local.x = std::min(local.x, std::max(0.0, width - 1));
  local.y = std::min(local.y, std::max(0.0, height - 1));
  return local;
}

kiv::driver_common::WindowSelector click_window_selector(const std::string& bundle_id,
                                                         const std::optional<std::string>& title) {
  kiv::driver_common::WindowSelector selector;
  kiv::driver_common::AppSelector app;
  app.bundle_id = kiv::driver_common::TextMatcher::exact(bundle_id);
  selector.app = std::move(app);
  if (title && !kiv::base::is_blank(*title)) {
    selector.title = kiv::driver_common::TextMatcher::contains(*title);
  } else {
    selector.main_visible = true;
  }
  return selector;
}

kiv::driver_common::InputPolicy input_policy(InputPolicyArg policy) {
  switch (policy) {
    case InputPolicyArg::BackgroundOnly: return kiv::driver_common::InputPolicy::BackgroundOnly;
    case InputPolicyArg::BackgroundPreferred: return kiv::driver_common::InputPolicy::BackgroundPreferred;
    case InputPolicyArg::ForegroundPreferred: return kiv::driver_common::InputPolicy::ForegroundPreferred;
  }
  return kiv::driver_common::InputPolicy::BackgroundPreferred;
}

kiv::driver_common::ClickOptions click_options(std::optional<InputPolicyArg> policy,
                                               std::optional<std::uint8_t> click_count,
                                               std::optional<std::uint64_t> click_interval_ms) {
  using kiv::driver_common::Click;
  kiv::driver_common::ClickOptions options;
  if (policy) options.policy = input_policy(*policy);
  const auto interval = kiv::base::Duration::from_millis(click_interval_ms.value_or(kDefaultClickIntervalMs));
  const std::uint8_t count = click_count.value_or(1);
  if (count <= 1) {
    options.click = Click::single();
  } else if (count == 2) {
    options.click = Click::double_click(interval);
  } else {
    options.click = Click::repeated(count, interval);
    options.window_strategy = kiv::driver_common::WindowClickStrategy::PidTargeted;
  }
  return options;
}

}  // namespace kiv::cli_invoke::commands::input
