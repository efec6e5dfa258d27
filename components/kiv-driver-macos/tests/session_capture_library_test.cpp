// The desktop's capture library: over a scripted platform, and on a real
// X server against independent witnesses (xrandr, ImageMagick's import).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/capture_library.hpp"
#include "kiv/driver_macos/display_api.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::driver_macos {
namespace {

namespace platform = kiv::platform;
using native::install_platform;

// A screen whose every pixel tells where it is: red = x, green = y.
platform::RgbaImage coordinate_screen(std::int64_t width, std::int64_t height) {
  platform::RgbaImage screen{width, height, {}};
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      screen.rgba.insert(screen.rgba.end(), {std::uint8_t(x), std::uint8_t(y), 0, 255});
    }
  }
  return screen;
}

std::vector<std::uint8_t> coordinate_pixels(std::int64_t x0, std::int64_t y0, std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> out;
  for (auto y = y0; y < y0 + height; ++y) {
    for (auto x = x0; x < x0 + width; ++x) out.insert(out.end(), {std::uint8_t(x), std::uint8_t(y), 0, 255});
  }
  return out;
}

platform::DisplayInfo display_info(std::uint32_t id, platform::Rect bounds, bool main, bool built_in = false) {
  platform::DisplayInfo info;
  info.id = id;
  info.main = main;
  info.built_in = built_in;
  info.bounds = bounds;
  info.visible_bounds = bounds;
  return info;
}

class PlatformCaptureLibraryOnFake : public testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<platform::FakePlatform>();
    fake->desktop().screen = coordinate_screen(16, 8);
    fake->desktop().displays = {display_info(31, {0, 0, 8, 8}, true, true), display_info(32, {8, 0, 8, 8}, false)};
    install_platform(fake);
    library = make_platform_capture_library();
  }
  void TearDown() override { install_platform(nullptr); }

  std::shared_ptr<platform::FakePlatform> fake;
  std::unique_ptr<CaptureLibrary> library;
};

TEST_F(PlatformCaptureLibraryOnFake, ReportsTheDisplaysAsMonitors) {
  fake->desktop().displays[1].scale = 2.0;
  auto monitors = library->monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);
  const auto& second = (*monitors)[1];
  EXPECT_EQ(second.id, 32u);
  EXPECT_EQ(*second.x, 8);
  EXPECT_EQ(*second.y, 0);
  EXPECT_EQ(*second.width, 8u);
  EXPECT_EQ(*second.height, 8u);
  EXPECT_EQ(*second.scale_factor, 2.0f);
  EXPECT_FALSE(*second.is_primary);
  EXPECT_FALSE(*second.is_builtin);
  EXPECT_TRUE(*(*monitors)[0].is_primary);
  EXPECT_TRUE(*(*monitors)[0].is_builtin);
}

TEST_F(PlatformCaptureLibraryOnFake, AGeometryBeyondThirtyTwoBitsIsAFailedRead) {
  fake->desktop().displays[1].bounds.x = -3e9;
  auto listed = DisplayApi::list_on(*library);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().to_string(), "failed to read display x: x -3000000000.000000 is out of range");
}

TEST_F(PlatformCaptureLibraryOnFake, PlatformFailuresKeepTheirTextAndHint) {
  fake->fail(platform::FakeCall::list_displays,
             {platform::ErrorKind::unavailable, "cannot open X display :99", "set DISPLAY and retry"});
  auto listed = DisplayApi::list_on(*library);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().to_string(),
            "failed to enumerate displays: cannot open X display :99; set DISPLAY and retry");
}

TEST_F(PlatformCaptureLibraryOnFake, CapturesCropTheScreenAtTheMonitor) {
  auto monitors = library->monitors().value();
  auto whole = library->capture_monitor(monitors[1]);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->width, 8u);
  EXPECT_EQ(whole->height, 8u);
  EXPECT_EQ(whole->rgba, coordinate_pixels(8, 0, 8, 8));

  auto part = library->capture_monitor_region(monitors[1], 1, 2, 3, 4);
  ASSERT_TRUE(part.ok()) << part.error();
  EXPECT_EQ(part->width, 3u);
  EXPECT_EQ(part->height, 4u);
  EXPECT_EQ(part->rgba, coordinate_pixels(9, 2, 3, 4));
}

TEST_F(PlatformCaptureLibraryOnFake, WindowsAreCapturedAsTheScreenAtTheirFrame) {
  platform::WindowInfo window;
  window.id = 77;
  window.frame = {2, 3, 4, 2};
  fake->add_window(window);
  auto windows = library->windows();
  ASSERT_TRUE(windows.ok());
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0].id, 77u);
  auto image = library->capture_window((*windows)[0]);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->rgba, coordinate_pixels(2, 3, 4, 2));
  EXPECT_EQ(fake->call_count(platform::FakeCall::capture_window), 0u);
}

TEST(PlatformCaptureLibrary, WithoutADesktopEveryCallFails) {
  install_platform(nullptr);
  auto library = make_platform_capture_library();
  auto listed = DisplayApi::list_on(*library);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().to_string(),
            "failed to enumerate displays: no desktop platform is available in this process");
  auto windows = library->windows();
  ASSERT_FALSE(windows.ok());
  EXPECT_EQ(windows.error(), "no desktop platform is available in this process");
}

// ImageMagick's reading of the root window, as raw RGBA.
std::vector<std::uint8_t> import_root(kiv::test::XDesktop& desktop) {
  auto out = desktop.run({"import", "-silent", "-window", "root", "-depth", "8", "rgba:-"}).out;
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

class CaptureLibraryOnX : public testing::Test {
 protected:
  void SetUp() override {
    install_platform(platform::linux_x11::make_x11_platform({desktop.display(), std::chrono::seconds(5)}));
  }
  void TearDown() override { install_platform(nullptr); }

  kiv::test::XDesktop& desktop = kiv::test::shared_desktop();
};

TEST_F(CaptureLibraryOnX, ListsTheScreenAsXrandrReportsIt) {
  auto listed = DisplayApi{}.list();
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  ASSERT_EQ(listed->displays.size(), 1u);
  const auto& display = listed->displays[0];
  EXPECT_EQ(display.name, "display_0");
  EXPECT_EQ(display.frame, (kiv::driver_common::Rect{{0, 0}, {1280, 800}}));
  EXPECT_EQ(display.scale_factor, 1.0);
  EXPECT_TRUE(display.is_primary);  // no primary output: the first monitor

  // " 0: +*screen 1280/338x800/211+0+0  screen" (the marks vary by server)
  auto monitors = desktop.run({"xrandr", "--listmonitors"}).out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(monitors, m, std::regex(R"(\s0: \S+ (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))")))
      << monitors;
  EXPECT_EQ(std::stod(m[1]), display.frame.size.width);
  EXPECT_EQ(std::stod(m[2]), display.frame.size.height);
  EXPECT_EQ(std::stod(m[3]), display.frame.origin.x);
  EXPECT_EQ(std::stod(m[4]), display.frame.origin.y);
}

TEST_F(CaptureLibraryOnX, CapturesEqualImportOfTheRoot) {
  auto shown = desktop.spawn({"xmessage", "-title", "KIV display capture", "-geometry", "+300+200", "-fg", "blue",
                              "-bg", "orange", "display capture pixels"});
  ASSERT_NE(desktop.wait_for_window("KIV display capture"), 0u);
  // Settle: the window has drawn once ImageMagick sees the same picture twice.
  std::vector<std::uint8_t> reference;
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto now = import_root(desktop);
    bool same = now == reference;
    reference = std::move(now);
    return same;
  }));

  auto whole = DisplayApi{}.capture({});
  ASSERT_TRUE(whole.ok()) << whole.error().to_string();
  EXPECT_EQ(whole->capture.backend, "x11.macos");
  EXPECT_EQ(whole->capture.image.width, 1280u);
  EXPECT_EQ(whole->capture.image.height, 800u);
  EXPECT_TRUE(whole->capture.image.pixels == reference);

  kiv::driver_common::CaptureOptions options;
  options.region = kiv::driver_common::Rect{{290, 190}, {200, 100}};
  auto region = DisplayApi{}.capture_region(options);
  ASSERT_TRUE(region.ok()) << region.error().to_string();
  ASSERT_EQ(region->capture.image.width, 200u);
  ASSERT_EQ(region->capture.image.height, 100u);
  std::vector<std::uint8_t> expected;
  for (std::size_t y = 190; y < 290; ++y) {
    auto row = reference.begin() + static_cast<std::ptrdiff_t>((y * 1280 + 290) * 4);
    expected.insert(expected.end(), row, row + 200 * 4);
  }
  EXPECT_TRUE(region->capture.image.pixels == expected);
}

TEST_F(CaptureLibraryOnX, AWindowIsTheScreenAtItsFrame) {
  auto shown = desktop.spawn({"xmessage", "-title", "KIV library window", "-geometry", "+120+90", "window pixels"});
  unsigned long id = desktop.wait_for_window("KIV library window");
  ASSERT_NE(id, 0u);
  auto library = current_capture_library();
  std::optional<LibraryWindow> found;
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto windows = library->windows();
    for (const auto& w : windows.ok() ? *windows : std::vector<LibraryWindow>{}) {
      if (w.id == id) found = w;
    }
    return found.has_value();
  }));
  auto picture = library->capture_window(*found);
  ASSERT_TRUE(picture.ok()) << picture.error();
  auto geometry = desktop.run({"xwininfo", "-id", std::to_string(id)}).out;
  EXPECT_NE(geometry.find("Width: " + std::to_string(picture->width) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: " + std::to_string(picture->height) + "\n"), std::string::npos) << geometry;
  auto witness = desktop.run({"import", "-silent", "-window", std::to_string(id), "-depth", "8", "rgba:-"}).out;
  EXPECT_TRUE(picture->rgba == std::vector<std::uint8_t>(witness.begin(), witness.end()));
}

}  // namespace
}  // namespace kiv::driver_macos
