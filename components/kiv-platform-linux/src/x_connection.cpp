#include "x_connection.hpp"

#include "x11.hpp"

#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "display_name.hpp"
#include "x_display_closing.hpp"

namespace kiv::platform::linux_x11 {

namespace {

thread_local ErrorTrap* current_trap = nullptr;

// The handler that was installed before ours when this code joined another
// copy of itself in the process; errors outside our traps are its to record.
XErrorHandler outer_handler = nullptr;

std::once_flag handlers_once;

// Set on a thread while it opens a connection: Xlib has no exit handler of
// ours for that display yet, and its default one would end the process.
thread_local std::function<void()>* opening_lost = nullptr;

int ignore_io_error(Display*) {
  if (opening_lost) {
    // Say so to the waiting caller, then never return into Xlib's exit
    // handler: this thread and its half-made display are abandoned.
    (*opening_lost)();
    for (;;) ::pause();
  }
  return 0;
}

}  // namespace

void install_handlers_once() {
  std::call_once(handlers_once, [] {
    XInitThreads();
    XSetErrorHandler(record_x_error);
    // Returning is allowed because every display gets an exit handler below.
    XSetIOErrorHandler(ignore_io_error);
  });
}

void join_installed_handlers() {
  std::call_once(handlers_once, [] {
    XInitThreads();
    outer_handler = XSetErrorHandler(record_x_error);
  });
}

int record_x_error(Display* display, XErrorEvent* event) {
  ErrorTrap* trap = current_trap;
  if (!trap && outer_handler) return outer_handler(display, event);
  if (trap && trap->error_code_ == 0) {
    trap->error_code_ = event->error_code;
    trap->request_code_ = event->request_code;
  }
  return 0;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(current_trap) { current_trap = this; }
ErrorTrap::~ErrorTrap() { current_trap = outer_; }

bool ErrorTrap::sync() {
  XSync(display_, False);
  return !failed();
}

std::string ErrorTrap::describe() const {
  char text[256] = {0};
  XGetErrorText(display_, error_code_, text, sizeof text);
  return std::string(text) + " (request " + std::to_string(request_code_) + ")";
}

Error display_unavailable(const std::optional<std::string>& display_name) {
  return Error{ErrorKind::unavailable, "cannot open X display " + display_name.value_or("(unset)"),
               "set DISPLAY to a running X server and retry"};
}

Error did_not_answer(const std::string& display_name, std::chrono::milliseconds limit) {
  return Error{ErrorKind::timed_out,
               "X display " + display_name + " did not answer within " + std::to_string(limit.count()) + " ms",
               "check that the X server is responsive and not grabbed by another client, then retry"};
}

Error connection_lost(const std::string& display_name) {
  return Error{ErrorKind::unavailable, "lost the connection to X display " + display_name,
               "check that the X server is still running and retry"};
}

Result<std::unique_ptr<XConnection>> XConnection::open(const std::optional<std::string>& display_name,
                                                        std::chrono::milliseconds timeout) {
  install_handlers_once();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto name = resolve_display_name(display_name);
  if (!name) return kiv::base::err(display_unavailable(std::nullopt));
  // The probe's connection stays open until Xlib has connected: a server
  // whose last client leaves resets, and would refuse Xlib meanwhile.
  ServerProbeConnection probe;
  switch (probe_server(*name, timeout, probe)) {
    case ServerProbe::silent:
      return kiv::base::err(did_not_answer(*name, timeout));
    case ServerProbe::unreachable:
      return kiv::base::err(display_unavailable(name));
    case ServerProbe::answered:
    case ServerProbe::unknown:
      break;
  }
  // Xlib's connection set-up and the extension queries cannot be given a
  // deadline, so they run on a thread of their own. A server that stops
  // answering meanwhile fails the open in time; the thread closes what it
  // made once the server lets it go.
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool lost = false;
    bool abandoned = false;
    std::unique_ptr<XConnection> connection;
  };
  auto opening = std::make_shared<Opening>();
  std::thread([opening, name = *name] {
    std::function<void()> lost = [opening] {
      std::lock_guard lock(opening->mutex);
      opening->finished = opening->lost = true;
      opening->done.notify_all();
    };
    opening_lost = &lost;
    Display* display = XOpenDisplay(name.c_str());
    opening_lost = nullptr;  // from here on the connection has its own exit handler
    std::unique_ptr<XConnection> connection(display ? new XConnection(display, name) : nullptr);
    // A connection that broke while this thread set it up is closed here:
    // Xlib may still count this thread as the one reading it.
    const bool broke = connection && !connection->alive();
    if (broke) connection.reset();
    std::lock_guard lock(opening->mutex);
    opening->finished = true;
    opening->lost = opening->lost || broke;
    if (opening->abandoned) return;  // `connection` closes as the thread ends
    opening->connection = std::move(connection);
    opening->done.notify_all();
  }).detach();
  std::unique_lock lock(opening->mutex);
  if (!opening->done.wait_until(lock, deadline, [&] { return opening->finished; })) {
    opening->abandoned = true;
    return kiv::base::err(did_not_answer(*name, timeout));
  }
  if (opening->lost) return kiv::base::err(connection_lost(*name));
  if (!opening->connection) return kiv::base::err(display_unavailable(name));
  return std::move(opening->connection);
}

XConnection::XConnection(Display* display, std::string name) : display_(display), name_(std::move(name)) {
  XSetIOErrorExitHandler(display_, on_io_error_exit, this);
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  int a = 0, b = 0, c = 0, d = 0;
  extensions_.xtest = XTestQueryExtension(display_, &a, &b, &c, &d);
  extensions_.randr = XRRQueryExtension(display_, &a, &b);
  extensions_.xfixes = XFixesQueryExtension(display_, &a, &b);
  extensions_.xres = XResQueryExtension(display_, &a, &b);
  extensions_.composite = XCompositeQueryExtension(display_, &a, &b);
  if (extensions_.composite) {
    int major = 0, minor = 2;
    extensions_.composite = XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
  }
  extensions_.shm = XShmQueryExtension(display_);
}

XConnection::~XConnection() {
  if (!alive() || xcb_connection_has_error(XGetXCBConnection(display_))) skip_closing_requests(display_);
  XCloseDisplay(display_);
}

void XConnection::on_io_error_exit(Display*, void* self) {
  static_cast<XConnection*>(self)->io_failed_.store(true);
}

Status XConnection::ping(std::chrono::milliseconds timeout) {
  if (!alive()) return kiv::base::err(display_unavailable(name_));
  xcb_connection_t* c = XGetXCBConnection(display_);
  auto lost = [&] {
    io_failed_.store(true);
    return kiv::base::err(display_unavailable(name_));
  };
  if (xcb_connection_has_error(c)) return lost();
  xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
  if (xcb_flush(c) <= 0 || xcb_connection_has_error(c)) return lost();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, cookie.sequence, &reply, &error)) {
      bool answered = reply != nullptr;
      std::free(reply);
      std::free(error);
      if (!answered || xcb_connection_has_error(c)) return lost();
      return ok();
    }
    if (xcb_connection_has_error(c)) return lost();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The reply may still come; the connection cannot be trusted to be in step.
      io_failed_.store(true);
      return kiv::base::err(did_not_answer(name_, timeout));
    }
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

::Atom XConnection::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  ::Atom value = XInternAtom(display_, name, False);
  atoms_.emplace(name, value);
  return value;
}

}  // namespace kiv::platform::linux_x11
