#pragma once
// Another X client at the display's keyboard lock, as a kiv process of
// another build would be.

#include <string>
#include <vector>

#include "keyboard_turns.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

// Another client as kiv processes of another build would be: its own
// connection, a window of it in the line or owning the lock.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                            nullptr);
  }
  ~OtherClient() { end(); }
  void hold() {
    XSetSelectionOwner(display_, XInternAtom(display_, kKeyboardLockSelection, False), window_, CurrentTime);
    XSync(display_, False);
  }
  // Takes the lock as the first in line takes it over from one stopped:
  // as of a server time later than any earlier set.
  void take_over() {
    const unsigned long before = now();
    unsigned long later = now();
    while (later == before) later = now();
    XSetSelectionOwner(display_, XInternAtom(display_, kKeyboardLockSelection, False), window_, later);
    XSync(display_, False);
  }
  // Waits until the server's clock has moved on.
  void tick() {
    const unsigned long before = now();
    while (now() == before) {
    }
  }
  void queue(unsigned long line) {
    const ::Window entry = XCreateWindow(display_, line, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XChangeProperty(display_, entry, XInternAtom(display_, kKeyboardWaiterProperty, False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&window_), 1);
    XSync(display_, False);
  }
  // The entries of `line`, first come first.
  std::vector<::Window> entries(unsigned long line) {
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> out;
    if (XQueryTree(display_, line, &root, &parent, &children, &count)) out.assign(children, children + count);
    if (children) XFree(children);
    return out;
  }
  Display* display() const { return display_; }
  unsigned long window() const { return window_; }
  // As a process that is killed: the server lets its window go.
  void end() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  // The server's time: that of the notice of a zero-length append.
  unsigned long now() {
    const ::Atom property = XInternAtom(display_, "KIV_TEST_TIME", False);
    XSelectInput(display_, window_, PropertyChangeMask);
    XChangeProperty(display_, window_, property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  Display* display_;
  unsigned long window_ = 0;
};

}  // namespace kiv::platform::linux_x11
