#pragma once
// One Xlib connection: opened with a bounded wait, errors recorded instead
// of exiting, a lost server marking the connection dead instead of ending
// the process. Only this component's sources include X headers.

#include "x11.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/error.hpp"

namespace kiv::platform::linux_x11 {

struct Extensions {
  bool xtest = false;
  bool randr = false;
  bool xfixes = false;
  bool xres = false;
  bool composite = false;
  bool shm = false;
};

class XConnection {
 public:
  // `display_name` none: $DISPLAY. Fails with "cannot open X display {name}"
  // (or "(unset)") and the hint "set DISPLAY to a running X server and retry".
  static Result<std::unique_ptr<XConnection>> open(const std::optional<std::string>& display_name,
                                                   std::chrono::milliseconds timeout);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  Display* display() const { return display_; }
  ::Window root() const { return root_; }
  int screen() const { return screen_; }
  const std::string& name() const { return name_; }
  const Extensions& extensions() const { return extensions_; }

  // False once the connection to the server is lost; drop it and reopen.
  bool alive() const { return !io_failed_.load(); }
  // For calls made through the connection's XCB side, which Xlib does not
  // see fail: the connection broke under one.
  void mark_lost() { io_failed_.store(true); }
  // A round trip that gives up after `timeout`.
  Status ping(std::chrono::milliseconds timeout);

  ::Atom atom(const char* name);

 private:
  XConnection(Display* display, std::string name);
  static void on_io_error_exit(Display* display, void* self);

  Display* display_;
  std::string name_;
  ::Window root_ = 0;
  int screen_ = 0;
  Extensions extensions_;
  std::map<std::string, ::Atom> atoms_;
  std::atomic<bool> io_failed_{false};
};

int record_x_error(Display* display, XErrorEvent* event);

// XInitThreads and the process-wide error handlers, once.
void install_handlers_once();

// For a second copy of this code in one process (a loaded module), instead
// of the above: once, puts its error handler in front of the one installed
// already, which still records the errors raised outside this copy's traps.
void join_installed_handlers();

// Records X errors raised on this thread while it lives (nested traps see
// only their own). Call `sync` to collect errors of requests sent so far.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Flushes and waits for the server; true when no error was recorded.
  bool sync();
  bool failed() const { return error_code_ != 0; }
  int error_code() const { return error_code_; }
  int request_code() const { return request_code_; }
  std::string describe() const;

 private:
  friend int record_x_error(Display*, XErrorEvent*);
  Display* display_;
  ErrorTrap* outer_;
  int error_code_ = 0;
  int request_code_ = 0;
};

// "cannot open X display {name}" / "set DISPLAY to a running X server and retry".
Error display_unavailable(const std::optional<std::string>& display_name);

// The server stopped answering (stopped, hung, or grabbed by another client)
// within `limit`: "X display {name} did not answer within {limit} ms".
Error did_not_answer(const std::string& display_name, std::chrono::milliseconds limit);

// The connection broke during a call: "lost the connection to X display {name}".
Error connection_lost(const std::string& display_name);

}  // namespace kiv::platform::linux_x11
