#pragma once
// One Xlib connection: opened with a bounded wait, errors recorded instead
// of exiting, a lost server marking the connection dead instead of ending
// the process. Only this component's sources include X headers.

#include "x11.hpp"
#include "x_server_refusal.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/error.hpp"

namespace kiv::platform::linux_x11 {

// The extensions a call needs, all asked of the server as the connection
// opens (one round trip each).
class Extensions {
 public:
  explicit Extensions(Display* display) : display_(display) {}
  void ask_all() const;
  bool xtest() const;
  bool randr() const;
  bool xfixes() const;
  bool xres() const;
  bool composite() const;  // version 0.2 or later
  bool shm() const;

 private:
  template <typename Query>
  bool once(std::optional<bool>& known, Query query) const {
    if (!known) known = query(display_);
    return *known;
  }

  Display* display_;
  mutable std::optional<bool> xtest_, randr_, xfixes_, xres_, composite_, shm_;
};

class XConnection;

// Runs a job on another thread (a new one when none is given).
using Launcher = std::function<void(std::function<void()>)>;

// A connection being opened on a thread of its own: Xlib's connection
// set-up cannot be given a deadline, so waiting for it can.
class PendingConnection {
 public:
  PendingConnection(PendingConnection&&) noexcept = default;
  PendingConnection& operator=(PendingConnection&&) noexcept = default;
  // An open still under way is left to finish on its own; its thread
  // closes what it made.
  ~PendingConnection();

  // The connection, once made by `deadline`. A server that does not answer
  // by then fails it with "X display {name} did not answer within {limit}
  // ms" (the open is left behind: `abandoned()`).
  Result<std::unique_ptr<XConnection>> wait_until(std::chrono::steady_clock::time_point deadline,
                                                  std::chrono::milliseconds limit);
  bool abandoned() const;

 private:
  friend class XConnection;
  struct Opening;
  PendingConnection(std::shared_ptr<Opening> opening, std::optional<Error> failed);
  std::shared_ptr<Opening> opening_;
  std::optional<Error> failed_;  // known before any thread ran
};

class XConnection {
 public:
  // `display_name` none: $DISPLAY. Fails with "cannot open X display {name}"
  // (or "(unset)") and the hint "set DISPLAY to a running X server and retry".
  static Result<std::unique_ptr<XConnection>> open(const std::optional<std::string>& display_name,
                                                   std::chrono::milliseconds timeout);
  // Starts opening on `launch`'s thread; the caller waits when it needs the connection.
  static PendingConnection start_open(const std::optional<std::string>& display_name, const Launcher& launch = {});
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
  // Whether the connection was closed because memory ran out on this side.
  bool closed_for_memory();
  // Whether the connection still stands, seen without a round trip: no
  // error on it, and the server has not closed its end. A server that
  // stopped answering is caught by the limit of the call that follows.
  bool still_connected();

  ::Atom atom(const char* name);
  // Interns those of `names` not known yet, all in one round trip.
  void intern(std::initializer_list<const char*> names);

 private:
  XConnection(Display* display, std::string name);
  void set_up();
  static void on_io_error_exit(Display* display, void* self);

  Display* display_;
  std::string name_;
  ::Window root_ = 0;
  int screen_ = 0;
  Extensions extensions_{display_};
  std::map<std::string, ::Atom> atoms_;
  std::atomic<bool> io_failed_{false};
};

int record_x_error(Display* display, XErrorEvent* event);

// XInitThreads and the process-wide error handlers, once.
void install_handlers_once();

// For a second copy of this code in one process (a loaded module), instead
// of the above: once, puts its error handler in front of the one installed
// already, which still records the errors raised outside this copy's traps.
// When the X library it calls is its own (the program links one in), it
// installs both handlers there as above.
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

// "cannot open X display {name}" / "set DISPLAY to a running X server and
// retry"; with the authority file XAUTHORITY names when it cannot be read;
// `refused`: why the server that answered turned the connection away.
Error display_unavailable(const std::optional<std::string>& display_name,
                          ServerRefusal refused = ServerRefusal::none);

// The server stopped answering (stopped, hung, or grabbed by another client)
// within `limit`: "X display {name} did not answer within {limit} ms".
Error did_not_answer(const std::string& display_name, std::chrono::milliseconds limit);

// The connection broke during a call: "lost the connection to X display {name}".
Error connection_lost(const std::string& display_name);
// The connection closed because this process ran out of memory.
Error connection_out_of_memory(const std::string& display_name);

}  // namespace kiv::platform::linux_x11
