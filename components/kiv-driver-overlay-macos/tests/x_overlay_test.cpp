// The renderer, the overlay module and the X11 window service together on
// a private Xvfb desktop with a compositor, witnessed by xwininfo.

#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop_environment.hpp"
#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_macos/overlay_windows_access.hpp"
#include "kiv/driver_overlay_macos/render.hpp"
#include "kiv/platform/linux_x11/x11_overlay_windows.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::driver_overlay_macos {
namespace {

namespace common = kiv::driver_overlay_common;
using kiv::base::Duration;
using Clock = std::chrono::steady_clock;

// The shared desktop with xcompmgr, this process's overlays drawn on it.
kiv::test::XDesktop& desktop() {
  static kiv::test::Child* compositor = nullptr;
  auto& d = kiv::test::shared_desktop();
  if (!compositor) {
    compositor = new kiv::test::Child(d.spawn({"xcompmgr"}));
    ::setenv("DISPLAY", d.display().c_str(), 1);
    install_overlay_windows_factory([] { return kiv::platform::linux_x11::make_x11_overlay_windows(); });
    EXPECT_TRUE(kiv::test::eventually(
        [&] { return d.run({"xwininfo", "-name", "xcompmgr"}).exit_code == 0; }, std::chrono::seconds(20)));
  }
  return d;
}

// The mapped windows of that name.
int mapped(const std::string& name) {
  std::string tree = desktop().run({"xwininfo", "-root", "-tree"}).out;
  std::regex line("(0x[0-9a-f]+) \"" + name + "\"");
  int count = 0;
  for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
    std::string info = desktop().run({"xwininfo", "-id", (*it)[1].str()}).out;
    if (info.find("Map State: IsViewable") != std::string::npos) ++count;
  }
  return count;
}

// Every window of that name, mapped or not. Windows a thread keeps for
// reuse stay in the tree until that thread ends.
int existing(const std::string& name) {
  std::string tree = desktop().run({"xwininfo", "-root", "-tree"}).out;
  std::regex line("0x[0-9a-f]+ \"" + name + "\"");
  return static_cast<int>(std::distance(std::sregex_iterator(tree.begin(), tree.end(), line), std::sregex_iterator()));
}

common::Overlay outline_overlay() {
  common::Outline outline;
  outline.rect = {20, 20, 200, 100};
  return common::Overlay{}.with_layer(outline);
}

common::ShowOptions options(std::uint64_t motion_ms, std::optional<std::uint64_t> hold_ms) {
  common::ShowOptions o;
  o.motion.duration = Duration::from_millis(motion_ms);
  if (hold_ms) o.lifecycle.removal = common::AutoRemoveAfter{Duration::from_millis(*hold_ms)};
  return o;
}

TEST(XOverlay, AFailureAfterALayerLeavesNothingMapped) {
  desktop();
  auto overlay = outline_overlay().with_layer(
      common::Cursor::at({50, 50}).with_image(common::SvgImage{"not svg"}));
  auto shown = render(overlay, options(0, std::nullopt));
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().text,
            "macos native overlay move_overlay_cursor_svg failed: runtime cursor SVG could not be decoded by AppKit; "
            "recovery=provide a self-contained SVG with a finite viewBox");
  EXPECT_EQ(mapped("kiv-outline-0"), 0);
}

TEST(XOverlay, DurationsAboveTheCapsDrawNothing) {
  desktop();
  const int before = existing("kiv-outline-0");
  for (auto o : {options(60'001, 0), options(0, 600'001)}) {
    auto shown = render(outline_overlay(), o);
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().text, kDurationLimitText);
  }
  EXPECT_EQ(existing("kiv-outline-0"), before);
  EXPECT_EQ(mapped("kiv-outline-0"), 0);
}

TEST(XOverlay, TwoThreadsShowTheirOverlaysAtTheSameTime) {
  desktop();
  std::atomic<bool> seen{false};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      common::Outline outline;
      outline.rect = {20.0 + 300 * i, 20, 200, 100};
      // Shown until the witness has seen both, however long that takes.
      if (!render(common::Overlay{}.with_layer(outline), options(300, 600'000), [&] { return seen.load(); }).ok()) {
        ++failures;
      }
    });
  }
  // Both on screen at once: two windows of that name are mapped together.
  EXPECT_TRUE(kiv::test::eventually([] { return mapped("kiv-outline-0") == 2; }, std::chrono::seconds(30)));
  seen = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mapped("kiv-outline-0"), 0);
}

TEST(XOverlay, AThreadThatEndsTakesItsWindowsWithIt) {
  desktop();
  const int before = existing("kiv-outline-0");
  std::thread([] { ASSERT_TRUE(render(outline_overlay(), options(0, std::nullopt)).ok()); }).join();
  EXPECT_TRUE(kiv::test::eventually([&] { return existing("kiv-outline-0") == before; }));
}

TEST(XOverlay, ACancellationDuringALongHoldRemovesTheOverlay) {
  desktop();
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    EXPECT_TRUE(kiv::test::eventually([] { return mapped("kiv-outline-0") == 1; }, std::chrono::seconds(20)));
    cancelled = true;
  });
  auto start = Clock::now();
  auto shown = render(outline_overlay(), options(0, 60'000), [&] { return cancelled.load(); });
  canceller.join();
  EXPECT_TRUE(shown.ok());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30);
  EXPECT_EQ(mapped("kiv-outline-0"), 0);
}

TEST(XOverlay, ManualRemovalReusesWindowsAndTheListingLeavesThemOut) {
  auto& d = desktop();
  ASSERT_TRUE(render(outline_overlay(), options(0, std::nullopt)).ok());
  std::string tree = d.run({"xwininfo", "-root", "-tree"}).out;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(tree, id, std::regex("(0x[0-9a-f]+) \"kiv-outline-0\"")));
  std::string info = d.run({"xwininfo", "-id", id[1].str(), "-all"}).out;
  EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos);
  EXPECT_NE(info.find("Depth: 32"), std::string::npos);
  auto platform = kiv::platform::linux_x11::make_x11_platform({d.display()});
  auto windows = platform->window_server().list_windows();
  ASSERT_TRUE(windows.ok());
  for (const auto& w : windows.value()) EXPECT_NE(w.title, "kiv-outline-0");
  ASSERT_TRUE(remove().ok());
  EXPECT_NE(d.run({"xwininfo", "-id", id[1].str()}).out.find("Map State: IsUnMapped"), std::string::npos);
  ASSERT_TRUE(render(outline_overlay(), options(0, 0)).ok());
  tree = d.run({"xwininfo", "-root", "-tree"}).out;
  EXPECT_NE(tree.find(id[1].str() + " \"kiv-outline-0\""), std::string::npos);  // the same window again
}

}  // namespace
}  // namespace kiv::driver_overlay_macos
