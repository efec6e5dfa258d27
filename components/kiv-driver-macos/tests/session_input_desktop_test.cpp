// Typing through the driver session into a real GTK entry on a private X
// desktop: select-all, delete, the text and Return reach the entry.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::driver_macos {
namespace {

using namespace std::chrono_literals;

TEST(InputTargetTypingOnX, ReplacesTheEntryTextAndSubmits) {
  kiv::test::XDesktop& desktop = kiv::test::shared_desktop();
  ASSERT_EQ(desktop.run({"sh", "-c", "command -v zenity"}).exit_code, 0) << "zenity (package zenity) is not installed";
  std::shared_ptr<kiv::platform::Platform> platform =
      kiv::platform::linux_x11::make_x11_platform({desktop.display(), 5s});
  native::install_platform(platform);

  const auto out = desktop.directory() / "replaced-entry.txt";
  const std::string title = "KIVREPLACE";
  // The entry prints its text in the locale's charset: UTF-8 whatever the test's.
  auto entry = desktop.spawn(
      {"env", "NO_AT_BRIDGE=1", "LC_ALL=C.UTF-8", "zenity", "--entry", "--title", title, "--entry-text", "old"}, out);
  auto window = desktop.wait_for_window(title, 20s);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(desktop.run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).exit_code, 0);
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto focused = platform->window_server().focused_window();
    return focused.ok() && *focused == std::optional<kiv::platform::WindowId>(window);
  }, 20s));
  // The caret at the end, nothing selected: the replacement has to select.
  ASSERT_EQ(desktop.run({"xdotool", "key", "End"}).exit_code, 0);

  kiv::driver_common::TypeTextOptions options;
  options.policy = kiv::driver_common::InputPolicy::ForegroundPreferred;
  options.replace_existing = true;
  options.submit = kiv::driver_common::TextSubmit::Return;
  auto typed = InputApi{}.type_text("Grüße", options);
  ASSERT_TRUE(typed.ok()) << typed.error().to_string();
  EXPECT_EQ(typed->selected_path, kiv::driver_common::InputDeliveryPath::ForegroundSystemEvents);

  EXPECT_EQ(entry.wait(20s), 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "Grüße\n");
  native::install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos
