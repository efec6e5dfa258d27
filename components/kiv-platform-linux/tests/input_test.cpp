#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <thread>

#include "x11.hpp"

#include "desktop_environment.hpp"
#include "kiv/platform/input_sequences.hpp"
#include "kiv/platform/linux_x11/key_symbols.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "xev_log.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using kiv::test::of_type;
using kiv::test::read_xev_log;
using kiv::test::shared_desktop;
using kiv::test::XevEvent;

Point xdotool_pointer(kiv::test::XDesktop& desktop) {
  auto out = desktop.run({"xdotool", "getmouselocation"}).out;
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(x:(-?\d+) y:(-?\d+))"))) return Point{-1, -1};
  return Point{std::stod(m[1]), std::stod(m[2])};
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = desktop.directory() / "xev.log";
    xev = desktop.spawn({"xev", "-geometry", "300x200+100+100", "-name", "KIVXEV"}, log);
    xev_window = desktop.wait_for_window("KIVXEV");
    ASSERT_NE(xev_window, 0u);
    auto found = platform->window_server().find_window(xev_window);
    ASSERT_TRUE(found.ok() && found->has_value());
    frame = (*found)->frame;
  }

  // Waits until xev has printed `count` events of `type`.
  std::vector<XevEvent> events_of(const std::string& type, std::size_t count) {
    std::vector<XevEvent> found;
    kiv::test::eventually([&] {
      found = of_type(read_xev_log(log), type);
      return found.size() >= count;
    }, std::chrono::seconds(30));
    return found;
  }

  // The keysyms of the key presses xev logged, modifiers left out, once
  // `count` of them have arrived (the modifiers' presses are not counted).
  std::vector<unsigned long> typed_characters(std::size_t count) {
    std::vector<unsigned long> typed;
    kiv::test::eventually([&] {
      typed.clear();
      for (const auto& p : of_type(read_xev_log(log), "KeyPress")) {
        if (p.keysym_name != "Shift_L" && p.keysym_name != "Caps_Lock") typed.push_back(p.keysym);
      }
      return typed.size() >= count;
    }, std::chrono::seconds(30));
    return typed;
  }

  void focus_xev() {
    ASSERT_TRUE(platform->workspace().activate_window(xev_window).ok());
    ASSERT_TRUE(kiv::test::eventually([&] {
      auto focused = platform->window_server().focused_window();
      return focused.ok() && *focused == std::optional<WindowId>(xev_window);
    }));
  }

  kiv::test::XDesktop& desktop = shared_desktop();
  std::unique_ptr<Platform> platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  std::filesystem::path log;
  kiv::test::Child xev;
  unsigned long xev_window = 0;
  Rect frame;
};

TEST_F(InputTest, DoubleClickArrivesAsTwoPressesAndThePointerReturns) {
  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "5", "7"}).exit_code, 0);
  auto start = platform->input().pointer_location();
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(*start, xdotool_pointer(desktop));
  Point target{frame.x + 150, frame.y + 100};
  auto click = click_events(target, MouseButton::left, 2, std::chrono::milliseconds(200), *start);
  ASSERT_TRUE(platform->input().post(click).ok());

  auto presses = events_of("ButtonPress", 2);
  ASSERT_EQ(presses.size(), 2u);
  for (const auto& p : presses) {
    EXPECT_FALSE(p.synthetic);
    EXPECT_EQ(p.button, 1);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 100);
  }
  EXPECT_GE(presses[1].time - presses[0].time, 195);
  EXPECT_EQ(xdotool_pointer(desktop), *start);
}

TEST_F(InputTest, ButtonsMapToTheirXButtons) {
  struct Case {
    MouseButton button;
    int x_button;
  };
  std::vector<Case> cases{{MouseButton::left, 1}, {MouseButton::right, 3}, {MouseButton::middle, 2}};
  Point target{frame.x + 20, frame.y + 20};
  for (const auto& c : cases) {
    std::vector<InputEvent> click{ButtonDown{c.button, target, 1}, ButtonUp{c.button, target, 1}};
    ASSERT_TRUE(platform->input().post(click).ok());
  }
  auto presses = events_of("ButtonPress", cases.size());
  ASSERT_EQ(presses.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(presses[i].button, cases[i].x_button);
}

TEST_F(InputTest, PointerLocationFollowsTheWitness) {
  for (auto [x, y] : {std::pair{0, 0}, std::pair{100, 50}, std::pair{1279, 799}}) {
    ASSERT_EQ(desktop.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).exit_code, 0);
    EXPECT_EQ(platform->input().pointer_location().value(), (Point{double(x), double(y)}));
  }
  std::vector<InputEvent> move{PointerMove{{10, 20}}};
  ASSERT_TRUE(platform->input().post(move).ok());
  EXPECT_EQ(xdotool_pointer(desktop), (Point{10, 20}));
}

TEST_F(InputTest, WindowTargetedClicksAreSyntheticAndLeavePointerAndFocusAlone) {
  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "700", "600"}).exit_code, 0);
  auto focus_before = desktop.run({"xdotool", "getwindowfocus"}).out;
  std::vector<InputEvent> clicks;
  for (int i = 1; i <= 3; ++i) {
    clicks.push_back(ButtonDown{MouseButton::left, {50, 50}, i});
    clicks.push_back(ButtonUp{MouseButton::left, {50, 50}, i});
  }
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, clicks).ok());

  auto presses = events_of("ButtonPress", 3);
  ASSERT_EQ(presses.size(), 3u);
  for (const auto& p : presses) {
    EXPECT_TRUE(p.synthetic);
    EXPECT_EQ(p.window, xev_window);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.root_x, int(frame.x) + 50);
  }
  EXPECT_EQ(xdotool_pointer(desktop), (Point{700, 600}));
  EXPECT_EQ(desktop.run({"xdotool", "getwindowfocus"}).out, focus_before);

  auto gone = platform->input().post_to_window({1, 0x7fffff}, clicks);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::not_found);
}

TEST_F(InputTest, PointsBeyondSixteenBitsAreClampedToTheScreenEdge) {
  struct Case {
    Point at;
    Point expected;  // on the 1280x800 screen
  };
  std::vector<Case> cases{{{66036, 100}, {1279, 100}},      {{2147483648.0, 120}, {1279, 120}},
                          {{-70000, 140}, {0, 140}},        {{300, 1e12}, {300, 799}},
                          {{1300.4, -65536.6}, {1279, 0}},  {{640, 400}, {640, 400}}};
  for (const auto& c : cases) {
    std::vector<InputEvent> move{PointerMove{c.at}};
    ASSERT_TRUE(platform->input().post(move).ok());
    EXPECT_EQ(xdotool_pointer(desktop), c.expected) << c.at.x << "," << c.at.y;
  }
  // A click far to the right ends at the edge too, not in the xev window.
  // (A wheel turn on the root window would switch the manager's desktop.)
  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "5", "5"}).exit_code, 0);
  std::vector<InputEvent> far{ButtonDown{MouseButton::left, {66036 + 150, 150}, 1},
                              ButtonUp{MouseButton::left, {66036 + 150, 150}, 1}};
  ASSERT_TRUE(platform->input().post(far).ok());
  EXPECT_EQ(xdotool_pointer(desktop), (Point{1279, 150}));
  std::vector<InputEvent> marker{ButtonDown{MouseButton::middle, {frame.x + 5, frame.y + 5}, 1},
                                 ButtonUp{MouseButton::middle, {frame.x + 5, frame.y + 5}, 1}};
  ASSERT_TRUE(platform->input().post(marker).ok());
  auto presses = events_of("ButtonPress", 1);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].button, 2);  // nothing before the marker reached the window
}

// On a desktop of its own without a window manager: a manager's passive
// button grab may swallow a second press that comes while it still handles
// the first (openbox does on a loaded machine, for xdotool's clicks too).
TEST(InputWithoutManagerTest, ClickMovesOnlyBeforeItsFirstPress) {
  kiv::test::DesktopOptions options;
  options.window_manager = false;
  kiv::test::XDesktop desktop(options);
  auto platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  auto log = desktop.directory() / "xev.log";
  auto xev = desktop.spawn({"xev", "-geometry", "300x200+100+100", "-name", "KIVXEV"}, log);
  auto xev_window = desktop.wait_for_window("KIVXEV");
  ASSERT_NE(xev_window, 0u);
  auto found = platform->window_server().find_window(xev_window);
  ASSERT_TRUE(found.ok() && found->has_value());
  const Rect frame = (*found)->frame;

  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "5", "5"}).exit_code, 0);
  Point target{frame.x + 60, frame.y + 70};
  auto click = click_events(target, MouseButton::left, 2, std::chrono::milliseconds(0), std::nullopt);
  ASSERT_TRUE(platform->input().post(click).ok());
  std::vector<XevEvent> all;
  ASSERT_TRUE(kiv::test::eventually([&] {
    all = read_xev_log(log);
    return of_type(all, "ButtonRelease").size() >= 2;
  }, std::chrono::seconds(30)));
  bool pressed = false;
  for (const auto& e : all) {
    if (e.type == "ButtonPress") pressed = true;
    EXPECT_FALSE(pressed && e.type == "MotionNotify") << "motion at " << e.x << "," << e.y << " after the first press";
  }
  EXPECT_EQ(of_type(all, "ButtonPress").size(), 2u);
}

TEST_F(InputTest, WindowTargetedInputNeedsTheOwnerAndA32BitWindowNumber) {
  std::vector<InputEvent> click{ButtonDown{MouseButton::left, {10, 10}, 1}, ButtonUp{MouseButton::left, {10, 10}, 1}};
  std::vector<InputEvent> text{TypeCharacter{"q"}};
  for (WindowTarget target : {WindowTarget{1, xev_window}, WindowTarget{0, xev_window},
                              WindowTarget{xev.pid(), xev_window + (WindowId{1} << 32)}}) {
    for (const auto* events : {&click, &text}) {
      auto posted = platform->input().post_to_window(target, *events);
      ASSERT_FALSE(posted.ok()) << target.pid << " " << target.window;
      EXPECT_EQ(posted.error().kind, ErrorKind::not_found);
    }
  }
  std::vector<InputEvent> marker{ButtonDown{MouseButton::middle, {10, 10}, 1}, ButtonUp{MouseButton::middle, {10, 10}, 1}};
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, marker).ok());
  auto presses = events_of("ButtonPress", 1);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].button, 2);
  EXPECT_TRUE(of_type(read_xev_log(log), "KeyPress").empty());
}

// A program that reads input through XInput 2 (GTK 3) selects no core
// events of that kind: synthetic ones would reach nobody, so nothing is
// posted. An xev that selects only key or only button events stands for it.
TEST_F(InputTest, NothingIsPostedToAWindowWhoseProgramTakesNoSuchCoreEvents) {
  struct Watched {
    std::string name;
    std::string marker;  // what a post the window takes shows up as
    kiv::test::Child xev;
    unsigned long window = 0;
    std::filesystem::path log() const { return desktop.directory() / (name + ".log"); }
    kiv::test::XDesktop& desktop;
  };
  std::vector<Watched> watched;
  for (auto [name, selects, marker] : {std::tuple{"KIVKEYSONLY", "keyboard", "KeyPress"},
                                       std::tuple{"KIVBUTTONSONLY", "button", "ButtonPress"}}) {
    Watched w{name, marker, {}, 0, desktop};
    w.xev = desktop.spawn({"xev", "-geometry", "200x150+500+100", "-name", name, "-event", selects}, w.log());
    w.window = desktop.wait_for_window(name);
    ASSERT_NE(w.window, 0u) << name;
    watched.push_back(std::move(w));
  }
  const std::string pointer_hint = "use the foreground-preferred input policy";
  const std::string key_hint = "bring the window to the front and send the keys without --target";
  const std::vector<InputEvent> click{ButtonDown{MouseButton::left, {10, 10}, 1}, ButtonUp{MouseButton::left, {10, 10}, 1}};
  const std::vector<InputEvent> wheel{Wheel{{10, 10}, 40, 0}};
  const std::vector<InputEvent> press{KeyDown{key::a, {}}, KeyUp{key::a, {}}};
  const std::vector<InputEvent> text{TypeCharacter{"q"}, TypeCharacter{"\xE2\x82\xAC"}};
  struct Case {
    std::size_t to;
    const std::vector<InputEvent>* events;
    std::string takes_no;  // "pointer" or "key"
  };
  for (const auto& c : {Case{0, &click, "pointer"}, Case{0, &wheel, "pointer"}, Case{1, &press, "key"},
                        Case{1, &text, "key"}}) {
    const auto& w = watched[c.to];
    auto posted = platform->input().post_to_window({w.xev.pid(), w.window}, *c.events);
    ASSERT_FALSE(posted.ok()) << w.name << " " << c.takes_no;
    EXPECT_EQ(posted.error(), (Error{ErrorKind::unsupported,
                                     "window " + std::to_string(w.window) + " takes no core " + c.takes_no +
                                         " events (its program reads input through XInput 2)",
                                     c.takes_no == "key" ? key_hint : pointer_hint}));
  }
  // What each one does take still arrives, and is all it saw.
  ASSERT_TRUE(platform->input().post_to_window({watched[0].xev.pid(), watched[0].window}, press).ok());
  ASSERT_TRUE(platform->input().post_to_window({watched[1].xev.pid(), watched[1].window}, click).ok());
  for (const auto& w : watched) {
    std::vector<XevEvent> seen;
    ASSERT_TRUE(kiv::test::eventually([&] {
      seen = read_xev_log(w.log());
      return !of_type(seen, w.marker).empty();
    }, std::chrono::seconds(30))) << w.name;
    EXPECT_EQ(of_type(seen, "KeyPress").size() + of_type(seen, "ButtonPress").size(), 1u) << w.name;
  }
}

TEST_F(InputTest, WheelPressesFollowTheScrollRule) {
  struct Case {
    std::int32_t vertical, horizontal;
    std::vector<int> buttons;
  };
  std::vector<Case> cases{
      {80, 0, {4, 4}},  // up: two started 40-pixel steps
      {-1, 0, {5}},     // down
      {0, 41, {6, 6}},  // left
      {0, -40, {7}},    // right
      {0, 0, {}},       // nothing
      {3, -3, {4, 7}},  // vertical first
  };
  Point target{frame.x + 30, frame.y + 30};
  std::vector<int> expected;
  for (const auto& c : cases) {
    std::vector<InputEvent> wheel{Wheel{target, c.vertical, c.horizontal}};
    ASSERT_TRUE(platform->input().post(wheel).ok());
    expected.insert(expected.end(), c.buttons.begin(), c.buttons.end());
  }
  auto presses = events_of("ButtonPress", expected.size());
  std::vector<int> seen;
  for (const auto& p : presses) seen.push_back(p.button);
  EXPECT_EQ(seen, expected);

  std::vector<InputEvent> window_wheel{Wheel{{40, 40}, -40, 0}};
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, window_wheel).ok());
  auto all = events_of("ButtonPress", expected.size() + 1);
  ASSERT_EQ(all.size(), expected.size() + 1);
  EXPECT_TRUE(all.back().synthetic);
  EXPECT_EQ(all.back().button, 5);
  EXPECT_EQ(all.back().x, 40);
}

TEST_F(InputTest, HotKeyPressesModifiersFirstAndReleasesThemLast) {
  focus_xev();
  ModifierFlags cmd = Modifier::command;
  ModifierFlags cmd_shift = cmd.with(Modifier::shift);
  std::vector<InputEvent> hotkey{KeyDown{key::command, cmd}, KeyDown{key::shift, cmd_shift},
                                 KeyDown{key::a, cmd_shift},  KeyUp{key::a, cmd_shift},
                                 KeyUp{key::shift, cmd},      KeyUp{key::command, {}}};
  ASSERT_TRUE(platform->input().post(hotkey).ok());
  auto presses = events_of("KeyPress", 3);
  auto releases = events_of("KeyRelease", 3);
  ASSERT_EQ(presses.size(), 3u);
  ASSERT_EQ(releases.size(), 3u);
  EXPECT_EQ(presses[0].keysym_name, "Super_L");
  EXPECT_EQ(presses[1].keysym_name, "Shift_L");
  EXPECT_EQ(presses[2].keysym, 0x41u);  // 'A': Shift is down
  EXPECT_EQ(releases[0].keysym, 0x41u);
  EXPECT_EQ(releases[1].keysym_name, "Shift_L");
  EXPECT_EQ(releases[2].keysym_name, "Super_L");
  // The state grows with each modifier and shrinks as they come up.
  EXPECT_EQ(presses[0].state, 0u);
  EXPECT_NE(presses[1].state, 0u);
  EXPECT_GT(presses[2].state, presses[1].state);
  EXPECT_EQ(releases[2].state & 0x1u, 0u);
  for (const auto& e : presses) EXPECT_FALSE(e.synthetic);
}

TEST_F(InputTest, KeysWithoutAnXKeyPostNothing) {
  focus_xev();
  std::vector<InputEvent> keys{KeyDown{key::command, Modifier::command}, KeyDown{key::function, Modifier::command}};
  auto posted = platform->input().post(keys);
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().kind, ErrorKind::invalid_argument);
  std::vector<InputEvent> marker{KeyDown{key::z, {}}, KeyUp{key::z, {}}};
  ASSERT_TRUE(platform->input().post(marker).ok());
  auto presses = events_of("KeyPress", 1);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].keysym_name, "z");  // the command key never went down
}

TEST_F(InputTest, UnicodeTextIsTypedThroughBorrowedKeysAndTheLayoutIsRestored) {
  focus_xev();
  auto layout_before = desktop.run({"xmodmap", "-pke"}).out;
  std::vector<InputEvent> text;
  for (const char* c : {"G", "r", "\xC3\xBC", "\xC3\x9F", "e", " ", "\xF0\x9F\x91\x8B", " ", "e\xCC\x81"}) {
    text.push_back(TypeCharacter{c});
  }
  ASSERT_TRUE(platform->input().post(text).ok());
  std::vector<unsigned long> expected{'G', 'r', 0xfc, 0xdf, 'e', ' ', 0x101f44b, ' ', 'e', 0x1000301};
  EXPECT_EQ(typed_characters(expected.size()), expected);
  platform.reset();  // borrowed keys are given back at the latest when the platform goes
  EXPECT_EQ(desktop.run({"xmodmap", "-pke"}).out, layout_before);
}

TEST_F(InputTest, TypingFollowsALayoutChangedSinceTheLastBatch) {
  focus_xev();
  std::vector<InputEvent> first{TypeCharacter{"y"}};
  ASSERT_TRUE(platform->input().post(first).ok());
  ASSERT_EQ(desktop.run({"setxkbmap", "de"}).exit_code, 0);
  std::vector<InputEvent> text{TypeCharacter{"y"}, TypeCharacter{"z"}, TypeCharacter{"@"}, TypeCharacter{"\xC3\xB6"}};
  ASSERT_TRUE(platform->input().post(text).ok());
  EXPECT_EQ(typed_characters(5), (std::vector<unsigned long>{'y', 'y', 'z', '@', 0xf6}));
  ASSERT_EQ(desktop.run({"setxkbmap", "us"}).exit_code, 0);
}

TEST_F(InputTest, WindowTargetedTypingIsSyntheticAndLeavesFocusAlone) {
  auto other = desktop.spawn({"xmessage", "-title", "KIV other", "other"});
  auto other_window = desktop.wait_for_window("KIV other");
  ASSERT_TRUE(platform->workspace().activate_window(other_window).ok());
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto focused = platform->window_server().focused_window();
    return focused.ok() && *focused == std::optional<WindowId>(other_window);
  }));
  std::vector<InputEvent> text{TypeCharacter{"a"}, TypeCharacter{"B"}, TypeCharacter{"\xE2\x82\xAC"}};
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, text).ok());
  auto presses = events_of("KeyPress", 3);
  ASSERT_EQ(presses.size(), 3u);
  std::vector<unsigned long> typed;
  for (const auto& p : presses) {
    EXPECT_TRUE(p.synthetic);
    typed.push_back(p.keysym);
  }
  EXPECT_EQ(typed, (std::vector<unsigned long>{'a', 'B', 0x10020ac}));  // U+20AC through a borrowed key
  EXPECT_EQ(platform->window_server().focused_window().value(), std::optional<WindowId>(other_window));
}

// Threads of one process that share the platform type in turn: what one
// posts while it holds the keyboard comes out together, whatever the others
// post meanwhile.
TEST_F(InputTest, ThreadsHoldingTheKeyboardTypeInTurn) {
  focus_xev();
  const std::string letters = "abcd";
  std::vector<std::thread> typists;
  for (char letter : letters) {
    typists.emplace_back([&, letter] {
      ASSERT_TRUE(platform->input().hold_keyboard().ok());
      for (int run = 0; run < 3; ++run) {
        std::vector<InputEvent> some;
        for (int i = 0; i < 4; ++i) some.push_back(TypeCharacter{std::string(1, letter)});
        some.push_back(Pause{std::chrono::milliseconds(20)});  // the others come to their post meanwhile
        EXPECT_TRUE(platform->input().post(some).ok());
      }
      EXPECT_EQ(platform->input().typed_in_hold(), 12u);
      platform->input().release_keyboard();
    });
  }
  for (auto& typist : typists) typist.join();
  std::string typed;
  for (const auto& press : events_of("KeyPress", 48)) typed += static_cast<char>(press.keysym);
  ASSERT_EQ(typed.size(), 48u);
  for (std::size_t i = 0; i < typed.size(); i += 12) {
    EXPECT_EQ(typed.substr(i, 12), std::string(12, typed[i])) << typed;
  }
}

std::vector<InputEvent> characters(const std::vector<const char*>& texts) {
  std::vector<InputEvent> out;
  for (const char* text : texts) out.push_back(TypeCharacter{text});
  return out;
}

// Sets the keyboard's locked group or modifiers through XKB, as a user's
// layout switch or Caps Lock does, and reads them back.
class XkbLocks {
 public:
  explicit XkbLocks(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XkbLocks() {
    if (display_) XCloseDisplay(display_);
  }
  void lock_group(unsigned int group) {
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
  }
  void lock_modifiers(unsigned int mask, unsigned int values) {
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, values);
    XSync(display_, False);
  }
  XkbStateRec state() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state;
  }

 private:
  Display* display_;
};

TEST_F(InputTest, TypingUsesTheLockedGroupOfATwoGroupLayout) {
  ASSERT_EQ(desktop.run({"setxkbmap", "-layout", "us,de"}).exit_code, 0);
  XkbLocks locks(desktop.display());
  locks.lock_group(1);
  ASSERT_TRUE(kiv::test::eventually([&] { return locks.state().locked_group == 1; }));
  focus_xev();
  ASSERT_TRUE(platform->input().post(characters({"y", "z", "@", "a"})).ok());
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, characters({"y", "z", "@", "a"})).ok());
  platform->input().settle_keyboard();
  const auto typed = typed_characters(8);
  locks.lock_group(0);
  ASSERT_EQ(desktop.run({"setxkbmap", "us"}).exit_code, 0);
  EXPECT_EQ(typed,
            (std::vector<unsigned long>{'y', 'z', '@', 'a', 'y', 'z', '@', 'a'}));
}

TEST_F(InputTest, TypingWithCapsLockOnKeepsTheTextAndTheLock) {
  XkbLocks locks(desktop.display());
  locks.lock_modifiers(LockMask, LockMask);
  ASSERT_TRUE(kiv::test::eventually([&] { return (locks.state().locked_mods & LockMask) != 0; }));
  focus_xev();
  // Letters go with their other case on a key that counts the lock;
  // characters without case share keys.
  ASSERT_TRUE(platform->input()
                  .post(characters({"a", "B", "1", "@", "\xC3\xBC", "\xC3\x9C", "\xD1\x8F", "\xD0\xAF", "\xE4\xB8\xAD",
                                    "\xE2\x82\xAC", "\xF0\x9F\x91\x8B"}))
                  .ok());
  platform->input().settle_keyboard();
  const auto typed = typed_characters(11);
  const bool still_locked = (locks.state().locked_mods & LockMask) != 0;
  locks.lock_modifiers(LockMask, 0);
  EXPECT_TRUE(still_locked);
  EXPECT_EQ(typed,
            (std::vector<unsigned long>{'a', 'B', '1', '@', 0xfc, 0xdc, *keysym_for_code_point(U'\u044F'),
                                        *keysym_for_code_point(U'\u042F'), *keysym_for_code_point(U'\u4E2D'),
                                        *keysym_for_code_point(U'\u20AC'), *keysym_for_code_point(U'\U0001F44B')}));
}

// Keys go nowhere while no window has the focus: with none (X drops them),
// or with the focus following a pointer over no window (as while a window
// manager starts over). Keys and text are refused, saying so, instead of
// answered as delivered. (A window manager would give the focus to a
// window of its own.)
TEST(InputWithoutFocus, KeysWithNoWindowFocusedAreRefused) {
  kiv::test::XDesktop bare({false, {}});
  auto platform = make_x11_platform({bare.display(), std::chrono::seconds(5)});
  Display* other = XOpenDisplay(bare.display().c_str());
  ASSERT_NE(other, nullptr);
  for (::Window focus : {static_cast<::Window>(None), static_cast<::Window>(PointerRoot)}) {
    XSetInputFocus(other, focus, RevertToNone, CurrentTime);
    XSync(other, False);
    const std::vector<std::vector<InputEvent>> batches{characters({"a", "b"}),
                                                       {KeyDown{key::a, {}}, KeyUp{key::a, {}}}};
    for (const auto& batch : batches) {
      auto posted = platform->input().post(batch);
      ASSERT_FALSE(posted.ok()) << "focus " << focus;
      EXPECT_EQ(posted.error().message,
                "no window has the keyboard focus on X display " + bare.display() + ": X drops every key");
      EXPECT_FALSE(posted.error().recovery_hint.empty());
    }
  }
  XCloseDisplay(other);
}

// Stops this process for `seconds` (a child stops and continues it), as
// Ctrl-Z and fg would.
void stop_this_process_for(std::time_t seconds, long nanoseconds) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::kill(parent, SIGSTOP);
    const timespec stop{seconds, nanoseconds};
    ::nanosleep(&stop, nullptr);
    ::kill(parent, SIGCONT);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Only time in which the process was stopped ends typing in a hold: after
// a continuation that followed no stop, characters far apart are typed on;
// after a stop of 10 s or more, typing ends saying so, and the count is
// what the window got.
TEST_F(InputTest, OnlyALongStopEndsTypingInAHold) {
  focus_xev();
  ASSERT_TRUE(platform->input().hold_keyboard().ok());
  ASSERT_TRUE(platform->input().post(characters({"a", "b"})).ok());
  ASSERT_EQ(::raise(SIGCONT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10500));
  auto typed_on = platform->input().post(characters({"c", "d"}));
  EXPECT_TRUE(typed_on.ok()) << typed_on.error().message;

  stop_this_process_for(10, 500'000'000);
  auto after_stop = platform->input().post(characters({"e", "f"}));
  ASSERT_FALSE(after_stop.ok());
  EXPECT_EQ(after_stop.error().message.find("this process lost the keyboard's turn on X display "), 0u)
      << after_stop.error().message;
  EXPECT_NE(after_stop.error().message.find(" while it was stopped for "), std::string::npos);
  EXPECT_EQ(after_stop.error().recovery_hint, "type the rest again");
  EXPECT_EQ(platform->input().typed_in_hold(), 4u);
  platform->input().release_keyboard();
  ASSERT_TRUE(platform->input().post(characters({"z"})).ok());  // a new hold types again
  EXPECT_EQ(typed_characters(5), (std::vector<unsigned long>{'a', 'b', 'c', 'd', 'z'}));
}

TEST_F(InputTest, BorrowedKeysAreGivenBackWhenTypingSettles) {
  focus_xev();
  auto layout_before = desktop.run({"xmodmap", "-pke"}).out;
  ASSERT_TRUE(platform->input().post(characters({"\xCE\xA9", "\xD1\x8F"})).ok());
  platform->input().settle_keyboard();
  EXPECT_EQ(desktop.run({"xmodmap", "-pke"}).out, layout_before);  // the platform is still there
  EXPECT_EQ(typed_characters(2), (std::vector<unsigned long>{*keysym_for_code_point(U'\u03A9'),
                                                              *keysym_for_code_point(U'\u044F')}));
}

// A code point below U+10000 as UTF-8.
std::string utf8_of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// The keycodes the root window records as borrowed (keycode, pid, process space).
std::size_t borrowed_records(kiv::test::XDesktop& desktop) {
  auto out = desktop.run({"xprop", "-root", "_KIV_BORROWED_KEYCODES"}).out;
  auto equals = out.find('=');
  if (equals == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count(out.begin() + static_cast<long>(equals), out.end(), ',') + 1) / 3;
}

TEST_F(InputTest, TwoCharactersShareABorrowedKeycode) {
  focus_xev();
  auto layout_before = desktop.run({"xmodmap", "-pke"}).out;
  // Four characters on no key of the layout: two keycodes, each with two.
  auto text = characters({"x", "\xCE\xA9", "\xE4\xB8\xAD", "\xE2\x82\xAC", "\xD1\x8F"});
  ASSERT_TRUE(platform->input().post(text).ok());
  EXPECT_EQ(borrowed_records(desktop), 2u);
  ASSERT_TRUE(platform->input().post_to_window({xev.pid(), xev_window}, text).ok());
  EXPECT_EQ(borrowed_records(desktop), 2u);
  platform->input().settle_keyboard();
  EXPECT_EQ(borrowed_records(desktop), 0u);
  EXPECT_EQ(desktop.run({"xmodmap", "-pke"}).out, layout_before);
  const std::vector<unsigned long> once{'x', *keysym_for_code_point(U'\u03A9'), *keysym_for_code_point(U'\u4E2D'),
                                        *keysym_for_code_point(U'\u20AC'), *keysym_for_code_point(U'\u044F')};
  std::vector<unsigned long> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(typed_characters(twice.size()), twice);
}

TEST_F(InputTest, MoreMissingCharactersThanBorrowableKeysTypeExactly) {
  focus_xev();
  auto layout_before = desktop.run({"xmodmap", "-pke"}).out;
  // 36 characters on no key of the layout, three times over, 8 ms apart:
  // more than one process may hold, so keycodes are rebound while typing.
  std::vector<char32_t> distinct;
  for (char32_t c = U'\u03B1'; c <= U'\u03C9'; ++c) distinct.push_back(c);
  for (char32_t c = U'\u4E00'; distinct.size() < 36; ++c) distinct.push_back(c);
  std::vector<InputEvent> text{TypeCharacter{"x"}};
  std::vector<unsigned long> expected{'x'};
  for (int round = 0; round < 3; ++round) {
    for (char32_t c : distinct) {
      text.push_back(Pause{std::chrono::milliseconds(8)});
      text.push_back(TypeCharacter{utf8_of(c)});
      expected.push_back(*keysym_for_code_point(c));
    }
  }
  ASSERT_TRUE(platform->input().post(text).ok());
  platform->input().settle_keyboard();
  EXPECT_EQ(borrowed_records(desktop), 0u);
  EXPECT_EQ(desktop.run({"xmodmap", "-pke"}).out, layout_before);
  EXPECT_EQ(typed_characters(expected.size()), expected);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
