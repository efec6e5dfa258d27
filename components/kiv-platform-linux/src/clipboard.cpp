#include "clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kiv/base/start_thread.hpp"
#include "kiv/base/utf8.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the clipboard's owner looks whether it is still there.
constexpr auto kOwnerCheck = std::chrono::milliseconds(50);

// Waits for an event of `type` on `window`, reading the connection with
// poll. With `owner`, gives up once that window no longer owns the
// clipboard (its program exited or gave it up), saying so in `*gone`.
bool wait_for(XConnection& x, ::Window window, int type, XEvent& out, Clock::time_point deadline,
              ::Window owner = None, bool* gone = nullptr) {
  for (;;) {
    if (XCheckTypedWindowEvent(x.display(), window, type, &out)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !x.alive()) return false;
    if (owner != None) {
      if (XGetSelectionOwner(x.display(), x.atom("CLIPBOARD")) != owner) {
        // An answer sent before it went still counts.
        if (XCheckTypedWindowEvent(x.display(), window, type, &out)) return true;
        if (gone) *gone = true;
        return false;
      }
      left = std::min<long long>(left, kOwnerCheck.count());
    }
    pollfd p{ConnectionNumber(x.display()), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

::Window make_window(XConnection& x) {
  ::Window w = XCreateSimpleWindow(x.display(), x.root(), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(x.display(), w, PropertyChangeMask);
  return w;
}

struct Bytes {
  ::Atom type = None;
  std::vector<std::uint8_t> data;
};

std::optional<Bytes> take_property(XConnection& x, ::Window w, ::Atom property) {
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display(), w, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  Bytes out;
  out.type = type;
  std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  if (data) {
    if (format == 32) {
      // 32-bit items arrive as longs; keep them as 4-byte values.
      auto* items = reinterpret_cast<unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        auto v = static_cast<std::uint32_t>(items[i]);
        auto* b = reinterpret_cast<std::uint8_t*>(&v);
        out.data.insert(out.data.end(), b, b + 4);
      }
    } else {
      out.data.assign(data, data + count * unit);
    }
    XFree(data);
  }
  return out;
}

// How a conversion that brought nothing ended.
struct Unanswered {
  bool silent = false;  // the owner did not answer by the deadline
  bool gone = false;    // the owner left the clipboard while asked
};

// Asks `owner` to convert the selection to `target` and reads the answer,
// following the incremental protocol for large data. None when the owner
// refused; `*why` tells when it did not answer or went away instead.
std::optional<Bytes> convert(XConnection& x, ::Window w, ::Window owner, ::Atom target, Clock::time_point deadline,
                             Unanswered* why = nullptr) {
  Unanswered ignored;
  Unanswered& unanswered = why ? *why : ignored;
  unanswered = {};
  ::Atom property = x.atom("KIV_CLIPBOARD");
  XConvertSelection(x.display(), x.atom("CLIPBOARD"), target, property, w, CurrentTime);
  XEvent ev;
  auto answered = [&](XEvent& out) {
    if (wait_for(x, w, SelectionNotify, out, deadline, owner, &unanswered.gone)) return true;
    unanswered.silent = !unanswered.gone;
    return false;
  };
  if (!answered(ev)) return std::nullopt;
  // An answer to an earlier request that timed out is not this one's.
  while (ev.xselection.target != target) {
    if (!answered(ev)) return std::nullopt;
  }
  if (ev.xselection.property == None) return std::nullopt;
  auto first = take_property(x, w, property);
  if (!first || first->type != x.atom("INCR")) return first;
  Bytes whole;
  for (;;) {
    XEvent change;
    do {
      if (!wait_for(x, w, PropertyNotify, change, deadline, owner, &unanswered.gone)) {
        unanswered.silent = !unanswered.gone;
        return std::nullopt;
      }
    } while (change.xproperty.atom != property || change.xproperty.state != PropertyNewValue);
    auto chunk = take_property(x, w, property);
    if (!chunk) return std::nullopt;
    if (chunk->type == None) continue;  // a notice from before the transfer started
    if (chunk->data.empty()) return whole;
    whole.type = chunk->type;
    whole.data.insert(whole.data.end(), chunk->data.begin(), chunk->data.end());
  }
}

bool meta_target(const std::string& name) {
  return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY";
}

std::string atom_name(XConnection& x, ::Atom atom) {
  char* name = XGetAtomName(x.display(), atom);
  std::string out = name ? name : "";
  if (name) XFree(name);
  return out;
}

}  // namespace

namespace {

// What one owner holds; `*gone` when it left the clipboard while asked.
Result<PasteboardContents> read_owner(XConnection& x, ::Window w, ::Window owner, std::chrono::milliseconds timeout,
                                      Clock::time_point overall, bool* gone) {
  PasteboardContents contents;
  auto limit = [&] { return std::min(Clock::now() + timeout, overall); };
  auto deadline = limit();
  Unanswered unanswered;
  auto targets = convert(x, w, owner, x.atom("TARGETS"), deadline, &unanswered);
  if (!targets) {
    *gone = unanswered.gone;
    if (unanswered.silent) return fail(ErrorKind::timed_out, "the clipboard owner did not answer in time");
    return contents;  // an owner that offers nothing
  }
  PasteboardItem item;
  for (std::size_t i = 0; i + 4 <= targets->data.size(); i += 4) {
    std::uint32_t atom = 0;
    std::memcpy(&atom, targets->data.data() + i, 4);
    std::string name = atom_name(x, atom);
    if (name.empty() || meta_target(name)) continue;
    if (std::any_of(item.representations.begin(), item.representations.end(),
                    [&](const auto& r) { return r.first == name; })) {
      continue;
    }
    // A type the owner refuses is one it does not have; one it does not
    // answer fails the read, so that no snapshot silently lacks it.
    if (auto data = convert(x, w, owner, atom, limit(), &unanswered)) {
      item.representations.emplace_back(name, std::move(data->data));
    } else if (unanswered.gone) {
      *gone = true;
      return contents;
    } else if (unanswered.silent) {
      return fail(ErrorKind::timed_out,
                  "the clipboard owner did not answer for " + name + " within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) + " ms",
                  "retry when the program that copied answers, or copy again");
    }
  }
  if (!item.representations.empty()) contents.items.push_back(std::move(item));
  return contents;
}

}  // namespace

// An owner that leaves the clipboard while it is read takes its contents
// with it: the read goes on with the next owner, or finds nothing.
Result<PasteboardContents> read_clipboard(XConnection& x, std::chrono::milliseconds timeout) {
  ::Window owner = XGetSelectionOwner(x.display(), x.atom("CLIPBOARD"));
  if (owner == None) return PasteboardContents{};
  // Every request has its own limit; all of them together stay within the
  // call's watchdog (twice the limit).
  const auto overall = Clock::now() + 2 * timeout - std::chrono::milliseconds(500);
  ::Window w = make_window(x);
  struct Destroy {
    XConnection& x;
    ::Window w;
    ~Destroy() { XDestroyWindow(x.display(), w); }
  } destroy{x, w};
  for (int owners = 0;; ++owners) {
    bool gone = false;
    auto contents = read_owner(x, w, owner, timeout, overall, &gone);
    if (!gone) return contents;
    owner = XGetSelectionOwner(x.display(), x.atom("CLIPBOARD"));
    if (owner == None || owners >= 3) return PasteboardContents{};
  }
}

Status clear_clipboard(XConnection& x) {
  XSetSelectionOwner(x.display(), x.atom("CLIPBOARD"), None, CurrentTime);
  XSync(x.display(), False);
  return ok();
}

Result<std::unique_ptr<ClipboardOwner>> ClipboardOwner::start(const std::optional<std::string>& display_name,
                                                                PasteboardItem item,
                                                                std::chrono::milliseconds timeout,
                                                                std::function<void()> on_data_request,
                                                                std::optional<Guard> guard) {
  auto x = XConnection::open(display_name, timeout);
  if (!x.ok()) return kiv::base::err(x.error());
  std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner());
  owner->x_ = std::move(*x);
  owner->item_ = std::move(item);
  owner->on_data_request_ = std::move(on_data_request);
  owner->guard_ = std::move(guard);
  if (::pipe2(owner->wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(ErrorKind::failed, "cannot create a pipe");
  owner->window_ = make_window(*owner->x_);
  if (auto taken = owner->take_selection(timeout); !taken.ok()) return kiv::base::err(taken.error());
  owner->owning_ = true;
  auto started = kiv::base::start_thread([o = owner.get()] { o->serve(); });
  if (!started) {
    owner->owning_ = false;
    return fail(ErrorKind::out_of_memory, "cannot hold the clipboard: " + started.error(),
                std::string(kiv::base::kNoThreadRecovery));
  }
  owner->thread_ = std::move(*started);
  return owner;
}

Status ClipboardOwner::take_selection(std::chrono::milliseconds timeout) {
  XConnection& c = *x_;
  const ::Window w = static_cast<::Window>(window_);
  // A real timestamp for the ownership: the server time of a property change.
  XChangeProperty(c.display(), w, c.atom("KIV_CLIPBOARD_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent stamp;
  if (!wait_for(c, w, PropertyNotify, stamp, Clock::now() + timeout)) {
    return fail(ErrorKind::timed_out, "the X server did not answer in time");
  }
  XSetSelectionOwner(c.display(), c.atom("CLIPBOARD"), w, stamp.xproperty.time);
  acquired_ = stamp.xproperty.time;
  if (XGetSelectionOwner(c.display(), c.atom("CLIPBOARD")) != w) {
    return fail(ErrorKind::failed, "could not take the clipboard", "retry clipboard write");
  }
  return ok();
}

void ClipboardOwner::lifeline_lost() {
  Guard guard = std::move(*guard_);
  guard_.reset();
  Display* d = x_->display();
  // Whoever took the clipboard before the lender ended has told us by now.
  XSync(d, False);
  XEvent ev;
  while (XCheckTypedWindowEvent(d, static_cast<::Window>(window_), SelectionClear, &ev)) owning_ = false;
  if (!owning_.load()) return;
  if (guard.restore.representations.empty()) {
    // Only if no one took it since: a later owner's time is later.
    XSetSelectionOwner(d, x_->atom("CLIPBOARD"), None, acquired_);
    XSync(d, False);
    owning_ = false;
    return;
  }
  item_ = std::move(guard.restore);
  // Taken anew, so that programs that follow the clipboard read it again.
  if (!take_selection(std::chrono::seconds(10)).ok()) owning_ = false;
}

ClipboardOwner::~ClipboardOwner() {
  if (thread_.joinable()) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

bool ClipboardOwner::owning() const { return owning_.load(); }

void ClipboardOwner::wait_released() {
  if (thread_.joinable()) thread_.join();
}

bool ClipboardOwner::wait_requested(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(request_mutex_);
  return request_seen_.wait_until(lock, deadline, [&] { return requested_ || !owning_.load(); }) && requested_;
}

namespace {

// ICCCM's STRING is Latin-1: characters beyond it become '?'.
std::vector<std::uint8_t> to_latin1(const std::vector<std::uint8_t>& utf8) {
  std::vector<std::uint8_t> out;
  std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::size_t i = 0;
  while (i < text.size()) {
    kiv::base::Utf8Step step = kiv::base::decode_utf8_step(text.substr(i));
    out.push_back(step.valid && step.code_point <= 0xFF ? static_cast<std::uint8_t>(step.code_point) : '?');
    i += step.length;
  }
  return out;
}

}  // namespace

void ClipboardOwner::serve() {
  XConnection& x = *x_;
  Display* d = x.display();
  ::Atom targets = x.atom("TARGETS"), timestamp = x.atom("TIMESTAMP"), incr = x.atom("INCR");
  long max_request = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
  // Larger data goes in pieces of this size (the incremental protocol).
  std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(max_request) * 4 - 256, 256 * 1024);

  struct Transfer {
    ::Window requestor;
    ::Atom property;
    ::Atom type;
    const std::vector<std::uint8_t>* data;
    std::size_t offset;
  };
  std::vector<Transfer> transfers;
  std::vector<std::uint8_t> latin1;  // the STRING form of the text, kept while it is sent

  auto answer = [&](const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    ::Atom property = request.property == None ? request.target : request.property;
    // Text held as UTF-8 is also given as STRING (Latin-1) and TEXT when
    // asked for; TARGETS lists what is held, so a snapshot keeps one form.
    const std::vector<std::uint8_t>* utf8 = nullptr;
    for (const auto& [type, data] : item_.representations) {
      if (type == "UTF8_STRING") utf8 = &data;
    }
    auto held = [&](const char* type) {
      return std::any_of(item_.representations.begin(), item_.representations.end(),
                         [&](const auto& rep) { return rep.first == type; });
    };
    const bool derived_text = utf8 != nullptr && !held("STRING") && !held("TEXT");
    auto put = [&](::Atom type, const std::vector<std::uint8_t>& data) {
      if (data.size() <= chunk) {
        XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace, data.data(),
                        static_cast<int>(data.size()));
      } else {
        XSelectInput(d, request.requestor, PropertyChangeMask);
        long size = static_cast<long>(data.size());
        XChangeProperty(d, request.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        transfers.push_back({request.requestor, property, type, &data, 0});
      }
      reply.xselection.property = property;
    };
    if (request.target == targets) {
      std::vector<long> atoms{static_cast<long>(targets), static_cast<long>(timestamp)};
      for (const auto& rep : item_.representations) atoms.push_back(static_cast<long>(x.atom(rep.first.c_str())));
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.xselection.property = property;
    } else if (request.target == timestamp) {
      long time = static_cast<long>(acquired_);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      reply.xselection.property = property;
    } else if (derived_text && request.target == XA_STRING) {
      latin1 = to_latin1(*utf8);
      put(XA_STRING, latin1);
    } else if (derived_text && request.target == x.atom("TEXT")) {
      // TEXT lets the owner choose the encoding: UTF-8.
      put(x.atom("UTF8_STRING"), *utf8);
    } else {
      std::string name = atom_name(x, request.target);
      for (const auto& [type, data] : item_.representations) {
        if (type != name) continue;
        put(request.target, data);
        break;
      }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);  // the answer is on its way before anyone hears of it
    const bool meta = request.target == targets || request.target == timestamp || request.target == x.atom("MULTIPLE");
    if (!meta && reply.xselection.property != None) {
      {
        std::lock_guard lock(request_mutex_);
        requested_ = true;
      }
      request_seen_.notify_all();
      if (on_data_request_) on_data_request_();
    }
  };

  // The requestor deleted the property: it wants the next piece.
  auto continue_transfer = [&](const XPropertyEvent& event) {
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers.end() || event.state != PropertyDelete) return;
    std::size_t n = std::min(chunk, it->data->size() - it->offset);
    XChangeProperty(d, it->requestor, it->property, it->type, 8, PropModeReplace, it->data->data() + it->offset,
                    static_cast<int>(n));
    it->offset += n;
    if (n == 0) {
      XSelectInput(d, it->requestor, NoEventMask);
      transfers.erase(it);
    }
  };

  while (owning_.load() && x.alive()) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      ErrorTrap trap(d);  // a requestor may vanish mid-answer
      if (ev.type == SelectionClear) {
        owning_ = false;
      } else if (ev.type == SelectionRequest) {
        answer(ev.xselectionrequest);
      } else if (ev.type == PropertyNotify) {
        continue_transfer(ev.xproperty);
      }
      XSync(d, False);
    }
    if (!owning_.load()) break;
    // A pipe's write end reports an error once no reader is left.
    pollfd fds[3] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}, {guard_ ? guard_->lifeline : -1, 0, 0}};
    ::poll(fds, 3, 1000);
    if (fds[1].revents & POLLIN) break;
    if (fds[2].revents & (POLLERR | POLLHUP)) lifeline_lost();
  }
  {
    std::lock_guard lock(request_mutex_);
    owning_ = false;
  }
  request_seen_.notify_all();
}

}  // namespace kiv::platform::linux_x11
