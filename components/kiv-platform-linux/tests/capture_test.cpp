#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "capture_strips.hpp"
#include "desktop_environment.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "kiv/platform/module_loader.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using kiv::test::shared_desktop;

// ImageMagick's reading of the same pixels, as raw RGBA.
std::vector<std::uint8_t> import_rgba(kiv::test::XDesktop& desktop, std::vector<std::string> what) {
  std::vector<std::string> argv{"import", "-silent"};
  argv.insert(argv.end(), what.begin(), what.end());
  argv.insert(argv.end(), {"-depth", "8", "rgba:-"});
  auto out = desktop.run(argv).out;
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::string crop(int left, int top, int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top);
}

// The pixels of a PNG file; empty when it does not decode.
std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& bytes, std::int64_t& width, std::int64_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

// Checks pixels read by `read` against ImageMagick's reading of `what`
// taken just before and just after: while the desktop still changes (a
// window of an earlier test going, a new one painting) it reads again.
template <typename Read>
void expect_still_witness(kiv::test::XDesktop& desktop, const std::vector<std::string>& what, Read read) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto before = import_rgba(desktop, what);
    const std::vector<std::uint8_t> pixels = read();
    if (import_rgba(desktop, what) != before) continue;
    EXPECT_TRUE(pixels == before);
    return;
  }
  ADD_FAILURE() << "the desktop never stood still";
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = desktop.spawn({"xmessage", "-title", "KIV capture", "-geometry", "+200+150", "-fg", "red", "-bg", "yellow",
                            "pixels to compare"});
    window = desktop.wait_for_window("KIV capture");
    ASSERT_NE(window, 0u);
  }

  kiv::test::XDesktop& desktop = shared_desktop();
  std::unique_ptr<Platform> platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  kiv::test::Child target;
  unsigned long window = 0;
};

TEST_F(CaptureTest, WindowCaptureEqualsTheWitnessAndSurvivesCovering) {
  auto info = platform->window_server().find_window(window);
  ASSERT_TRUE(info.ok() && info->has_value());
  auto shot = platform->capture().capture_window(window);
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  EXPECT_EQ(shot->width, std::int64_t((*info)->frame.width));
  EXPECT_EQ(shot->height, std::int64_t((*info)->frame.height));
  ASSERT_EQ(shot->rgba.size(), std::size_t(shot->width * shot->height * 4));
  EXPECT_EQ(shot->rgba, import_rgba(desktop, {"-window", std::to_string(window)}));
  for (std::size_t i = 3; i < shot->rgba.size(); i += 4) ASSERT_EQ(shot->rgba[i], 255) << i;

  auto frame = (*info)->frame;
  auto cover = desktop.spawn({"xmessage", "-title", "KIV cover", "-geometry",
                              "+" + std::to_string(int(frame.x) + 5) + "+" + std::to_string(int(frame.y) + 5),
                              "a covering window with a long text"});
  ASSERT_NE(desktop.wait_for_window("KIV cover"), 0u);
  auto covered = platform->capture().capture_window(window);
  ASSERT_TRUE(covered.ok()) << covered.error().message;
  EXPECT_EQ(covered->rgba, shot->rgba);
}

TEST_F(CaptureTest, RegionCaptureEqualsTheWitness) {
  auto shot = platform->capture().capture_region(Rect{180, 130, 200, 90});
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  EXPECT_EQ(shot->width, 200);
  EXPECT_EQ(shot->height, 90);
  EXPECT_EQ(shot->rgba, import_rgba(desktop, {"-window", "root", "-crop", "200x90+180+130"}));

  auto clipped = platform->capture().capture_region(Rect{1200, 700, 500, 500});
  ASSERT_TRUE(clipped.ok());
  EXPECT_EQ(clipped->width, 80);
  EXPECT_EQ(clipped->height, 100);
  EXPECT_EQ(platform->capture().capture_region(Rect{2000, 0, 10, 10}).error().kind, ErrorKind::invalid_argument);
}

// Shared-memory segments this process created that still exist (a segment
// is gone once the server and this process both let go of it).
int segments_of_this_process() {
  int count = 0;
  const std::string pid = std::to_string(::getpid());
  FILE* listing = ::popen("ipcs -m -p", "r");
  if (!listing) return -1;
  char line[512];
  while (std::fgets(line, sizeof line, listing)) {
    std::istringstream fields(line);
    std::string shmid, owner, creator;
    if (fields >> shmid >> owner >> creator && creator == pid) ++count;
  }
  ::pclose(listing);
  return count;
}

// One connection keeps one segment, grown when a larger capture needs it,
// and every capture shows the screen as it is then; the server lets go of
// the segment when the connection closes.
TEST_F(CaptureTest, RepeatedCapturesKeepOneSegmentAndSeeTheScreenAsItIs) {
  const int before = segments_of_this_process();
  ASSERT_GE(before, 0);
  auto small = platform->capture().capture_region(Rect{180, 130, 200, 90});
  ASSERT_TRUE(small.ok()) << small.error().message;
  expect_still_witness(desktop, {"-window", "root", "-crop", "200x90+180+130"}, [&] {
    small = platform->capture().capture_region(Rect{180, 130, 200, 90});
    return small.ok() ? small->rgba : std::vector<std::uint8_t>{};
  });
  expect_still_witness(desktop, {"-window", "root"}, [&] {
    auto whole = platform->capture().capture_region(Rect{0, 0, 100000, 100000});
    return whole.ok() ? whole->rgba : std::vector<std::uint8_t>{};
  });

  auto cover = desktop.spawn({"xmessage", "-title", "KIV new pixels", "-geometry", "+190+140", "-bg", "blue",
                              "-fg", "white", "new pixels over the old"});
  ASSERT_NE(desktop.wait_for_window("KIV new pixels"), 0u);
  // Mapped is not yet painted: the witness and the capture must agree once
  // the window shows its blue.
  std::vector<std::uint8_t> witness;
  for (int attempt = 0; attempt < 200; ++attempt) {
    witness = import_rgba(desktop, {"-window", "root", "-crop", "200x90+180+130"});
    if (witness != small->rgba) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(witness, small->rgba) << "the covering window never showed";
  expect_still_witness(desktop, {"-window", "root", "-crop", "200x90+180+130"}, [&] {
    auto again = platform->capture().capture_region(Rect{180, 130, 200, 90});
    EXPECT_TRUE(again.ok()) << again.error().message;
    return again.ok() ? again->rgba : std::vector<std::uint8_t>{};
  });
  auto shot = platform->capture().capture_window(window);
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  EXPECT_EQ(segments_of_this_process(), before + 1);

  platform.reset();
  int left = segments_of_this_process();
  for (int attempt = 0; attempt < 300 && left != before; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = segments_of_this_process();
  }
  EXPECT_EQ(left, before);
}

// The server copies the rows a strip at a time through a ring of slots:
// strips of one row, of a few rows, strips that end inside a band of the
// PNG file, a single column and a single row. The pixels, and those of the
// PNG file made on the way, are ImageMagick's.
TEST_F(CaptureTest, StripsOfAnySizeGiveTheScreenAsItIs) {
  auto x = XConnection::open(desktop.display(), std::chrono::seconds(5));
  ASSERT_TRUE(x.ok()) << x.error().message;
  const int screen_width = DisplayWidth((*x)->display(), (*x)->screen());
  const int screen_height = DisplayHeight((*x)->display(), (*x)->screen());
  CaptureSegment segment;
  struct Case {
    int left, top, width, height;
    std::size_t strip_bytes;
  };
  for (const Case c : {Case{180, 130, 200, 90, 1}, Case{0, 0, screen_width, screen_height, 7 * 4 * std::size_t(screen_width)},
                       Case{0, 0, screen_width, screen_height, kStripBytes}, Case{201, 133, 1, 77, 12},
                       Case{5, 6, 333, 1, std::size_t{1} << 20}, Case{150, 120, 301, 211, 3 * 301 * 4}}) {
    SCOPED_TRACE(crop(c.left, c.top, c.width, c.height) + " in strips of " + std::to_string(c.strip_bytes) + " bytes");
    const std::vector<std::string> what{"-window", "root", "-crop", crop(c.left, c.top, c.width, c.height)};
    expect_still_witness(desktop, what, [&] {
      auto image = capture_in_strips(**x, c.left, c.top, c.width, c.height, segment, c.strip_bytes);
      EXPECT_TRUE(image.has_value());
      if (!image) return std::vector<std::uint8_t>{};
      EXPECT_EQ(image->width, c.width);
      EXPECT_EQ(image->height, c.height);
      return image->rgba;
    });
    expect_still_witness(desktop, what, [&] {
      auto png = capture_png_in_strips(**x, c.left, c.top, c.width, c.height, segment, c.strip_bytes);
      EXPECT_TRUE(png.has_value() && png->ok());
      if (!png || !png->ok()) return std::vector<std::uint8_t>{};
      std::int64_t width = 0, height = 0;
      auto pixels = decode_png((*png)->png, width, height);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      return pixels;
    });
  }
  segment.release(**x);
}

// A screen read starts loading the recognition module as it captures, and
// while the loader links a module no thread can start: the capture goes on
// without starting any. The module here is held in the middle of its load
// until the capture is back (a watchdog lets it go after a minute so that a
// capture waiting for the load ends the test).
TEST_F(CaptureTest, ACaptureWhileAModuleLoadsDoesNotWaitForTheLoad) {
  namespace fs = std::filesystem;
  auto x = XConnection::open(desktop.display(), std::chrono::seconds(5));
  ASSERT_TRUE(x.ok()) << x.error().message;
  const int width = DisplayWidth((*x)->display(), (*x)->screen());
  const int height = DisplayHeight((*x)->display(), (*x)->screen());
  CaptureSegment segment;
  ASSERT_TRUE(capture_in_strips(**x, 0, 0, width, height, segment).has_value());

  std::string folder = (fs::temp_directory_path() / "kiv-held-module-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ::chmod(folder.c_str(), 0755);
  const fs::path module = fs::path(folder) / "libkiv-held.so";
  fs::copy_file(KIV_HELD_MODULE, module);
  ::chmod(module.c_str(), 0755);
  int started[2], release[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::dup2(started[1], 250), 250);
  ASSERT_EQ(::dup2(release[0], 251), 251);
  ::close(started[1]);
  ::close(release[0]);

  std::mutex mutex;
  std::condition_variable changed;
  bool captured = false;
  bool let_go_by_watchdog = false;
  const auto let_go = [&] {
    const char byte = 'r';
    EXPECT_EQ(::write(release[1], &byte, 1), 1);
  };
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return captured; })) {
      let_go_by_watchdog = true;
      let_go();
    }
  });
  std::thread loader([&] {
    auto loaded = load_services_module({"libkiv-held.so", "kiv_held_module", 1, "held"}, {module.string()});
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
  });
  char byte = 0;
  ASSERT_EQ(::read(started[0], &byte, 1), 1);  // the loader is linking it now
  EXPECT_TRUE(modules_loading());

  auto image = capture_in_strips(**x, 0, 0, width, height, segment);
  {
    std::lock_guard lock(mutex);
    captured = true;
    EXPECT_FALSE(let_go_by_watchdog) << "the capture waited for the module's load";
  }
  changed.notify_all();
  watchdog.join();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  if (!let_go_by_watchdog) let_go();
  loader.join();
  EXPECT_FALSE(modules_loading());
  for (int fd : {started[0], release[1], 250, 251}) ::close(fd);
  segment.release(**x);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The platform's PNG capture: the whole screen, and a region partly off it
// (clipped to the screen).
TEST_F(CaptureTest, PngCaptureEqualsTheWitness) {
  std::int64_t width = 0, height = 0;
  expect_still_witness(desktop, {"-window", "root"}, [&] {
    auto whole = platform->capture().capture_region_png(Rect{0, 0, 100000, 100000});
    EXPECT_TRUE(whole.ok()) << whole.error().message;
    if (!whole.ok()) return std::vector<std::uint8_t>{};
    auto pixels = decode_png(whole->png, width, height);
    EXPECT_EQ(whole->width, width);
    EXPECT_EQ(whole->height, height);
    return pixels;
  });

  auto clipped = platform->capture().capture_region_png(Rect{1200, 700, 500, 500});
  ASSERT_TRUE(clipped.ok()) << clipped.error().message;
  EXPECT_EQ(clipped->width, 80);
  EXPECT_EQ(clipped->height, 100);
  EXPECT_TRUE(decode_png(clipped->png, width, height) ==
              import_rgba(desktop, {"-window", "root", "-crop", crop(1200, 700, 80, 100)}));
  EXPECT_EQ(platform->capture().capture_region_png(Rect{2000, 0, 10, 10}).error().kind, ErrorKind::invalid_argument);
}

TEST_F(CaptureTest, MissingWindowsAreNotFound) {
  for (WindowId id : {WindowId{0}, WindowId{123456}, WindowId{4294967296ULL}}) {
    auto shot = platform->capture().capture_window(id);
    ASSERT_FALSE(shot.ok()) << id;
    EXPECT_EQ(shot.error().kind, ErrorKind::not_found) << id;
    EXPECT_EQ(shot.error().message, "window " + std::to_string(id) + " not found");
  }
}

// The area a window capture shows: the whole client area where the server
// keeps a copy of the window (Composite), else the part on the screen.
TEST(WindowCaptureArea, IsTheClientAreaOrThePartTheScreenShows) {
  for (bool composite : {true, false}) {
    SCOPED_TRACE(composite ? "composite" : "no composite");
    kiv::test::XDesktop desktop(
        {false, composite ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "Composite"}});
    auto client = desktop.spawn({"xmessage", "-title", "KIV half off", "-geometry", "400x300+10+10", "half"});
    auto window = desktop.wait_for_window("KIV half off");
    ASSERT_NE(window, 0u);
    ASSERT_EQ(desktop.run({"xdotool", "windowmove", std::to_string(window), "-100", "50"}).exit_code, 0);
    auto platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
    Rect frame;
    ASSERT_TRUE(kiv::test::eventually([&] {
      auto info = platform->window_server().find_window(window);
      if (!info.ok() || !info->has_value()) return false;
      frame = (*info)->frame;
      return frame.x < 0;
    }));
    const Rect on_screen{0, frame.y, frame.width + frame.x, frame.height};
    auto shot = platform->capture().capture_window_with_area(window);
    ASSERT_TRUE(shot.ok()) << shot.error().message;
    ASSERT_TRUE(shot->area.has_value());
    EXPECT_EQ(*shot->area, composite ? frame : on_screen);
    EXPECT_EQ(shot->image.width, std::int64_t(shot->area->width));
    EXPECT_EQ(shot->image.height, std::int64_t(shot->area->height));
    if (!composite) {
      // The part on the screen, copied from the root window.
      EXPECT_TRUE(shot->image.rgba == import_rgba(desktop, {"-window", "root", "-crop",
                                                             crop(0, int(frame.y), int(on_screen.width),
                                                                  int(on_screen.height))}));
    }
    auto plain = platform->capture().capture_window(window);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->width, shot->image.width);
  }
}

}  // namespace
}  // namespace kiv::platform::linux_x11
