#include "released_keys_guard.hpp"

#include <chrono>

#include "holder_process.hpp"
#include "keyboard_turns.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr auto kGuardStart = std::chrono::seconds(10);
// How long the guard waits for the typists ahead before it presses anyway.
constexpr auto kLongestTurnWait = std::chrono::seconds(60);

}  // namespace

void ReleasedKeysGuard::send(const std::string& line) {
  if (!line_.valid()) return;
  if (!write_to_holder(line_.get(), std::vector<std::uint8_t>(line.begin(), line.end()))) line_.reset();
}

void ReleasedKeysGuard::released(std::span<const unsigned int> keycodes) {
  if (!line_.valid() && !unavailable_) {
    auto started = start_released_keys_guard(executable_, display_name_, kGuardStart);
    if (started.ok()) {
      line_ = std::move(*started);
    } else {
      unavailable_ = true;
    }
  }
  std::string line = "released";
  for (unsigned int keycode : keycodes) line += " " + std::to_string(keycode);
  send(line + "\n");
}

void ReleasedKeysGuard::restored() { send("restored\n"); }

void press_again(XConnection& x, const std::set<unsigned int>& keycodes) {
  Display* d = x.display();
  KeyboardTurns turns(x);
  // In turn, so that no other typist's text is typed with them held.
  const auto deadline = std::chrono::steady_clock::now() + kLongestTurnWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto taken = turns.take(std::chrono::seconds(1));
    if (!taken.ok() || *taken) break;
  }
  char down[32] = {};
  XQueryKeymap(d, down);
  for (unsigned int keycode : keycodes) {
    const bool is_down = keycode < 256 && ((down[keycode / 8] >> (keycode % 8)) & 1);
    if (keycode >= 8 && keycode < 256 && !is_down) XTestFakeKeyEvent(d, keycode, True, CurrentTime);
  }
  XSync(d, False);
  turns.release();
}

}  // namespace kiv::platform::linux_x11
