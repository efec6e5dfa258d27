#include "kiv/cli_invoke/runner/readers.hpp"

#include <any>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "kiv/base/parse_float.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli_invoke/commands/input.hpp"

namespace kiv::cli_invoke::runner {

namespace {

using kiv::base::err;
namespace dc = kiv::driver_common;

std::optional<std::string_view> argument(const InvokeCommandInput& input, std::string_view name) {
  auto found = input.args.find(std::string(name));
  if (found == input.args.end()) return std::nullopt;
  return found->second;
}

// Plain decimal notation, shortest digits that read back as the value:
// "100", "12.5", "-0", "NaN", "inf".
std::string plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The smallest subnormal takes 327 characters in fixed notation.
  char text[400];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// A coordinate of the command line's record: the map has no entry for one
// that is not finite, which the record still holds.
std::optional<double> typed_coordinate(const InvokeCommandInput& input, std::string_view axis) {
  if (!input.typed_args) return std::nullopt;
  auto of = [&](const auto* record) -> std::optional<double> {
    if (!record) return std::nullopt;
    return axis == "x" ? record->x : record->y;
  };
  if (auto value = of(std::any_cast<ClickPointArgs>(input.typed_args.get()))) return value;
  return of(std::any_cast<MoveMouseArgs>(input.typed_args.get()));
}

ReadResult<double> coordinate(const InvokeCommandInput& input, std::string_view label, std::string_view axis) {
  auto text = argument(input, axis);
  if (!text) {
    if (auto typed = typed_coordinate(input, axis)) return *typed;
    return err(std::string(label) + " omitted its " + std::string(axis) + " coordinate");
  }
  auto value = kiv::base::parse_f64(*text);
  if (!value) {
    return err(std::string(label) + " has invalid " + std::string(axis) + " coordinate: " + value.error());
  }
  return *value;
}

ReadResult<double> region_value(const InvokeCommandInput& input, std::string_view name) {
  auto text = argument(input, name);
  if (!text) return err("screen.captureRegion omitted --" + std::string(name));
  auto value = kiv::base::parse_f64(*text);
  if (!value) return err("screen.captureRegion has invalid --" + std::string(name) + ": " + value.error());
  return *value;
}

ReadResult<dc::InputPolicy> input_policy(const InvokeCommandInput& input) {
  auto text = argument(input, "input-policy");
  if (!text) {
    return input.command_id == "screen.clickText" ? dc::InputPolicy::ForegroundPreferred
                                                  : dc::InputPolicy::BackgroundPreferred;
  }
  constexpr std::array kPolicies = {InputPolicyArg::BackgroundOnly, InputPolicyArg::BackgroundPreferred,
                                    InputPolicyArg::ForegroundPreferred};
  for (auto policy : kPolicies) {
    if (variant_name(policy) == *text) return commands::input::input_policy(policy);
  }
  return err(input.command_id + " has unknown --input-policy " + kiv::base::debug_quote(*text));
}

}  // namespace

ReadResult<dc::ScreenPoint> selected_screen_point(const InvokeCommandInput& input, std::string_view label) {
  auto x = coordinate(input, label, "x");
  if (!x) return err(std::move(x).error());
  auto y = coordinate(input, label, "y");
  if (!y) return err(std::move(y).error());
  if (!std::isfinite(*x) || !std::isfinite(*y)) return err(std::string(label) + " requires finite coordinates");
  return dc::ScreenPoint{{*x, *y}};
}

ReadResult<dc::ClickOptions> selected_click_options(const InvokeCommandInput& input) {
  const std::string& id = input.command_id;
  auto policy = input_policy(input);
  if (!policy) return err(std::move(policy).error());

  std::uint32_t count = 1;
  if (auto text = argument(input, "click-count")) {
    auto parsed = kiv::base::parse_u32(*text);
    if (!parsed) return err(id + " has invalid --click-count: " + parsed.error());
    count = *parsed;
  }
  if (count < 1 || count > 255) return err(id + " requires --click-count within 1..=255");

  std::uint64_t interval_ms = commands::input::kDefaultClickIntervalMs;
  if (auto text = argument(input, "click-interval-ms")) {
    auto parsed = kiv::base::parse_u64(*text);
    if (!parsed) return err(id + " has invalid --click-interval-ms: " + parsed.error());
    interval_ms = *parsed;
  }
  if (count >= 2 && interval_ms == 0) return err(id + " requires a positive --click-interval-ms for repeated clicks");
  // The in-process commands refuse the same: no click waits for minutes.
  if (count >= 2 && interval_ms > commands::input::kMaxClickIntervalMs) {
    return err(id + " --click-interval-ms must not exceed 60000");
  }

  auto options = commands::input::click_options(InputPolicyArg::BackgroundPreferred,
                                                static_cast<std::uint8_t>(count), interval_ms);
  options.policy = *policy;
  options.window_strategy = dc::WindowClickStrategy::ChromiumCompatible;
  return options;
}

ReadResult<dc::Rect> selected_screen_region(const InvokeCommandInput& input) {
  std::array<double, 4> values{};
  constexpr std::array<std::string_view, 4> kNames = {"x", "y", "width", "height"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    auto value = region_value(input, kNames[i]);
    if (!value) return err(std::move(value).error());
    values[i] = *value;
  }
  const auto [x, y, width, height] = values;
  if (!std::isfinite(x) || !std::isfinite(y)) return err(std::string("screen.captureRegion requires finite --x and --y"));
  // NaN fails the comparisons as well.
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) {
    return err(std::string("screen.captureRegion requires --width and --height greater than zero"));
  }
  return dc::Rect{{x, y}, {width, height}};
}

dc::WindowSelector selected_window_selector(const InvokeCommandInput& input) {
  dc::AppSelector app;
  if (input.target && input.target->kind == ExecutionTarget::Kind::Application) {
    app.bundle_id = dc::TextMatcher::exact(input.target->id);
  } else {
    app.frontmost = true;
  }
  dc::WindowSelector selector;
  selector.app = std::move(app);
  auto title = argument(input, "title");
  if (title && !kiv::base::is_blank(*title)) {
    selector.title = dc::TextMatcher::contains(std::string(*title));
  } else {
    selector.main_visible = true;
  }
  return selector;
}

ReadResult<dc::WindowPoint> matched_window_point(const dc::Window& window, const dc::OcrMatch& match) {
  const double centre_x = match.bounds.origin.x + match.bounds.size.width / 2;
  const double centre_y = match.bounds.origin.y + match.bounds.size.height / 2;
  const double local_x = centre_x - window.frame.origin.x;
  const double local_y = centre_y - window.frame.origin.y;
  // Written so that a NaN anywhere fails.
  const bool inside = local_x >= 0 && local_x <= window.frame.size.width && local_y >= 0 &&
                      local_y <= window.frame.size.height;
  if (!inside) {
    return err("recognized text point " + plain_number(centre_x) + "," + plain_number(centre_y) +
               " is outside resolved window bounds");
  }
  return dc::WindowPoint{{local_x, local_y}};
}

}  // namespace kiv::cli_invoke::runner
