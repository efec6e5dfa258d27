// Listing and resolution of WindowApi.

#include "kiv/driver_macos/window_api.hpp"

#include <cstdint>
#include <limits>

#include "kiv/base/quote.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "window_text_rules.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::DriverError;
using kiv::driver_common::TextMatcher;
using kiv::driver_common::Window;
using kiv::driver_common::WindowSelector;

namespace {

WindowApiBackends with_defaults(WindowApiBackends backends) {
  if (!backends.list_windows) backends.list_windows = native::window::bridge_window_lister();
  if (!backends.capture_window_image) backends.capture_window_image = native::capture::bridge_window_image_capturer();
  if (!backends.foreground) backends.foreground = foreground::platform_foreground_control();
  if (!backends.input) backends.input = native::input::bridge_input_calls();
  return backends;
}

// The frontmost route: the first visible row of the frontmost application.
kiv::base::Result<Window, DriverError> resolve_frontmost(const types::ObservedWindowSnapshot& snapshot,
                                                         const WindowSelector& selector) {
  const std::string& front_bundle = snapshot.frontmost_app_bundle_id;
  const std::string& front_title = snapshot.frontmost_window_title;
  for (const auto& row : snapshot.windows) {
    Window window = window_from_observed(row, true);
    if (!window.is_visible) continue;
    if (selector.title && !(window.title && matches_text(*window.title, *selector.title))) continue;
    if (!front_bundle.empty() && !ascii_equal(row.owner_bundle_id, front_bundle)) continue;
    if (!front_title.empty() && row.title != front_title) continue;
    return window;
  }
  return kiv::base::err(session::not_found("frontmost window"));
}

constexpr std::int64_t kEveryWindow = std::numeric_limits<std::int64_t>::max();

kiv::base::Result<types::ObservedWindowSnapshot, DriverError> listed_windows(const WindowApiBackends& backends,
                                                                             std::string app_filter,
                                                                             std::int64_t limit) {
  native::NativeWindowListRequest request{limit, std::move(app_filter)};
  auto listed = native::window::list_windows(request, backends.list_windows);
  if (!listed) return kiv::base::err(session::backend(std::move(listed).error()));
  return std::move(listed).value();
}

// The text the candidate route resolves the application by.
kiv::base::Result<std::string, DriverError> application_text(const kiv::driver_common::AppSelector& app) {
  if (app.bundle_id && app.bundle_id->mode == TextMatcher::Mode::Exact) return app.bundle_id->text;
  if (!app.bundle_id && app.name && app.name->mode == TextMatcher::Mode::Exact) return app.name->text;
  return kiv::base::err(session::invalid_input("window selector app must use bundle, name, pid, or frontmost"));
}

}  // namespace

WindowApi::WindowApi() : WindowApi(WindowApiBackends{}) {}

WindowApi::WindowApi(WindowApiBackends backends)
    : backends_(std::make_shared<const WindowApiBackends>(with_defaults(std::move(backends)))) {}

kiv::base::Result<types::ObservedWindowSnapshot, DriverError> WindowApi::snapshot(std::string app_filter) const {
  return listed_windows(*backends_, std::move(app_filter), native::window::kWindowListLimit);
}

kiv::base::Result<std::vector<Window>, DriverError> WindowApi::list() const {
  auto listed = snapshot({});
  if (!listed) return kiv::base::err(std::move(listed).error());
  std::vector<Window> windows;
  windows.reserve(listed->windows.size());
  for (const auto& row : listed->windows) windows.push_back(window_from_observed(row));
  return windows;
}

kiv::base::Result<Window, DriverError> WindowApi::resolve(const WindowSelector& selector) const {
  // The listing's rows are capped; resolution searches every window, so a
  // window beyond the first rows is still found.
  auto snapshot = [this](std::string app_filter) {
    return listed_windows(*backends_, std::move(app_filter), kEveryWindow);
  };
  auto listed = snapshot({});
  if (!listed) return kiv::base::err(std::move(listed).error());
  types::ObservedWindowSnapshot current = std::move(listed).value();
  if (!selector.app) return resolve_from_observed_windows(current.windows, selector);
  const auto& app = *selector.app;
  if (app.frontmost) return resolve_frontmost(current, selector);
  if (app.process_id) return resolve_from_observed_windows(current.windows, selector);

  auto text = application_text(app);
  if (!text) return kiv::base::err(std::move(text).error());
  auto parsed = support::selector::parse_app_selector(*text);
  if (!parsed) return kiv::base::err(session::invalid_input(std::move(parsed).error()));

  auto resolved = support::selector::resolve_app_ref(current, *parsed);
  if (!resolved) {
    auto filtered = snapshot(*text);
    if (!filtered) return kiv::base::err(std::move(filtered).error());
    current = std::move(filtered).value();
    resolved = support::selector::resolve_app_ref(current, *parsed);
    if (!resolved) return kiv::base::err(session::not_found("visible application " + kiv::base::debug_quote(*text)));
  }

  const support::selector::DisplayDescriptors no_displays;
  if (selector.main_visible && !selector.title) {
    for (const auto& candidate : support::selector::build_window_candidates(current, *resolved, no_displays)) {
      if (candidate.is_primary) return window_from_native_ref(candidate.window, true);
    }
  } else {
    auto candidate = support::selector::resolve_window_candidate(current, *resolved, no_displays,
                                                                 window_selection_from_selector(selector));
    if (candidate) return window_from_native_ref(candidate->window, candidate->is_primary);
  }
  return resolve_from_observed_windows(current.windows, selector);
}

}  // namespace kiv::driver_macos
