#include "kiv/driver_macos/window_listing.hpp"

#include <limits>

#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos::native::window {

WindowLister bridge_window_lister() {
  return [](const NativeWindowListRequest& request) { return kiv::driver_macos::bridge::list_windows(request); };
}

kiv::base::Result<types::ObservedWindowSnapshot, std::string> decode_window_response(
    NativeWindowListResponse response) {
  if (response.error_message) {
    return kiv::base::err(error::native_driver_error("list_windows", std::move(response.error_message),
                                                     std::move(response.recovery_hint))
                              .to_string());
  }
  const std::size_t rows = response.app_names.size();
  if (response.owner_pids.size() != rows || response.owner_bundle_ids.size() != rows ||
      response.window_numbers.size() != rows || response.layers.size() != rows || response.titles.size() != rows ||
      response.x_values.size() != rows || response.y_values.size() != rows || response.width_values.size() != rows ||
      response.height_values.size() != rows) {
    return kiv::base::err(std::string(kMismatchedWindowColumns));
  }
  types::ObservedWindowSnapshot snapshot{std::move(response.observed_at), std::move(response.frontmost_app_name),
                                         std::move(response.frontmost_app_bundle_id),
                                         std::move(response.frontmost_window_title), {}};
  snapshot.windows.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    snapshot.windows.push_back(types::ObservedWindow{
        std::move(response.app_names[i]), std::move(response.owner_bundle_ids[i]), std::move(response.titles[i]),
        response.window_numbers[i], response.owner_pids[i], response.layers[i], response.x_values[i],
        response.y_values[i], response.width_values[i], response.height_values[i]});
  }
  return snapshot;
}

kiv::base::Result<types::ObservedWindowSnapshot, std::string> list_windows(const NativeWindowListRequest& request,
                                                                           const WindowLister& lister) {
  return decode_window_response(lister(request));
}

kiv::base::Status<std::string> validate_input_target(std::int64_t pid, std::int64_t window_number,
                                                     bool require_window_focus) {
  return error::native_action_result(
      "validate_input_target",
      kiv::driver_macos::bridge::validate_input_target(pid, window_number, require_window_focus));
}

kiv::base::Status<std::string> confirm_input_focus(std::int64_t pid, std::int64_t window_number) {
  return error::native_action_result("confirm_input_focus",
                                     kiv::driver_macos::bridge::confirm_input_focus(pid, window_number));
}

}  // namespace kiv::driver_macos::native::window

namespace kiv::driver_macos {

using kiv::driver_common::DriverError;
using kiv::driver_common::Window;

namespace types {

WindowRef ObservedWindow::to_window_ref() const {
  return WindowRef{owner_bundle_id, app_name, title, window_number, owner_pid, x, y, width, height, layer};
}

}  // namespace types

namespace {

std::optional<std::string> present(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> process_id(std::int64_t pid) {
  if (pid < 0 || pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace

Window window_from_native_ref(const types::WindowRef& reference, bool is_main) {
  Window window;
  window.reference.id = std::to_string(reference.window_number);
  window.title = present(reference.title);
  window.app_name = present(reference.app_name);
  window.app_bundle_id = present(reference.owner_bundle_id);
  window.process_id = process_id(reference.owner_pid);
  window.frame = {{static_cast<double>(reference.x), static_cast<double>(reference.y)},
                  {static_cast<double>(reference.width), static_cast<double>(reference.height)}};
  window.coordinate_space = kiv::driver_common::CoordinateSpace::screen();
  window.is_main = is_main;
  window.is_visible = reference.width > 0 && reference.height > 0;
  return window;
}

Window window_from_observed(const types::ObservedWindow& observed, std::optional<bool> is_main) {
  return window_from_native_ref(observed.to_window_ref(), is_main.value_or(false));
}

kiv::base::Result<std::int64_t, DriverError> window_number(const Window& window) {
  const std::string& id = window.reference.id;
  if (kiv::driver_common::is_blank(id)) {
    return kiv::base::err(session::invalid_input("window is missing a native macOS window id"));
  }
  auto number = kiv::driver_common::parse_i64(id);
  if (!number) {
    return kiv::base::err(
        session::invalid_input("window ref " + id + " was not a native macOS window id: " + number.error()));
  }
  return *number;
}

}  // namespace kiv::driver_macos
