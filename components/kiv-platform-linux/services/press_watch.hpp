#pragma once
// Observing mouse-button presses anywhere on the desktop through XInput 2
// raw events: nothing is grabbed, so every press still reaches the window
// under the pointer.

#include <array>
#include <memory>
#include <optional>

#include "kiv/platform/click_watch.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

class RawPressWatch {
 public:
  // Selects raw presses on the root window of `x`; fails `unsupported`
  // without XInput 2. Presses are queued on `x` from then on.
  static Result<std::unique_ptr<RawPressWatch>> start(XConnection& x);

  // The press `event` reports, at the pointer position read now, in global
  // coordinates; none for other events and for wheel buttons 4 to 7.
  std::optional<ObservedPress> press_of(XEvent& event);

 private:
  RawPressWatch(XConnection& x, int opcode) : x_(x), opcode_(opcode) {}

  XConnection& x_;
  int opcode_;
  std::array<unsigned char, 256> mapping_{};  // physical button - 1 -> logical button
  int mapped_ = 0;
};

}  // namespace kiv::platform::linux_x11
