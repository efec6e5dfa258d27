#include "x_connection.hpp"

#include "x11.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "display_name.hpp"
#include "kiv/base/address_room.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/start_thread.hpp"
#include "x_display_closing.hpp"
#include "x_server_refusal.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// The room a connection is opened with: Xlib's buffers, the locale's
// tables and the extensions' set-up take about 1 MiB.
constexpr std::size_t kRoomToSetUp = std::size_t{4} << 20;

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

namespace {

// Whether `handler` is the X library's own default: no other copy of this
// code installed one in the X library this copy calls.
bool is_xlib_default(XErrorHandler handler) {
  Dl_info handler_object{}, xlib_object{};
  return ::dladdr(reinterpret_cast<void*>(handler), &handler_object) != 0 &&
         ::dladdr(reinterpret_cast<void*>(&XSetErrorHandler), &xlib_object) != 0 &&
         handler_object.dli_fbase == xlib_object.dli_fbase;
}

}  // namespace

void join_installed_handlers() {
  std::call_once(handlers_once, [] {
    XInitThreads();
    XErrorHandler previous = XSetErrorHandler(record_x_error);
    if (is_xlib_default(previous)) {
      // The program holds an X library of its own (linked in): this one is
      // this copy's alone.
      XSetIOErrorHandler(ignore_io_error);
    } else {
      outer_handler = previous;
    }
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

namespace {

// Why the authority file XAUTHORITY names cannot admit this process, when
// it cannot: the server then refuses the connection and the display alone
// would be blamed.
std::optional<std::string> authority_file_fault() {
  const char* path = std::getenv("XAUTHORITY");
  if (path == nullptr || *path == '\0') return std::nullopt;
  const std::string named = std::string("its authority file ") + path + ", named by XAUTHORITY, ";
  struct stat info {};
  if (::stat(path, &info) != 0) {
    if (errno == ENOENT) return named + "does not exist";
    return named + "cannot be read: " + kiv::base::os_error_text(errno);
  }
  if (!S_ISREG(info.st_mode)) return named + "is not a file";
  if (::access(path, R_OK) != 0) return named + "cannot be read: " + kiv::base::os_error_text(errno);
  return std::nullopt;
}

}  // namespace

Error display_unavailable(const std::optional<std::string>& display_name, ServerRefusal refused) {
  if (display_name) {
    if (auto fault = authority_file_fault()) {
      return Error{ErrorKind::unavailable, "cannot open X display " + *display_name + " (" + *fault + ")",
                   "set XAUTHORITY to the display's authority file (or unset it) and DISPLAY to a running X server, "
                   "then retry"};
    }
    if (refused == ServerRefusal::full) {
      return Error{ErrorKind::unavailable,
                   "X display " + *display_name +
                       " refused the connection: the server serves its maximum number of clients",
                   "end some of the display's clients (xlsclients lists them), then retry"};
    }
    if (refused == ServerRefusal::credential) {
      return Error{ErrorKind::unavailable,
                   "X display " + *display_name +
                       " refused this process's authorization: no cookie of its authority file "
                       "(XAUTHORITY, else ~/.Xauthority) is one the server accepts",
                   "set XAUTHORITY to the authority file of the display's session and retry"};
    }
  }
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

Error connection_out_of_memory(const std::string& display_name) {
  return Error{ErrorKind::out_of_memory, "ran out of memory talking to X display " + display_name,
               "free memory or raise this process's memory limit, then retry"};
}

struct PendingConnection::Opening {
  std::string name;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool lost = false;
  bool abandoned = false;
  ServerRefusal refused = ServerRefusal::none;  // why the server that answered turned us away
  bool out_of_memory = false;
  std::unique_ptr<XConnection> connection;
};

PendingConnection::PendingConnection(std::shared_ptr<Opening> opening, std::optional<Error> failed)
    : opening_(std::move(opening)), failed_(std::move(failed)) {}

PendingConnection::~PendingConnection() {
  if (!opening_) return;
  std::lock_guard lock(opening_->mutex);
  opening_->abandoned = true;
  opening_->connection.reset();
}

bool PendingConnection::abandoned() const {
  if (!opening_) return false;
  std::lock_guard lock(opening_->mutex);
  return opening_->abandoned;
}

Result<std::unique_ptr<XConnection>> PendingConnection::wait_until(std::chrono::steady_clock::time_point deadline,
                                                                    std::chrono::milliseconds limit) {
  if (failed_) return kiv::base::err(*failed_);
  std::unique_lock lock(opening_->mutex);
  const std::string& name = opening_->name;
  if (!opening_->done.wait_until(lock, deadline, [&] { return opening_->finished; })) {
    opening_->abandoned = true;
    return kiv::base::err(did_not_answer(name, limit));
  }
  if (opening_->out_of_memory) return kiv::base::err(connection_out_of_memory(name));
  if (opening_->lost) return kiv::base::err(connection_lost(name));
  if (!opening_->connection) return kiv::base::err(display_unavailable(name, opening_->refused));
  return std::move(opening_->connection);
}

PendingConnection XConnection::start_open(const std::optional<std::string>& display_name, const Launcher& launch) {
  install_handlers_once();
  auto name = resolve_display_name(display_name);
  if (!name) return PendingConnection(nullptr, display_unavailable(std::nullopt));
  auto opening = std::make_shared<PendingConnection::Opening>();
  opening->name = *name;
  auto job = [opening] {
    if (!kiv::base::address_room(kRoomToSetUp)) {
      std::lock_guard lock(opening->mutex);
      opening->finished = opening->out_of_memory = true;
      opening->done.notify_all();
      return;
    }
    std::function<void()> lost = [opening] {
      std::lock_guard lock(opening->mutex);
      opening->finished = opening->lost = true;
      opening->done.notify_all();
    };
    opening_lost = &lost;
    Display* display = XOpenDisplay(opening->name.c_str());
    opening_lost = nullptr;  // from here on the connection has its own exit handler
    // A server that answers but turned us away wants another cookie, or is full.
    const ServerRefusal refused = display == nullptr ? x_server_refusal(opening->name) : ServerRefusal::none;
    std::unique_ptr<XConnection> connection(display ? new XConnection(display, opening->name) : nullptr);
    if (connection) connection->set_up();
    // A connection that broke while this thread set it up is closed here:
    // Xlib may still count this thread as the one reading it.
    const bool broke = connection && !connection->alive();
    if (broke) connection.reset();
    std::lock_guard lock(opening->mutex);
    opening->finished = true;
    opening->lost = opening->lost || broke;
    opening->refused = refused;
    if (opening->abandoned) return;  // `connection` closes as the job ends
    opening->connection = std::move(connection);
    opening->done.notify_all();
  };
  if (launch) {
    launch(std::move(job));
  } else if (auto started = kiv::base::start_detached(std::move(job)); !started) {
    return PendingConnection(nullptr, Error{ErrorKind::out_of_memory, "cannot open X display " + *name + ": " + started.error(),
                                            std::string(kiv::base::kNoThreadRecovery)});
  }
  return PendingConnection(std::move(opening), std::nullopt);
}

Result<std::unique_ptr<XConnection>> XConnection::open(const std::optional<std::string>& display_name,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return start_open(display_name).wait_until(deadline, timeout);
}

XConnection::XConnection(Display* display, std::string name) : display_(display), name_(std::move(name)) {
  XSetIOErrorExitHandler(display_, on_io_error_exit, this);
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
}

// Xlib's set-up of the locale (for text properties in the locale's
// encoding) and of each extension crashes when an allocation fails in it:
// both are done here, once room for them was found, and never later in a
// call.
void XConnection::set_up() {
  extensions_.ask_all();
  XSupportsLocale();
}

void Extensions::ask_all() const {
  xtest();
  randr();
  xfixes();
  xres();
  composite();
  shm();
}

bool Extensions::xtest() const {
  return once(xtest_, [](Display* d) {
    int a = 0, b = 0, c = 0, e = 0;
    return XTestQueryExtension(d, &a, &b, &c, &e) != 0;
  });
}

bool Extensions::randr() const {
  return once(randr_, [](Display* d) {
    int a = 0, b = 0;
    return XRRQueryExtension(d, &a, &b) != 0;
  });
}

bool Extensions::xfixes() const {
  return once(xfixes_, [](Display* d) {
    int a = 0, b = 0;
    return XFixesQueryExtension(d, &a, &b) != 0;
  });
}

bool Extensions::xres() const {
  return once(xres_, [](Display* d) {
    int a = 0, b = 0;
    return XResQueryExtension(d, &a, &b) != 0;
  });
}

bool Extensions::composite() const {
  return once(composite_, [](Display* d) {
    int a = 0, b = 0;
    if (!XCompositeQueryExtension(d, &a, &b)) return false;
    int major = 0, minor = 2;
    return XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
  });
}

bool Extensions::shm() const {
  return once(shm_, [](Display* d) { return XShmQueryExtension(d) != 0; });
}

XConnection::~XConnection() {
  if (!alive() || xcb_connection_has_error(XGetXCBConnection(display_))) {
    close_without_requests(display_);
  } else {
    XCloseDisplay(display_);
  }
}

bool XConnection::closed_for_memory() {
  return xcb_connection_has_error(XGetXCBConnection(display_)) == XCB_CONN_CLOSED_MEM_INSUFFICIENT;
}

void XConnection::on_io_error_exit(Display*, void* self) {
  static_cast<XConnection*>(self)->io_failed_.store(true);
}

bool XConnection::still_connected() {
  if (!alive()) return false;
  xcb_connection_t* c = XGetXCBConnection(display_);
  bool lost = xcb_connection_has_error(c) != 0;
  pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
  if (!lost && ::poll(&p, 1, 0) == 1) {
    // Readable: events or replies waiting, or the end of the stream.
    char byte = 0;
    const ssize_t peeked = ::recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    lost = (p.revents & (POLLERR | POLLNVAL)) != 0 || peeked == 0 ||
           (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }
  if (lost) io_failed_.store(true);
  return !lost;
}

::Atom XConnection::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  ::Atom value = XInternAtom(display_, name, False);
  atoms_.emplace(name, value);
  return value;
}

void XConnection::intern(std::initializer_list<const char*> names) {
  std::vector<char*> missing;
  for (const char* name : names) {
    if (!atoms_.contains(name)) missing.push_back(const_cast<char*>(name));
  }
  if (missing.empty()) return;
  std::vector<::Atom> values(missing.size(), None);
  if (!XInternAtoms(display_, missing.data(), static_cast<int>(missing.size()), False, values.data())) return;
  for (std::size_t i = 0; i < missing.size(); ++i) atoms_.emplace(missing[i], values[i]);
}

}  // namespace kiv::platform::linux_x11
