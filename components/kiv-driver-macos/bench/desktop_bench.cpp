// One desktop operation per run, for timing against the usual X tools:
//   kiv_desktop_bench capture   the whole screen as RGBA bytes on standard output
//   kiv_desktop_bench click     a left click where the pointer is
//   kiv_desktop_bench type N    N characters typed into the focused window
// Exit 0 on success, 1 when the operation failed (its message on standard
// error), 2 on bad usage.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace {

namespace native = kiv::driver_macos::native;
namespace bridge = kiv::driver_macos::bridge;

int failed(const std::string& message) {
  std::fprintf(stderr, "kiv_desktop_bench: %s\n", message.c_str());
  return 1;
}

int capture_screen() {
  auto platform = native::current_platform();
  auto displays = platform->window_server().list_displays();
  if (!displays.ok()) return failed(displays.error().message);
  kiv::platform::Rect all{0, 0, 0, 0};
  for (const auto& display : *displays) {
    all.width = std::max(all.width, display.bounds.x + display.bounds.width);
    all.height = std::max(all.height, display.bounds.y + display.bounds.height);
  }
  auto image = platform->capture().capture_region(all);
  if (!image.ok()) return failed(image.error().message);
  std::fwrite(image->rgba.data(), 1, image->rgba.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int click() {
  auto where = bridge::current_mouse_location();
  auto response = bridge::click_point(where.x, where.y, 0, 1, 0);
  return response.ok ? 0 : failed(response.error_message.value_or("click failed"));
}

int type(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  auto response = bridge::type_text_foreground(text, 0);
  return response.ok ? 0 : failed(response.error_message.value_or("typing failed"));
}

}  // namespace

int main(int argc, char** argv) {
  native::install_platform_factory([] { return kiv::platform::linux_x11::make_x11_platform(); });
  std::string_view operation = argc >= 2 ? argv[1] : "";
  if (operation == "capture" && argc == 2) return capture_screen();
  if (operation == "click" && argc == 2) return click();
  if (operation == "type" && argc == 3) return type(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: kiv_desktop_bench capture | click | type COUNT\n");
  return 2;
}
