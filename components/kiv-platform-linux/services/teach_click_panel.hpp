#pragma once
// The small panel that asks the person to get ready before a click is
// taught: a prompt of at most two lines and a "Ready" button. It floats
// above other windows without taking the keyboard focus.

#include <string>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

class ReadyPanel {
 public:
  enum class Answer { none, ready, closed };

  // Maps the panel centred on the main monitor.
  ReadyPanel(XConnection& x, std::string prompt);
  ~ReadyPanel();
  ReadyPanel(const ReadyPanel&) = delete;
  ReadyPanel& operator=(const ReadyPanel&) = delete;

  // Handles one event of the panel's connection: draws on exposure, and
  // answers `ready` for a first-button press on Ready, `closed` when the
  // window manager asks the panel to close.
  Answer handle(const XEvent& event);

 private:
  XConnection& x_;
  std::string prompt_;
  ::Window window_;
};

}  // namespace kiv::platform::linux_x11
