// Keyboard sequences and clipboard pastes over recorded native calls (and
// the fake platform), with a real lock file in a private runtime folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/driver_macos/clipboard_lock.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/recording_input_calls.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

namespace fs = std::filesystem;
using kiv::base::Duration;
using kiv::driver_common::DisturbanceLevel;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputAttempt;
using kiv::driver_common::InputDeliveryPath;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::InputTarget;
using kiv::driver_common::KeyboardInput;
using kiv::driver_common::PasteTextOptions;
using kiv::driver_common::PressKeysOptions;
using kiv::driver_common::TextSubmit;
using kiv::driver_common::TypeTextOptions;
using kiv::driver_common::Window;
using Lines = std::vector<std::string>;

// Every test gets a runtime folder of its own, as XDG_RUNTIME_DIR.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-keyboard-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path lock_path() const { return folder_ / "kiv-macos-clipboard.lock"; }
  void plant(const std::string& text) const {
    std::ofstream(lock_path()) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<RecordingInputCalls> calls = std::make_shared<RecordingInputCalls>();
  std::shared_ptr<test::RecordingForeground> foreground = std::make_shared<test::RecordingForeground>();
  InputApi api() const { return InputApi(session::InputBackends{calls, foreground}); }
  fs::path folder_;
};

Window window_of(std::string reference, std::uint32_t pid) {
  Window window;
  window.reference.id = std::move(reference);
  window.process_id = pid;
  window.frame = {{0, 0}, {800, 600}};
  window.is_visible = true;
  return window;
}

const InputTarget kForeground{InputTarget::Foreground{}};
const InputTarget kWindow{InputTarget::Window{window_of("4242", 31)}};
const InputTarget kApplication{InputTarget::ApplicationBundleId{"org.example.App"}};

KeyboardInput press(std::vector<std::string> keys, std::uint32_t count = 1, Duration interval = {},
                    InputPolicy policy = InputPolicy::ForegroundPreferred, Duration settle = {}) {
  PressKeysOptions options;
  options.keys = std::move(keys);
  options.count = count;
  options.interval = interval;
  options.settle = settle;
  return KeyboardInput{KeyboardInput::Press{options, policy}};
}

KeyboardInput typing(std::string text, InputPolicy policy = InputPolicy::ForegroundPreferred, bool fallback = false) {
  TypeTextOptions options;
  options.policy = policy;
  options.allow_clipboard_fallback = fallback;
  return KeyboardInput{KeyboardInput::TypeText{std::move(text), options}};
}

KeyboardInput pasting(std::string text, PasteTextOptions options = {},
                      InputPolicy policy = InputPolicy::ForegroundPreferred) {
  return KeyboardInput{KeyboardInput::PasteText{std::move(text), options, policy}};
}

const std::string kPosted = "events posted to pid=31, window=4242; control effect not verified";

TEST_F(RuntimeFolder, SessionKeyboardSequenceValidationTable) {
  TypeTextOptions slow_typing;
  slow_typing.policy = InputPolicy::ForegroundPreferred;
  slow_typing.inter_char_delay = Duration::from_millis(60'001);
  TypeTextOptions slow_settle = slow_typing;
  slow_settle.inter_char_delay = Duration::from_millis(8);
  slow_settle.settle = Duration::from_millis(60'001);
  PasteTextOptions done;
  done.submit = TextSubmit::Done;
  PasteTextOptions slow_paste;
  slow_paste.settle = Duration::from_millis(60'001);
  struct Case {
    const char* name;
    InputTarget target;
    std::vector<KeyboardInput> inputs;
    std::size_t index;
    std::string message;
  };
  const Case cases[] = {
      {"empty list", kForeground, {}, 0, "keyboard input requires at least one action"},
      {"third count 0", kWindow, {press({"a"}), typing("x"), press({"a"}, 0)}, 2, "press count must be in 1..=255"},
      {"count 256", kForeground, {press({"a"}, 256, Duration::from_millis(5))}, 0, "press count must be in 1..=255"},
      {"no keys", kForeground, {press({})}, 0, "keys must not be empty"},
      {"single with interval", kForeground, {press({"a"}, 1, Duration::from_millis(10))}, 0,
       "repeated presses require a positive interval; a single press requires zero interval"},
      {"repeated without interval", kForeground, {press({"a"}, 3)}, 0,
       "repeated presses require a positive interval; a single press requires zero interval"},
      {"unknown key second", kForeground, {typing("x"), press({"nokey"})}, 1,
       "invalid key \"nokey\"; expected one key name or ANSI character"},
      {"background on the foreground", kForeground, {press({"a"}, 1, {}, InputPolicy::BackgroundPreferred)}, 0,
       "background keyboard input requires an application or window target"},
      {"interval over a minute", kWindow, {press({"a"}, 2, Duration::from_millis(60'001))}, 0,
       "press interval must not exceed 60 seconds"},
      {"press settle over a minute", kWindow, {press({"a"}, 1, {}, InputPolicy::ForegroundPreferred, Duration::from_millis(60'001))}, 0,
       "press settle must not exceed 60 seconds"},
      {"typing delay over a minute", kWindow, {KeyboardInput{KeyboardInput::TypeText{"x", slow_typing}}}, 0,
       "inter-character delay must not exceed 60 seconds"},
      {"typing settle over a minute", kWindow, {KeyboardInput{KeyboardInput::TypeText{"x", slow_settle}}}, 0,
       "text settle must not exceed 60 seconds"},
      {"paste settle over a minute", kWindow, {pasting("x", slow_paste)}, 0, "text settle must not exceed 60 seconds"},
      {"paste submit Done", kWindow, {pasting("x", done)}, 0,
       "text submit Done is not supported by the macOS desktop driver yet"},
      {"window without a process", InputTarget{InputTarget::Window{Window{}}}, {press({"a"})}, 0,
       "window is missing an owner process id"},
  };
  for (const Case& c : cases) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dry_run ? " (dry run)" : ""));
      calls = std::make_shared<RecordingInputCalls>();
      auto result = api().input_keyboard(c.target, c.inputs, dry_run);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().progress.action_index, c.index);
      EXPECT_TRUE(result.error().progress.completed.empty());
      EXPECT_EQ(result.error().progress.completed_presses, 0u);
      EXPECT_EQ(result.error().error.to_string(), c.message);
      EXPECT_EQ(calls->log(), Lines{});
    }
  }
}

TEST_F(RuntimeFolder, SessionKeyboardSequenceRepeatedPressesToAWindow) {
  auto result = api().input_keyboard(
      kWindow, {press({"ctrl", "a"}, 3, Duration::from_millis(10), InputPolicy::BackgroundPreferred)}, false);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(calls->log(), (Lines{"validate_input_target 31 4242", "press_keys_in_window 31 4242 [59,0]", "sleep 10ms",
                                 "validate_input_target 31 4242", "press_keys_in_window 31 4242 [59,0]", "sleep 10ms",
                                 "validate_input_target 31 4242", "press_keys_in_window 31 4242 [59,0]"}));
  ASSERT_EQ((*result)->size(), 1u);
  const InputActionResult& pressed = (**result)[0];
  EXPECT_EQ(pressed.selected_path, InputDeliveryPath::WindowTargetedKeyboard);
  ASSERT_EQ(pressed.attempts.size(), 3u);
  for (const auto& attempt : pressed.attempts) {
    EXPECT_TRUE(attempt.succeeded);
    EXPECT_EQ(attempt.message, kPosted);
  }
  EXPECT_EQ(pressed.focus_disturbance, DisturbanceLevel::None);
  EXPECT_EQ(pressed.clipboard_disturbance, DisturbanceLevel::None);

  // A minute between presses is still allowed.
  calls = std::make_shared<RecordingInputCalls>();
  EXPECT_TRUE(api().input_keyboard(kWindow, {press({"a"}, 2, Duration::from_secs(60), InputPolicy::BackgroundOnly)}, false));
  EXPECT_EQ(calls->log()[2], "sleep 60000ms");
}

TEST_F(RuntimeFolder, SessionKeyboardSequenceStopsWithItsProgress) {
  // The window goes away before the fourth press.
  calls->fail_after("validate_input_target", 3, "target window or owner is stale");
  auto vanished = api().input_keyboard(
      kWindow, {press({"return"}, 5, Duration::from_millis(10), InputPolicy::BackgroundPreferred)}, false);
  ASSERT_FALSE(vanished);
  EXPECT_EQ(vanished.error().progress.action_index, 0u);
  EXPECT_EQ(vanished.error().progress.completed_presses, 3u);
  EXPECT_EQ(vanished.error().to_string(),
            "keyboard action 0 failed after 0 complete actions and 3 presses: macos native validate_input_target "
            "failed: target window or owner is stale; recovery=retry");

  // The third action fails after two were delivered.
  calls = std::make_shared<RecordingInputCalls>();
  calls->fail_after("press_keys_in_window", 1, "no such key");
  auto third = api().input_keyboard(kWindow,
                                    {press({"a"}, 1, {}, InputPolicy::BackgroundOnly),
                                     typing("hi", InputPolicy::BackgroundOnly),
                                     press({"b"}, 1, {}, InputPolicy::BackgroundOnly)},
                                    false);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().progress.action_index, 2u);
  ASSERT_EQ(third.error().progress.completed.size(), 2u);
  EXPECT_EQ(third.error().progress.completed[1].attempts.back().message, kPosted);
  EXPECT_TRUE(third.error().to_string().starts_with("keyboard action 2 failed after 2 complete actions and 0 presses: "));

  // A text that fails midway counts the characters the desktop took as its presses.
  calls = std::make_shared<RecordingInputCalls>();
  calls->fail("type_text_in_window", "typing ended after 31 of 80 characters were typed");
  calls->on_call = [&](const std::string& line) {
    if (line.starts_with("type_text_in_window")) calls->typed += 31;
  };
  calls->typed = 7;  // taken in the hold before the list began
  auto midway = api().input_keyboard(kWindow,
                                     {press({"a"}, 1, {}, InputPolicy::BackgroundOnly),
                                      typing(std::string(80, 'x'), InputPolicy::BackgroundOnly)},
                                     false);
  ASSERT_FALSE(midway);
  EXPECT_EQ(midway.error().progress.completed_presses, 31u);
  EXPECT_TRUE(midway.error().to_string().starts_with("keyboard action 1 failed after 1 complete actions and 31 presses: "))
      << midway.error().to_string();
}

TEST_F(RuntimeFolder, SessionKeyboardSequenceHoldsTheKeyboardForTheWholeList) {
  calls->log_keyboard_turns = true;
  ASSERT_TRUE(api().input_keyboard(kForeground, {typing("ab"), press({"x"}, 3, Duration::from_millis(20)), typing("ab")},
                                   false));
  const Lines log = calls->log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "hold_keyboard");
  EXPECT_EQ(log.back(), "release_keyboard");
  EXPECT_EQ(std::count(log.begin(), log.end(), "hold_keyboard"), 1);

  // A paste holds it before the clipboard's lock, never the other way round.
  calls = std::make_shared<RecordingInputCalls>();
  calls->log_keyboard_turns = true;
  std::string lock_when_held = "unread";
  calls->on_call = [&](const std::string& line) {
    if (line == "hold_keyboard") lock_when_held = fs::exists(lock_path()) ? "held" : "free";
  };
  ASSERT_TRUE(api().paste_text("hello", {}));
  EXPECT_EQ(lock_when_held, "free");

  // A dry run holds nothing; a refused wait sends nothing.
  calls = std::make_shared<RecordingInputCalls>();
  calls->log_keyboard_turns = true;
  ASSERT_TRUE(api().input_keyboard(kForeground, {typing("ab")}, true));
  EXPECT_EQ(calls->log(), Lines{});
  calls->keyboard_refusal = "gave up waiting for the keyboard after 60 s: process 7 (kiv) kept its turn all that time";
  auto refused = api().input_keyboard(kForeground, {typing("ab"), press({"x"})}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().progress.action_index, 0u);
  EXPECT_EQ(refused.error().to_string(),
            "keyboard action 0 failed after 0 complete actions and 0 presses: gave up waiting for the keyboard after "
            "60 s: process 7 (kiv) kept its turn all that time");
  EXPECT_EQ(calls->log(), Lines{"hold_keyboard"});
}

TEST_F(RuntimeFolder, SessionKeyboardSequenceResultTable) {
  struct Case {
    const char* name;
    InputTarget target;
    KeyboardInput input;
    InputDeliveryPath path;
    DisturbanceLevel focus;
    DisturbanceLevel clipboard;
    std::optional<std::string> last_message;
  };
  const std::string application = "events posted to pid=4242, application scope; control effect not verified";
  const Case cases[] = {
      {"press, foreground", kForeground, press({"a"}), InputDeliveryPath::ForegroundSystemEvents,
       DisturbanceLevel::Unknown, DisturbanceLevel::None, std::nullopt},
      {"press, window, foreground policy", kWindow, press({"a"}), InputDeliveryPath::WindowTargetedKeyboard,
       DisturbanceLevel::Foreground, DisturbanceLevel::None, kPosted},
      {"press, application", kApplication, press({"a"}, 1, {}, InputPolicy::BackgroundPreferred),
       InputDeliveryPath::WindowTargetedKeyboard, DisturbanceLevel::None, DisturbanceLevel::None, application},
      {"typing, foreground", kForeground, typing("hi"), InputDeliveryPath::ForegroundSystemEvents,
       DisturbanceLevel::None, DisturbanceLevel::None, std::nullopt},
      {"typing, window", kWindow, typing("hi", InputPolicy::BackgroundOnly), InputDeliveryPath::WindowTargetedKeyboard,
       DisturbanceLevel::None, DisturbanceLevel::None, kPosted},
      {"paste, foreground", kForeground, pasting("hi"), InputDeliveryPath::ClipboardPaste, DisturbanceLevel::Unknown,
       DisturbanceLevel::Temporary, std::nullopt},
      {"paste, application", kApplication, pasting("hi"), InputDeliveryPath::ClipboardPaste,
       DisturbanceLevel::Foreground, DisturbanceLevel::Temporary, application},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = api().input_keyboard(c.target, {c.input}, false);
    ASSERT_TRUE(result) << result.error().to_string();
    const InputActionResult& delivered = (**result)[0];
    EXPECT_EQ(delivered.selected_path, c.path);
    EXPECT_FALSE(delivered.verified);
    EXPECT_EQ(delivered.mouse_disturbance, DisturbanceLevel::None);
    EXPECT_EQ(delivered.focus_disturbance, c.focus);
    EXPECT_EQ(delivered.clipboard_disturbance, c.clipboard);
    ASSERT_EQ(delivered.attempts.size(), 1u);
    EXPECT_EQ(delivered.attempts[0].message, c.last_message);
    EXPECT_TRUE(delivered.validate());
  }
}

TEST_F(RuntimeFolder, SessionKeyboardSequencePreparationAndDryRun) {
  // A foreground-preferred action to a window is brought to the front first.
  auto typed = api().input_keyboard(kWindow, {typing("hi")}, false);
  ASSERT_TRUE(typed);
  EXPECT_EQ(calls->log(), (Lines{"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242",
                                 "type_text_in_window 31 4242 \"hi\" 8ms"}));
  EXPECT_EQ(foreground->requests.size(), 1u);

  // A dry run validates each action once and delivers nothing.
  calls = std::make_shared<RecordingInputCalls>();
  auto dry = api().input_keyboard(
      kWindow, {press({"a"}, 3, Duration::from_millis(10)), typing("hi", InputPolicy::BackgroundOnly)}, true);
  ASSERT_TRUE(dry);
  EXPECT_FALSE(dry->has_value());
  EXPECT_EQ(calls->log(), (Lines{"validate_input_target 31 4242 focus", "validate_input_target 31 4242"}));
  EXPECT_EQ(foreground->requests.size(), 1u);
}

TEST_F(RuntimeFolder, SessionKeyboardSequenceClipboardFallbackOfTyping) {
  calls->fail("type_text_in_window", "keyboard event refused");
  auto pasted = api().input_keyboard(kWindow, {typing("hi", InputPolicy::ForegroundPreferred, true)}, false);
  ASSERT_TRUE(pasted) << pasted.error().to_string();
  const InputActionResult& result = (**pasted)[0];
  EXPECT_EQ(result.selected_path, InputDeliveryPath::ClipboardPaste);
  ASSERT_EQ(result.attempts.size(), 2u);
  EXPECT_EQ(result.attempts[0],
            (InputAttempt{InputDeliveryPath::WindowTargetedKeyboard, false,
                          "macos native type_text_in_window failed: keyboard event refused; recovery=retry"}));
  EXPECT_EQ(result.attempts[1].message, kPosted);
  EXPECT_EQ(result.clipboard_disturbance, DisturbanceLevel::Temporary);
  EXPECT_EQ(result.focus_disturbance, DisturbanceLevel::Foreground);
  EXPECT_TRUE(result.validate());

  // Without the foreground policy the typing failure stands; nothing is pasted.
  calls = std::make_shared<RecordingInputCalls>();
  calls->fail("type_text_in_window", "keyboard event refused");
  auto typed = api().input_keyboard(kWindow, {typing("hi", InputPolicy::BackgroundPreferred, true)}, false);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().error.to_string(),
            "macos native type_text_in_window failed: keyboard event refused; recovery=retry");
  for (const auto& line : calls->log()) EXPECT_NE(line, "capture_clipboard");
}

TEST_F(RuntimeFolder, SessionKeyboardSequencePressKeyIsOneForegroundPress) {
  auto pressed = api().press_key(kiv::driver_common::KeyPressOptions{"cmd+a", {}});
  ASSERT_TRUE(pressed);
  EXPECT_EQ(calls->log(), Lines{"press_keys_foreground [55,0]"});
  auto refused = api().press_key(kiv::driver_common::KeyPressOptions{"cmd+", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "invalid key \"\"; expected one key name or ANSI character");
  auto dry = api().press_keys(kWindow, PressKeysOptions{{"a"}, {}, {}, 1}, InputPolicy::BackgroundOnly, true);
  ASSERT_TRUE(dry);
  EXPECT_FALSE(dry->has_value());
}

TEST(SessionClipboardPaste, LockFilePidTable) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"pid=0\n", 0u},         {"pid=123\n", 123u},          {"owner\npid=77\n", 77u}, {"pid= +123 ", 123u},
      {"pid=12\r\n", 12u},     {"pid=4294967295", 4294967295u}, {"pid=4294967296", std::nullopt},
      {"pid=abc", std::nullopt}, {"", std::nullopt},           {"owner\n", std::nullopt}, {"pid=-5", std::nullopt},
      {"pid=7x", std::nullopt}, {"xpid=7\npid=8", 8u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(session::clipboard_lock_pid(c.text), c.pid);
  }
}

TEST(SessionClipboardPaste, LivenessOfProcesses) {
  native::input::InputCalls real;
  EXPECT_TRUE(real.process_alive(static_cast<std::int32_t>(::getpid())));
  EXPECT_TRUE(real.process_alive(1));  // init: alive, whoever owns it
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(real.process_alive(child));
  EXPECT_FALSE(real.process_alive(0));
}

TEST_F(RuntimeFolder, SessionClipboardPasteSequence) {
  std::string lock_text;
  calls->on_call = [&](const std::string& line) {
    if (line.starts_with("press_keys_foreground [59,9]")) lock_text = read(lock_path());
  };
  auto pasted = api().paste_text("hello", {});
  ASSERT_TRUE(pasted) << pasted.error().to_string();
  EXPECT_EQ(lock_text, "pid=" + std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_EQ(calls->log(), (Lines{"capture_clipboard", "set_clipboard_text \"hello\"", "press_keys_foreground [59,9]",
                                 "sleep 150ms", "wait_clipboard_request 1850ms", "restore_clipboard snapshot"}));
  EXPECT_EQ(*pasted, ([] {
              InputActionResult r = InputActionResult::single_success(InputDeliveryPath::ClipboardPaste);
              r.focus_disturbance = DisturbanceLevel::Unknown;
              r.clipboard_disturbance = DisturbanceLevel::Temporary;
              return r;
            }()));

  // Replacing first selects all (Control+A) and deletes; Return follows the paste.
  calls = std::make_shared<RecordingInputCalls>();
  calls->clipboard_requested = false;
  PasteTextOptions replace{true, TextSubmit::Return, Duration::from_millis(30)};
  ASSERT_TRUE(api().paste_text("x", replace));
  EXPECT_EQ(calls->log(),
            (Lines{"capture_clipboard", "set_clipboard_text \"x\"", "press_keys_foreground [59,0]", "sleep 50ms",
                   "press_keys_foreground [51]", "sleep 50ms", "press_keys_foreground [59,9]", "sleep 150ms",
                   "wait_clipboard_request 1850ms", "sleep 50ms", "press_keys_foreground [36]", "sleep 30ms",
                   "restore_clipboard snapshot"}));
}

TEST_F(RuntimeFolder, SessionClipboardPasteOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> failures;
    TextSubmit submit;
    std::string message;
    bool restored;
  };
  const Case cases[] = {
      {"submit Done", {}, TextSubmit::Done, "text submit Done is not supported by the macOS desktop driver yet", true},
      {"Control+V fails", {{"press_keys_foreground", "no keyboard"}}, TextSubmit::No,
       "macos native press_keys failed: no keyboard; recovery=retry", true},
      {"restore fails", {{"restore_clipboard", "gone"}}, TextSubmit::No,
       "pasted text but failed to restore clipboard: macos native restore_clipboard failed: gone; recovery=retry", true},
      {"both fail", {{"set_clipboard_text", "busy"}, {"restore_clipboard", "gone"}}, TextSubmit::No,
       "macos native set_clipboard_text failed: busy; recovery=retry; additionally failed to restore clipboard: macos "
       "native restore_clipboard failed: gone; recovery=retry",
       true},
      {"snapshot fails", {{"capture_clipboard", "unreadable"}}, TextSubmit::No,
       "macos native capture_clipboard failed: unreadable; recovery=retry", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = std::make_shared<RecordingInputCalls>();
    for (const auto& [operation, failure] : c.failures) calls->fail(operation, failure);
    auto pasted = api().paste_text("x", PasteTextOptions{false, c.submit, {}});
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().to_string(), c.message);
    const Lines log = calls->log();
    EXPECT_EQ(!log.empty() && log.back().starts_with("restore_clipboard"), c.restored);
    EXPECT_FALSE(fs::exists(lock_path()));
  }
}

TEST_F(RuntimeFolder, SessionClipboardPasteStaleAndHeldLocks) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  int status = 0;
  ::waitpid(dead, &status, 0);
  calls->live_pids = {1};
  struct Case {
    std::string text;
    bool stale;
    std::vector<std::int32_t> checked;
  };
  const Case cases[] = {
      {"pid=0\n", true, {}},
      {"pid=" + std::to_string(dead) + "\n", true, {dead}},
      {"owner\npid=" + std::to_string(dead) + "\n", true, {dead}},
      {"pid=4294967295\n", true, {}},
      {"pid=1\n", false, {1}},  // another user's live process
      {"pid=abc\n", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto checks = std::make_shared<RecordingInputCalls>();
    checks->live_pids = {1};
    plant(c.text);
    auto lock = session::ClipboardLock::acquire(lock_path(), *checks, Duration::from_millis(200),
                                                Duration::from_millis(20));
    EXPECT_EQ(lock.ok(), c.stale);
    if (lock) {
      EXPECT_EQ(read(lock_path()), "pid=" + std::to_string(::getpid()) + "\n");
    } else {
      EXPECT_EQ(lock.error().to_string(), "timed out waiting for macOS clipboard lock at " + lock_path().string());
      EXPECT_EQ(read(lock_path()), c.text);  // the other owner's file stays
    }
    std::vector<std::int32_t> checked = checks->liveness_checks();
    checked.resize(std::min<std::size_t>(checked.size(), 1));
    EXPECT_EQ(checked, c.checked);
    if (lock) {
      auto released = std::move(*lock);
    }
    std::error_code ignored;
    fs::remove(lock_path(), ignored);
  }
}

TEST_F(RuntimeFolder, SessionClipboardPasteTimesOutOnAHeldLock) {
  plant("pid=abc\n");
  auto pasted = api().paste_text("x", {});
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().to_string(), "timed out waiting for macOS clipboard lock at " + lock_path().string());
  EXPECT_EQ(calls->log(), Lines{});  // the clipboard was never touched
  EXPECT_EQ(read(lock_path()), "pid=abc\n");
  // A stale lock lets the paste go on, and is gone afterwards.
  plant("pid=0\n");
  EXPECT_TRUE(api().paste_text("x", {}));
  EXPECT_FALSE(fs::exists(lock_path()));
}

// Two processes planting stale locks and taking the lock in turn are never
// inside at the same time.
TEST_F(RuntimeFolder, SessionClipboardPasteTwoProcessesNeverHoldTogether) {
  const fs::path inside = folder_ / "inside";
  auto worker = [&]() -> int {
    native::input::InputCalls real;
    for (int round = 0; round < 40; ++round) {
      int planted = ::open(lock_path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (planted >= 0) {
        [[maybe_unused]] auto n = ::write(planted, "pid=0\n", 6);
        ::close(planted);
      }
      auto lock = session::ClipboardLock::acquire(lock_path(), real, Duration::from_secs(20), Duration::from_millis(1));
      if (!lock) return 2;
      int marker = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (marker < 0) return 1;  // the other one is inside too
      ::close(marker);
      ::usleep(500);
      ::unlink(inside.c_str());
    }
    return 0;
  };
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) ::_exit(worker());
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// The paste puts the clipboard back only after the recipient asked for the
// text, however late within the bound; or after the bound.
TEST_F(RuntimeFolder, SessionClipboardPasteWaitsForTheRequest) {
  using kiv::platform::FakeCall;
  for (std::optional<std::chrono::milliseconds> after :
       {std::optional(std::chrono::milliseconds(600)), std::optional<std::chrono::milliseconds>()}) {
    auto fake = std::make_shared<kiv::platform::FakePlatform>();
    kiv::platform::PasteboardItem old;
    old.representations.emplace_back("UTF8_STRING", std::vector<std::uint8_t>{'o', 'l', 'd'});
    fake->desktop().pasteboard.items = {old};
    fake->desktop().paste_request_after = after;
    native::install_platform(fake);
    auto pasted = InputApi(session::InputBackends{nullptr, foreground}).paste_text("new", {});
    native::install_platform(nullptr);
    ASSERT_TRUE(pasted) << pasted.error().to_string();
    EXPECT_EQ(fake->desktop().paste_requests_seen, after ? 1 : 0);
    EXPECT_EQ(fake->desktop().pasteboard.items, std::vector<kiv::platform::PasteboardItem>{old});
    std::vector<FakeCall> order;
    for (FakeCall call : fake->calls()) {
      if (call == FakeCall::post || call == FakeCall::pasteboard_wait || call == FakeCall::pasteboard_write) {
        order.push_back(call);
      }
    }
    EXPECT_EQ(order, (std::vector<FakeCall>{FakeCall::pasteboard_write, FakeCall::post, FakeCall::pasteboard_wait,
                                            FakeCall::pasteboard_write}));
  }
}

}  // namespace
}  // namespace kiv::driver_macos
