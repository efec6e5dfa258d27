#include "kiv/platform/fake_platform.hpp"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

WindowInfo window(WindowId id, ProcessId pid, std::string app, bool on_screen = true) {
  WindowInfo w;
  w.id = id;
  w.owner_pid = pid;
  w.app = AppIdentity{app, "org." + app};
  w.title = app + " window";
  w.frame = Rect{10, 20, 300, 200};
  w.on_screen = on_screen;
  return w;
}

class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_window(window(1, 100, "editor"));
    fake.add_window(window(2, 200, "viewer", /*on_screen=*/false));
    fake.add_window(window(3, 100, "editor"));  // front
  }
  FakePlatform fake;
};

TEST_F(FakePlatformTest, ListsOnScreenWindowsFrontToBack) {
  auto listed = fake.window_server().list_windows();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, 3u);
  EXPECT_EQ((*listed)[1].id, 1u);
  auto hidden = fake.window_server().find_window(2);
  ASSERT_TRUE(hidden.ok());
  ASSERT_TRUE(hidden->has_value());
  EXPECT_FALSE((*hidden)->on_screen);
  EXPECT_FALSE(fake.window_server().find_window(99)->has_value());
}

TEST_F(FakePlatformTest, GroupsApplicationsByProcess) {
  fake.desktop().executable_paths[100] = "/usr/bin/editor";
  auto apps = fake.workspace().running_applications();
  ASSERT_TRUE(apps.ok());
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[0].pid, 100);
  EXPECT_EQ((*apps)[0].windows, (std::vector<WindowId>{3, 1}));
  EXPECT_EQ((*apps)[0].executable_path, "/usr/bin/editor");
  EXPECT_FALSE(fake.workspace().application_for_pid(0)->has_value());
  EXPECT_FALSE(fake.workspace().application_for_pid(555)->has_value());
}

TEST_F(FakePlatformTest, ActivationFocusesRaisesAndShowsTheWindow) {
  ASSERT_TRUE(fake.workspace().activate_window(2).ok());
  EXPECT_EQ(*fake.window_server().focused_window().value(), 2u);
  EXPECT_EQ(fake.window_server().list_windows()->front().id, 2u);
  EXPECT_EQ(fake.workspace().frontmost_application().value()->pid, 200);

  auto missing = fake.workspace().activate_window(42);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().message, "window 42 not found");
}

TEST_F(FakePlatformTest, WindowMutationChangesTheScriptedWindow) {
  auto& ws = fake.window_server();
  ASSERT_TRUE(ws.set_window_position(1, {5, 6}).ok());
  ASSERT_TRUE(ws.set_window_size(1, {70, 80}).ok());
  EXPECT_EQ(ws.find_window(1).value()->frame, (Rect{5, 6, 70, 80}));
  ASSERT_TRUE(ws.set_minimized(1, true).ok());
  EXPECT_TRUE(ws.find_window(1).value()->minimized);
  EXPECT_EQ(ws.list_windows()->size(), 1u);
  EXPECT_EQ(ws.zoom_support(1), ZoomSupport::unsupported);
  EXPECT_EQ(ws.zoom(1).error().kind, ErrorKind::unsupported);
}

TEST_F(FakePlatformTest, FailuresArePersistentOrOneShot) {
  Error gone{ErrorKind::unavailable, "cannot open X display (unset)", "set DISPLAY to a running X server and retry"};
  fake.fail_once(FakeCall::list_windows, gone);
  auto first = fake.window_server().list_windows();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), gone);
  EXPECT_TRUE(fake.window_server().list_windows().ok());

  fake.fail(FakeCall::capture_window, gone);
  EXPECT_FALSE(fake.capture().capture_window(1).ok());
  EXPECT_FALSE(fake.capture().capture_window(1).ok());
  fake.clear_failures();
  EXPECT_EQ(fake.capture().capture_window(1).error().message, "window 1 not found");
  EXPECT_EQ(fake.call_count(FakeCall::list_windows), 2u);
  EXPECT_EQ(fake.call_count(FakeCall::capture_window), 3u);
}

TEST_F(FakePlatformTest, PostRecordsEventsAndMovesThePointer) {
  std::vector<InputEvent> click{PointerMove{{50, 60}}, ButtonDown{MouseButton::left, {50, 60}, 1},
                                ButtonUp{MouseButton::left, {50, 60}, 1}};
  ASSERT_TRUE(fake.input().post(click).ok());
  EXPECT_EQ(fake.input().pointer_location().value(), (Point{50, 60}));
  std::vector<InputEvent> keys{KeyDown{key::v, Modifier::command}, KeyUp{key::v, Modifier::command}};
  ASSERT_TRUE(fake.input().post_to_window({100, 3}, keys).ok());

  ASSERT_EQ(fake.posted().size(), 2u);
  EXPECT_EQ(fake.posted()[0], (PostedInput{std::nullopt, click}));
  EXPECT_EQ(fake.posted()[1], (PostedInput{WindowTarget{100, 3}, keys}));
}

TEST_F(FakePlatformTest, PostIsAllOrNothing) {
  fake.desktop().unmapped_keys.insert(key::help);
  fake.desktop().untypable_text.insert("\xF0\x9F\x91\x8B");
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
  };
  std::vector<Case> cases{
      {"unmapped key after a modifier", {KeyDown{key::command, Modifier::command}, KeyDown{key::help, {}}}},
      {"untypable character after a typable one", {TypeCharacter{"a"}, TypeCharacter{"\xF0\x9F\x91\x8B"}}},
  };
  for (const auto& c : cases) {
    auto posted = fake.input().post(c.events);
    ASSERT_FALSE(posted.ok()) << c.name;
    EXPECT_EQ(posted.error().kind, ErrorKind::invalid_argument) << c.name;
  }
  EXPECT_TRUE(fake.posted().empty());
  EXPECT_FALSE(fake.input().post_to_window({1, 77}, std::vector<InputEvent>{TypeCharacter{"a"}}).ok());
}

TEST_F(FakePlatformTest, CaptureRegionCropsTheScriptedScreen) {
  auto& screen = fake.desktop().screen;
  screen = RgbaImage{4, 3, {}};
  for (std::uint8_t i = 0; i < 12; ++i) screen.rgba.insert(screen.rgba.end(), {i, i, i, 255});
  auto crop = fake.capture().capture_region({1, 1, 2, 5});
  ASSERT_TRUE(crop.ok());
  EXPECT_EQ(crop->width, 2);
  EXPECT_EQ(crop->height, 2);
  EXPECT_EQ(crop->rgba[0], 5);
  EXPECT_EQ(crop->rgba[4 * 2], 9);
  EXPECT_EQ(fake.capture().capture_region({10, 10, 5, 5}).error().kind, ErrorKind::invalid_argument);
}

TEST_F(FakePlatformTest, PasteboardAndPermissionsAreScripted) {
  PasteboardContents text{{PasteboardItem{{{kPlainTextType, {'h', 'i'}}}}}};
  ASSERT_TRUE(fake.pasteboard().write(text).ok());
  EXPECT_EQ(fake.pasteboard().read().value(), text);
  fake.desktop().permissions.accessibility = {PermissionState::missing, "XTEST extension missing"};
  auto report = fake.permissions().probe(std::chrono::seconds(3));
  EXPECT_EQ(report.accessibility.state, PermissionState::missing);
  EXPECT_EQ(report.screen_recording.state, PermissionState::granted);
}

TEST(WheelRule, PressesPerStartedFortyPixels) {
  struct Case {
    std::int32_t pixels;
    std::int32_t presses;
  };
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{-1, 1}, Case{40, 1}, Case{41, 2}, Case{-80, 2}, Case{4000, 100},
                 Case{INT32_MIN, 100}, Case{INT32_MAX, 100}}) {
    EXPECT_EQ(wheel_presses(c.pixels), c.presses) << c.pixels;
  }
}

TEST(ModifierKeys, LeftAndRightKeysNameTheSameModifier) {
  struct Case {
    KeyCode code;
    bool is_modifier;
    Modifier modifier;
  };
  for (auto c : {Case{key::command, true, Modifier::command}, Case{key::right_command, true, Modifier::command},
                 Case{key::shift, true, Modifier::shift}, Case{key::option, true, Modifier::option},
                 Case{key::control, true, Modifier::control}, Case{key::a, false, Modifier::shift}}) {
    Modifier found = Modifier::shift;
    EXPECT_EQ(modifier_for_key(c.code, found), c.is_modifier) << c.code;
    if (c.is_modifier) {
      EXPECT_EQ(found, c.modifier) << c.code;
    }
  }
  ModifierFlags flags = ModifierFlags{}.with(Modifier::command).with(Modifier::shift);
  EXPECT_EQ(flags.bits(), 0x120000u);
  EXPECT_EQ(flags.without(Modifier::command).bits(), 0x20000u);
}

}  // namespace
}  // namespace kiv::platform
