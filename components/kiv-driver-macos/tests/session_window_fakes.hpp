#pragma once
// Scripted native answers and a recording foreground control for the tests
// of the window facade.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/window_api.hpp"

namespace kiv::driver_common {

// Test failures show the error's text.
inline void PrintTo(const DriverError& error, std::ostream* out) {
  *out << category_name(error.category()) << ": " << error.to_string();
}

}  // namespace kiv::driver_common

namespace kiv::driver_macos::test {

// One listed window, in the order of the native columns.
struct Row {
  std::string app;
  std::string bundle;
  std::string title;
  std::int64_t number = 0;
  std::int64_t pid = 0;
  std::int64_t layer = 0;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

native::NativeWindowListResponse listing(const std::vector<Row>& rows, std::string front_name = {},
                                         std::string front_bundle = {}, std::string front_title = {});

// Answers its listings in turn (the last one again once they run out) and
// records every request.
struct ScriptedLister {
  std::deque<native::NativeWindowListResponse> answers;
  std::vector<native::NativeWindowListRequest> requests;
  native::window::WindowLister lister();
};

// Answers every screenshot with `answer` and records the window ids asked for.
struct ScriptedCapturer {
  native::NativeWindowCaptureResponse answer;
  std::vector<std::int64_t> window_ids;
  native::capture::WindowImageCapturer capturer();
};

class RecordingForeground final : public foreground::ForegroundControl {
 public:
  std::vector<foreground::ForegroundRequest> requests;
  std::optional<std::string> refusal;  // the reason every request fails with
  std::optional<std::string> activation_refusal;  // why check_activation fails
  int activation_checks = 0;

  kiv::base::Status<kiv::driver_common::DriverError> bring_to_front(const foreground::ForegroundRequest& request) override;
  kiv::base::Status<std::string> check_activation() override {
    ++activation_checks;
    if (activation_refusal) return kiv::base::err(*activation_refusal);
    return kiv::base::Ok{};
  }
};

native::NativeWindowCaptureResponse native_image(std::int64_t width, std::int64_t height, std::size_t bytes);

}  // namespace kiv::driver_macos::test
