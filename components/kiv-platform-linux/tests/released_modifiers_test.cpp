// Modifier keys another client holds down are let go while kiv types and
// pressed again afterwards, in the typist's turn: a typist stopped while it
// records them, whose turn another typist took meanwhile, touches none of
// them once continued and leaves its record holding nothing to press.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "keyboard_map.hpp"
#include "kiv/platform/input.hpp"
#include "other_client.hpp"
#include "process_stops.hpp"
#include "stop_for_a_while.hpp"
#include "x11.hpp"
#include "x_desktop.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

bool is_down(Display* display, unsigned int keycode) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// What the typist told its record, with `recording` run as it records.
class Record final : public ReleasedKeysRecord {
 public:
  void released(std::span<const unsigned int> keycodes) override {
    told.push_back("released " + std::to_string(keycodes.size()));
    if (recording) recording();
  }
  void restored() override { told.push_back("restored"); }

  std::function<void()> recording;
  std::vector<std::string> told;
};

TEST(ReleasedModifiersTest, ATypistStoppedWhileItRecordsThemTouchesNoneOnceAnotherTookItsTurn) {
  watch_stops();
  kiv::test::XDesktop desktop{kiv::test::DesktopOptions{false, {}, -1}};
  auto x = XConnection::open(desktop.display(), 10s);
  ASSERT_TRUE(x.ok()) << x.error().message;
  OtherClient user(desktop.display()), next(desktop.display());
  Display* witness = user.display();
  const unsigned int shift = XKeysymToKeycode(witness, XK_Shift_L);
  XTestFakeKeyEvent(witness, shift, True, CurrentTime);
  XSync(witness, False);
  ASSERT_TRUE(is_down(witness, shift));

  Record record;
  // The typist that was next in line takes the turn over from the stopped one.
  record.recording = [&] {
    next.take_over();
    stop_for_a_while();
  };
  {
    KeyboardMap keys(**x, &record);
    auto begun = keys.begin_batch();
    EXPECT_FALSE(begun.ok()) << "went on in the other typist's turn";
    if (!begun.ok()) {
      EXPECT_NE(begun.error().message.find(std::string(kKeyboardTurnLost) + " on X display " + desktop.display() +
                                           " while it was stopped"),
                std::string::npos)
          << begun.error().message;
    }
    EXPECT_TRUE(is_down(witness, shift)) << "let go in the other typist's turn";
  }
  EXPECT_TRUE(is_down(witness, shift));
  // Nothing is left for the record to press again once the typist ends.
  EXPECT_EQ(record.told, (std::vector<std::string>{"released 1", "restored"}));
  XTestFakeKeyEvent(witness, shift, False, CurrentTime);
  XSync(witness, False);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
