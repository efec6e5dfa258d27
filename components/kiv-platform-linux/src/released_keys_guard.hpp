#pragma once
// Modifier keys that others hold are let go while kiv types, and pressed
// again afterwards. The record of what must be pressed again is kept by a
// holder process (clipboard_holder.hpp), so that a typist that is killed
// midway still leaves the keyboard as it found it.

#include <set>
#include <span>
#include <string>

#include "keyboard_map.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::platform::linux_x11 {

// The typist's side: starts the guard on the first keys let go, and tells
// it what was let go and when it was pressed again. Without a guard (it
// could not start) the typist still presses the keys again itself.
class ReleasedKeysGuard final : public ReleasedKeysRecord {
 public:
  ReleasedKeysGuard(std::string executable, std::string display_name)
      : executable_(std::move(executable)), display_name_(std::move(display_name)) {}

  void released(std::span<const unsigned int> keycodes) override;
  void restored() override;

 private:
  void send(const std::string& line);

  std::string executable_;
  std::string display_name_;
  kiv::base::UniqueFd line_;
  bool unavailable_ = false;  // the guard could not start: not tried again
};

// Presses the keys again that are not down now, in turn with the display's
// typists (at most a minute's wait, then regardless).
void press_again(XConnection& x, const std::set<unsigned int>& keycodes);

}  // namespace kiv::platform::linux_x11
