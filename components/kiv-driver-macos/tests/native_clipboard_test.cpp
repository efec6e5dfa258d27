// Clipboard snapshots: the payload format and its checks, restore leaving
// the clipboard alone on every bad payload, and the real CLIPBOARD under
// Xvfb with xclip as the witness, including contents that outlive the
// process that set them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "desktop_environment.hpp"
#include "kiv/base/lock_file.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/linux_x11/clipboard_holder.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "native/clipboard_payload.hpp"

namespace kiv::driver_macos {
namespace {

using namespace native;
using kiv::platform::FakeCall;
using kiv::platform::FakePlatform;
using kiv::platform::PasteboardContents;
using kiv::platform::PasteboardItem;

constexpr const char* kSetterMarker = "--kiv-test-set-clipboard";

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size();) {
    auto end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// This test binary doubles as the clipboard holder and as a short-lived
// process that sets the clipboard text and exits:
//   <binary> --kiv-test-set-clipboard DISPLAY TEXT
[[maybe_unused]] const bool kRoles = [] {
  auto arguments = own_arguments();
  if (auto code = kiv::platform::linux_x11::run_clipboard_holder_if_requested(arguments)) std::_Exit(*code);
  if (arguments.size() == 4 && arguments[1] == kSetterMarker) {
    kiv::platform::linux_x11::X11Options options;
    options.display_name = arguments[2];
    install_platform(kiv::platform::linux_x11::make_x11_platform(std::move(options), "/proc/self/exe"));
    std::_Exit(bridge::set_clipboard_text(arguments[3]).ok ? 0 : 1);
  }
  return true;
}();

std::string base64(const std::string& text) { return nativeBase64Encode({text.begin(), text.end()}); }

PasteboardContents text_contents(const std::string& text) {
  return PasteboardContents{{PasteboardItem{{{"UTF8_STRING", {text.begin(), text.end()}}}}}};
}

TEST(NativeClipboardPayload, Base64IsStandardAndStrict) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(nativeBase64Encode({0xfb, 0xff}), "+/8=");
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  std::vector<Case> cases{
      {"", ""},          {"Zg==", "f"},    {"Zm8=", "fo"},  {"Zm9vYmFy", "foobar"},
      {"Zg", {}},        {"Zg=", {}},      {"Zm9v\n", {}},  {"Zm 9v", {}},
      {"Zm9v====", {}},  {"=Zm9", {}},     {"Zh==", {}},    {"%%%", {}},
      {"Zm-_", {}},      {"Zg==Zg==", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = nativeBase64Decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.decoded);
    }
  }
}

TEST(NativeClipboardPayload, EncodesEveryItemAndType) {
  PasteboardContents contents{{PasteboardItem{{{"UTF8_STRING", {'h', 'i'}}, {"image/png", {0, 1, 2}}}}}};
  auto payload = encodeClipboardPayload(contents);
  auto json = nativeBase64Decode(payload);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(std::string(json->begin(), json->end()), R"({"items":[{"UTF8_STRING":"aGk=","image/png":"AAEC"}]})");
  EXPECT_EQ(decodeClipboardPayload(payload).value(), contents);
  EXPECT_EQ(encodeClipboardPayload({}), base64(R"({"items":[]})"));
}

TEST(NativeClipboardRestore, BadPayloadsFailWithoutTouchingTheClipboard) {
  struct Case {
    std::string payload;
    std::string message;
  };
  std::vector<Case> cases{
      {"%%%", "invalid clipboard payload base64"},
      {"aGVsbG8", "invalid clipboard payload base64"},
      {base64(R"({"items":)"), "invalid clipboard payload json: "},
      {base64(R"({"x":1})"), "clipboard payload is missing items"},
      {base64(R"([])"), "clipboard payload is missing items"},
      {base64(R"({"items":{}})"), "clipboard payload is missing items"},
      {base64(R"({"items":[5]})"), "clipboard payload is missing items"},
      {base64(R"({"items":[{"UTF8_STRING":5}]})"), "clipboard payload is missing items"},
      {base64(R"({"items":[{"UTF8_STRING":"aGk="},{"STRING":null}]})"), "clipboard payload is missing items"},
      {base64(R"({"items":[{"UTF8_STRING":"***"}]})"), "invalid base64 clipboard item for type UTF8_STRING"},
      // The bad item comes last: nothing of the good one may be written first.
      {base64(R"({"items":[{"UTF8_STRING":"aGk="},{"text/html":"a"}]})"),
       "invalid base64 clipboard item for type text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto fake = std::make_shared<FakePlatform>();
    fake->desktop().pasteboard = text_contents("hello");
    install_platform(fake);
    auto response = bridge::restore_clipboard(c.payload);
    EXPECT_FALSE(response.ok);
    ASSERT_TRUE(response.error_message.has_value());
    EXPECT_EQ(response.error_message->substr(0, c.message.size()), c.message);
    if (c.message.back() != ' ') {
      EXPECT_EQ(*response.error_message, c.message);
    }
    EXPECT_EQ(response.recovery_hint, "discard the stale clipboard snapshot");
    EXPECT_EQ(fake->call_count(FakeCall::pasteboard_write), 0u);
    EXPECT_EQ(fake->desktop().pasteboard, text_contents("hello"));
  }
}

TEST(NativeClipboard, SnapshotSetRestoreRoundTrip) {
  auto fake = std::make_shared<FakePlatform>();
  PasteboardContents original{{PasteboardItem{{{"UTF8_STRING", {'o', 'k'}}, {"text/html", {'<', 'b', '>'}}}}}};
  fake->desktop().pasteboard = original;
  install_platform(fake);
  auto snapshot = bridge::capture_clipboard();
  ASSERT_TRUE(snapshot.payload.has_value());
  EXPECT_FALSE(snapshot.error_message.has_value());

  EXPECT_TRUE(bridge::set_clipboard_text("xyz").ok);
  EXPECT_EQ(fake->desktop().pasteboard, text_contents("xyz"));
  EXPECT_TRUE(bridge::set_clipboard_text("").ok);
  EXPECT_EQ(fake->desktop().pasteboard, text_contents(""));

  auto restored = bridge::restore_clipboard(*snapshot.payload);
  EXPECT_TRUE(restored.ok);
  EXPECT_FALSE(restored.error_message.has_value());
  EXPECT_EQ(fake->desktop().pasteboard, original);

  EXPECT_TRUE(bridge::restore_clipboard(base64(R"({"items":[]})")).ok);
  EXPECT_TRUE(fake->desktop().pasteboard.items.empty());
}

TEST(NativeClipboard, DesktopRefusalsUseTheirOwnMessages) {
  auto fake = std::make_shared<FakePlatform>();
  install_platform(fake);
  fake->fail(FakeCall::pasteboard_write, {kiv::platform::ErrorKind::failed, "refused", ""});
  auto set = bridge::set_clipboard_text("x");
  EXPECT_EQ(set.error_message, "failed to set clipboard text");
  EXPECT_EQ(set.recovery_hint, "retry clipboard write");
  auto restore = bridge::restore_clipboard(encodeClipboardPayload(text_contents("x")));
  EXPECT_EQ(restore.error_message, "failed to restore clipboard items");
  EXPECT_EQ(restore.recovery_hint, "retry clipboard restore");

  fake->fail(FakeCall::pasteboard_read,
             {kiv::platform::ErrorKind::timed_out, "the clipboard owner did not answer in time", ""});
  auto capture = bridge::capture_clipboard();
  EXPECT_FALSE(capture.payload.has_value());
  EXPECT_EQ(capture.error_message, "failed to read clipboard: the clipboard owner did not answer in time");
  EXPECT_EQ(capture.recovery_hint, "retry clipboard capture");
}

// Holder processes started from this test binary.
std::vector<int> holders() {
  std::vector<int> found;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) != self || error) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (cmdline.find(kiv::platform::linux_x11::kClipboardHolderMarker) != std::string::npos) {
      found.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

class NativeClipboardOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // Holders are counted across the machine: tests that start them take
    // turns, and each leaves none behind.
    auto lock = kiv::base::LockFile::acquire(std::filesystem::temp_directory_path() / "kiv-clipboard-holder-tests.lock");
    ASSERT_TRUE(lock.ok()) << lock.error();
    lock_.emplace(std::move(lock).value());
    kiv::platform::linux_x11::X11Options options;
    options.display_name = desktop.display();
    install_platform(kiv::platform::linux_x11::make_x11_platform(std::move(options), "/proc/self/exe"));
  }
  void TearDown() override {
    install_platform(nullptr);
    xclip_in("released by the test");  // a new owner sends any holder of ours away
    EXPECT_TRUE(kiv::test::eventually([] { return holders().empty(); }));
  }

  kiv::test::CommandResult xclip_out() { return desktop.run({"xclip", "-selection", "clipboard", "-o"}); }
  void xclip_in(const std::string& text) {
    auto file = desktop.directory() / "clip.txt";
    std::ofstream(file) << text;
    // xclip stays behind to serve the selection: keep it off our output pipe.
    ASSERT_EQ(desktop.run({"sh", "-c", "exec xclip -selection clipboard -i \"$0\" >/dev/null", file.string()}).exit_code, 0);
    ASSERT_TRUE(kiv::test::eventually([&] { return xclip_out().out == text; }));
  }

  kiv::test::XDesktop& desktop = kiv::test::shared_desktop();
  std::optional<kiv::base::LockFile> lock_;
};

TEST_F(NativeClipboardOnX, RoundTripWithXclip) {
  xclip_in("hello");
  auto snapshot = bridge::capture_clipboard();
  ASSERT_TRUE(snapshot.payload.has_value()) << snapshot.error_message.value_or("");
  auto decoded = decodeClipboardPayload(*snapshot.payload);
  ASSERT_TRUE(decoded.ok());
  ASSERT_EQ(decoded->items.size(), 1u);
  auto& reps = decoded->items[0].representations;
  auto utf8 = std::find_if(reps.begin(), reps.end(), [](const auto& r) { return r.first == "UTF8_STRING"; });
  ASSERT_NE(utf8, reps.end());
  EXPECT_EQ(std::string(utf8->second.begin(), utf8->second.end()), "hello");

  ASSERT_TRUE(bridge::set_clipboard_text("xyz").ok);
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, "xyz"}));
  ASSERT_TRUE(bridge::restore_clipboard(*snapshot.payload).ok);
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, "hello"}));

  // A bad snapshot leaves what the clipboard holds.
  EXPECT_FALSE(bridge::restore_clipboard(base64(R"({"items":[{"UTF8_STRING":"***"}]})")).ok);
  EXPECT_FALSE(bridge::restore_clipboard("%%%").ok);
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, "hello"}));

  ASSERT_TRUE(bridge::set_clipboard_text("").ok);
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, ""}));

  ASSERT_TRUE(bridge::restore_clipboard(base64(R"({"items":[]})")).ok);
  EXPECT_NE(xclip_out().exit_code, 0);
  auto empty = bridge::capture_clipboard();
  EXPECT_EQ(empty.payload, base64(R"({"items":[]})"));
}


TEST_F(NativeClipboardOnX, TextOutlivesTheProcessThatSetIt) {
  auto setter = desktop.run({"/proc/" + std::to_string(::getpid()) + "/exe", kSetterMarker, desktop.display(),
                             "set by a process that is gone \xF0\x9F\x91\x8B"});
  EXPECT_EQ(setter.exit_code, 0);
  EXPECT_EQ(xclip_out(), (kiv::test::CommandResult{0, "set by a process that is gone \xF0\x9F\x91\x8B"}));

  EXPECT_EQ(holders().size(), 1u);

  // The holder exits when another owner takes the clipboard.
  xclip_in("taken over");
  EXPECT_TRUE(kiv::test::eventually([&] { return holders().empty(); }));
  ASSERT_TRUE(bridge::set_clipboard_text("second").ok);
  EXPECT_EQ(xclip_out().out, "second");
  ASSERT_TRUE(bridge::restore_clipboard(base64(R"({"items":[]})")).ok);
  EXPECT_TRUE(kiv::test::eventually([&] { return holders().empty(); }));
}

}  // namespace
}  // namespace kiv::driver_macos
