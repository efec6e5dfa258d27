#include <gtest/gtest.h>

#include <fstream>

#include "desktop_environment.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using kiv::test::shared_desktop;

PasteboardContents text(const std::string& value) {
  return PasteboardContents{{PasteboardItem{{{kPlainTextType, {value.begin(), value.end()}}}}}};
}

class ClipboardTest : public ::testing::Test {
 protected:
  // xclip, kept in the foreground, owns the clipboard with `value`.
  kiv::test::Child xclip_owning(const std::string& value) {
    auto file = desktop.directory() / "clip.txt";
    std::ofstream(file) << value;
    auto child = desktop.spawn({"xclip", "-selection", "clipboard", "-quiet", file.string()});
    EXPECT_TRUE(kiv::test::eventually([&] { return xclip_out().out == value; }));
    return child;
  }
  kiv::test::CommandResult xclip_out() { return desktop.run({"xclip", "-selection", "clipboard", "-o"}); }

  kiv::test::XDesktop& desktop = shared_desktop();
  std::unique_ptr<Platform> platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
};

TEST_F(ClipboardTest, ReadsEveryTargetOfTheOwner) {
  auto empty = platform->pasteboard().read();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->items.empty());

  auto owner = xclip_owning("hello");
  auto read = platform->pasteboard().read();
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->items.size(), 1u);
  const auto& reps = read->items[0].representations;
  auto utf8 = std::find_if(reps.begin(), reps.end(), [](const auto& r) { return r.first == "UTF8_STRING"; });
  ASSERT_NE(utf8, reps.end());
  EXPECT_EQ(std::string(utf8->second.begin(), utf8->second.end()), "hello");
  for (const auto& r : reps) EXPECT_NE(r.first, "TARGETS");
}

TEST_F(ClipboardTest, WrittenTextIsPastableUntilAnotherOwnerTakesOver) {
  ASSERT_TRUE(platform->pasteboard().write(text("xyz \xE2\x9C\x93")).ok());
  auto pasted = xclip_out();
  EXPECT_EQ(pasted.exit_code, 0);
  EXPECT_EQ(pasted.out, "xyz \xE2\x9C\x93");
  ASSERT_TRUE(platform->pasteboard().write(text("")).ok());
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, ""}));

  auto owner = xclip_owning("taken");
  EXPECT_EQ(xclip_out().out, "taken");
}

TEST_F(ClipboardTest, SnapshotsRoundTripAndEmptyContentsClear) {
  auto owner = xclip_owning("hello");
  auto snapshot = platform->pasteboard().read();
  ASSERT_TRUE(snapshot.ok());
  owner.stop();
  ASSERT_TRUE(platform->pasteboard().write(text("other")).ok());
  EXPECT_EQ(xclip_out().out, "other");
  ASSERT_TRUE(platform->pasteboard().write(*snapshot).ok());
  EXPECT_EQ(xclip_out().out, "hello");
  EXPECT_EQ(platform->pasteboard().read().value(), *snapshot);

  ASSERT_TRUE(platform->pasteboard().write(PasteboardContents{}).ok());
  EXPECT_NE(xclip_out().exit_code, 0);
  EXPECT_TRUE(platform->pasteboard().read()->items.empty());
}

TEST_F(ClipboardTest, LargeContentsTravelInPieces) {
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(platform->pasteboard().write(text(big)).ok());
  auto pasted = desktop.run({"xclip", "-selection", "clipboard", "-o"}, std::chrono::seconds(20));
  EXPECT_EQ(pasted.exit_code, 0);
  EXPECT_EQ(pasted.out.size(), big.size());
  EXPECT_TRUE(pasted.out == big);
  auto read = platform->pasteboard().read();
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.value() == text(big));
}

}  // namespace
}  // namespace kiv::platform::linux_x11
