#include "session_window_fakes.hpp"

namespace kiv::driver_macos::test {

native::NativeWindowListResponse listing(const std::vector<Row>& rows, std::string front_name,
                                         std::string front_bundle, std::string front_title) {
  native::NativeWindowListResponse response;
  response.observed_at = "2026-01-01T00:00:00Z";
  response.frontmost_app_name = std::move(front_name);
  response.frontmost_app_bundle_id = std::move(front_bundle);
  response.frontmost_window_title = std::move(front_title);
  for (const Row& row : rows) {
    response.app_names.push_back(row.app);
    response.owner_pids.push_back(row.pid);
    response.owner_bundle_ids.push_back(row.bundle);
    response.window_numbers.push_back(row.number);
    response.layers.push_back(row.layer);
    response.titles.push_back(row.title);
    response.x_values.push_back(row.x);
    response.y_values.push_back(row.y);
    response.width_values.push_back(row.width);
    response.height_values.push_back(row.height);
  }
  return response;
}

native::window::WindowLister ScriptedLister::lister() {
  return [this](const native::NativeWindowListRequest& request) {
    requests.push_back(request);
    native::NativeWindowListResponse answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
  };
}

native::capture::WindowImageCapturer ScriptedCapturer::capturer() {
  return [this](const native::NativeWindowCaptureRequest& request) {
    window_ids.push_back(request.window_id);
    return answer;
  };
}

kiv::base::Status<kiv::driver_common::DriverError> RecordingForeground::bring_to_front(const foreground::ForegroundRequest& request) {
  requests.push_back(request);
  if (refusal) return kiv::base::err(kiv::driver_common::DriverError::backend("application activation failed: " + *refusal));
  return kiv::base::Ok{};
}

native::NativeWindowCaptureResponse native_image(std::int64_t width, std::int64_t height, std::size_t bytes) {
  native::NativeWindowCaptureResponse response;
  response.image_width = width;
  response.image_height = height;
  response.rgba_bytes.assign(bytes, 0x7f);
  return response;
}

}  // namespace kiv::driver_macos::test
