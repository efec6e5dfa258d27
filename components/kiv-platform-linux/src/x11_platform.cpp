#include "kiv/platform/linux_x11/x11_platform.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "call_watchdog.hpp"
#include "capture.hpp"
#include "clipboard.hpp"
#include "desktop_services_loader.hpp"
#include "desktop_services_proxies.hpp"
#include "displays.hpp"
#include "holder_process.hpp"
#include "x_input.hpp"
#include "interrupt_watch.hpp"
#include "kiv/platform/process.hpp"
#include "kiv/base/call_scope.hpp"
#include "kiv/base/interrupt.hpp"
#include "kiv/base/start_thread.hpp"
#include "x_permissions.hpp"
#include "process_stops.hpp"
#include "released_keys_guard.hpp"
#include "window_control.hpp"
#include "settled_listing.hpp"
#include "turn_party.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// The approval notice is a courtesy: a slow server must not hold the approval up.
constexpr std::chrono::milliseconds kNoticeConnectLimit{2000};

class X11Platform final : public Platform,
                          public WindowServer,
                          public Workspace,
                          public InputEvents,
                          public ScreenCapture,
                          public Pasteboard,
                          public Permissions {
 public:
  X11Platform(X11Options options, std::optional<std::string> clipboard_holder)
      : options_(std::move(options)), clipboard_holder_(std::move(clipboard_holder)) {}
  ~X11Platform() override {
    clipboard_owner_.reset();
    {
      std::lock_guard lock(mutex_);
      disconnect();  // gives borrowed keycodes back
    }
    interrupt_watch_.reset();
  }

  // The connection is opened in the background; the first call waits for it.
  void prepare() override {
    std::lock_guard lock(mutex_);
    if (!connection_ && !pending_) start_opening();
  }

  WindowServer& window_server() override { return *this; }
  Workspace& workspace() override { return *this; }
  InputEvents& input() override { return *this; }
  ScreenCapture& capture() override { return *this; }
  Pasteboard& pasteboard() override { return *this; }
  Permissions& permissions() override { return *this; }
  Accessibility& accessibility() override { return *accessibility_; }
  Approval& approval() override { return *approval_; }
  ClickWatch& click_watch() override { return *click_watch_; }
  TextRecognition& text_recognition() override { return *text_recognition_; }
  MediaPlayers& media() override { return *media_; }

  // --- window server

  Result<std::vector<WindowInfo>> list_windows() override {
    return with_x([](XConnection& x) -> Result<std::vector<WindowInfo>> {
      return settled_listing(x, [&] {
        Point origin = desktop_origin(x);
        std::vector<WindowInfo> out;
        for (const auto& client : stacked_clients(x)) {
          auto info = read_window(x, client, origin);
          if (info && info->on_screen) out.push_back(std::move(*info));
        }
        return out;
      });
    });
  }

  Result<std::optional<WindowInfo>> find_window(WindowId window) override {
    return with_x([&](XConnection& x) -> Result<std::optional<WindowInfo>> {
      auto client = exact_client(x, window);
      if (!client) return std::optional<WindowInfo>();
      return read_window(x, *client, desktop_origin(x));
    });
  }

  Result<std::vector<WindowInfo>> windows_of(ProcessId pid) override {
    return with_x([&](XConnection& x) -> Result<std::vector<WindowInfo>> { return windows_of_pid(x, pid); });
  }

  Result<std::optional<WindowId>> focused_window() override {
    return with_x([](XConnection& x) -> Result<std::optional<WindowId>> {
      auto client = focused_client(x);
      if (!client) return std::optional<WindowId>();
      return std::optional<WindowId>(client->client);
    });
  }

  Result<std::vector<DisplayInfo>> list_displays() override {
    return with_x([](XConnection& x) -> Result<std::vector<DisplayInfo>> { return read_displays(x); });
  }

  Status set_window_position(WindowId window, Point top_left) override {
    return on_client(window, [&](XConnection& x, const ClientWindow& c) {
      Point origin = desktop_origin(x);
      return move_to(x, c, Point{top_left.x + origin.x, top_left.y + origin.y});
    });
  }

  Status set_window_size(WindowId window, Size size) override {
    return on_client(window, [&](XConnection& x, const ClientWindow& c) { return resize_to(x, c, size); });
  }

  Status set_minimized(WindowId window, bool minimized) override {
    return on_client(window, [&](XConnection& x, const ClientWindow& c) {
      return linux_x11::set_minimized(x, c, minimized);
    });
  }

  ZoomSupport zoom_support(WindowId window) override {
    auto support = with_x([&](XConnection& x) -> Result<ZoomSupport> {
      auto client = exact_client(x, window);
      return client ? linux_x11::zoom_support(x, *client) : ZoomSupport::unsupported;
    });
    return support.ok() ? *support : ZoomSupport::unsupported;
  }

  Status zoom(WindowId window) override {
    return on_client(window, [&](XConnection& x, const ClientWindow& c) { return toggle_zoom(x, c); });
  }

  Status raise_window(WindowId window) override {
    return on_client(window, [&](XConnection& x, const ClientWindow& c) { return raise(x, c); });
  }

  // --- workspace

  Result<std::vector<RunningApplication>> running_applications() override {
    return with_x([](XConnection& x) -> Result<std::vector<RunningApplication>> {
      return settled_listing(x, [&] { return applications(x); });
    });
  }

  Result<std::optional<RunningApplication>> application_for_pid(ProcessId pid) override {
    return with_x([&](XConnection& x) -> Result<std::optional<RunningApplication>> {
      for (auto& app : applications(x)) {
        if (pid > 0 && app.pid == pid) return std::optional<RunningApplication>(std::move(app));
      }
      return std::optional<RunningApplication>();
    });
  }

  Result<std::optional<RunningApplication>> frontmost_application() override {
    return with_x([](XConnection& x) -> Result<std::optional<RunningApplication>> {
      auto client = focused_client(x);
      if (!client) return std::optional<RunningApplication>();
      auto info = read_window(x, *client, desktop_origin(x));
      if (!info) return std::optional<RunningApplication>();
      if (info->owner_pid > 0) {
        for (auto& app : applications(x)) {
          if (app.pid == info->owner_pid && app.identity.bundle_id == info->app.bundle_id) {
            return std::optional<RunningApplication>(std::move(app));
          }
        }
      }
      RunningApplication app{0, info->app, "", {info->id}};
      return std::optional<RunningApplication>(std::move(app));
    });
  }

  Status activate_window(WindowId window) override {
    return on_client(window, [](XConnection& x, const ClientWindow& c) { return activate(x, c); });
  }

  Status activate_application(ProcessId pid) override {
    return with_x([&](XConnection& x) -> Status {
      auto windows = windows_of_pid(x, pid);
      auto chosen = std::find_if(windows.begin(), windows.end(), [](const WindowInfo& w) { return !w.minimized; });
      if (chosen == windows.end()) chosen = windows.begin();
      if (chosen == windows.end()) {
        return fail(ErrorKind::not_found, "no window of process " + std::to_string(pid));
      }
      auto client = exact_client(x, chosen->id);
      if (!client) return fail(ErrorKind::not_found, "window " + std::to_string(chosen->id) + " not found");
      return activate(x, *client);
    });
  }

  // --- input

  Result<Point> pointer_location() override {
    return with_x([](XConnection& x) { return linux_x11::pointer_location(x, desktop_origin(x)); });
  }

  Status post(std::span<const InputEvent> events) override {
    if (!uses_keyboard(events)) {
      TypingProgress ignored;
      return with_x([&](XConnection& x) { return post_global(x, *keyboard_, events, desktop_origin(x), ignored); });
    }
    if (auto watched = watch_interrupts(); !watched) return watched;
    KeyboardHold hold(*this);
    if (!hold.status.ok()) return hold.status;
    // Keys of a cancelled call never go out; its cancellation waits for these.
    const kiv::base::CallStep step;
    if (!step.admitted()) return stopped_waiting();
    auto posted = with_x([&](XConnection& x) {
      return post_global(x, *keyboard_, events, desktop_origin(x), progress_in_hold_);
    });
    kiv::base::call_typed(progress_in_hold_.typed);  // within the step: exact once the call is cancelled
    return posted;
  }

  Status hold_keyboard() override {
    bool nested = false;
    if (auto waited = wait_for_thread_turn(nested); !waited.ok()) return waited;
    if (nested) return ok();
    // Then the display's turn, among the kiv processes on it.
    for (;;) {
      auto taken = with_x([&](XConnection&) -> Result<bool> { return keyboard_->take_turn(kTurnLook); });
      if (taken.ok() && *taken) {
        // A stop while waiting for the turn is not one while typing.
        progress_in_hold_.stopped_at_answer = time_stopped();
        std::lock_guard turn(turn_mutex_);
        display_turn_since_ = std::chrono::steady_clock::now();
        return ok();
      }
      const bool cancelled = kiv::base::call_cancelled();
      if (taken.ok() && !cancelled) continue;
      end_display_turn();  // out of the line
      pass_thread_turn();
      if (!taken.ok()) return kiv::base::err(taken.error());
      return stopped_waiting();
    }
  }

  void release_keyboard() override {
    {
      std::lock_guard turn(turn_mutex_);
      if (turn_holder_ != std::this_thread::get_id() || --turn_depth_ > 0) return;
    }
    end_display_turn();
    pass_thread_turn();
  }

  std::size_t typed_in_hold() const override {
    std::lock_guard turn(turn_mutex_);
    return turn_holder_ == std::this_thread::get_id() ? progress_in_hold_.typed : 0;
  }

  std::size_t unsure_in_hold() const override {
    std::lock_guard turn(turn_mutex_);
    return turn_holder_ == std::this_thread::get_id() ? progress_in_hold_.unsure : 0;
  }

  void settle_keyboard() override {
    {
      std::lock_guard lock(mutex_);
      if (!keyboard_ || !connection_) return;  // nothing was typed on this connection
    }
    (void)with_x([this](XConnection&) -> Status {
      keyboard_->give_back_all();
      return ok();
    });
  }

  Status post_to_window(WindowTarget target, std::span<const InputEvent> events) override {
    std::optional<KeyboardHold> hold;
    std::optional<kiv::base::CallStep> step;
    if (uses_keyboard(events)) {
      if (auto watched = watch_interrupts(); !watched) return watched;
      hold.emplace(*this);
      if (!hold->status.ok()) return hold->status;
      step.emplace();
      if (!step->admitted()) return stopped_waiting();
    }
    TypingProgress ignored;
    TypingProgress& progress = hold ? progress_in_hold_ : ignored;
    auto posted = with_x([&](XConnection& x) -> Status {
      if (!x.extensions().xtest()) {
        return fail(ErrorKind::unavailable, "the X server offers no XTEST extension", "start the X server with XTEST");
      }
      // Window numbers beyond 32 bits would wrap onto another window, and
      // the process named must own the window (as the listing reports it).
      auto not_found = [&] {
        return fail(ErrorKind::not_found, "window " + std::to_string(target.window) + " of process " +
                                              std::to_string(target.pid) + " not found");
      };
      if (target.window == 0 || target.window > 0xffffffffULL) return not_found();
      const auto window = static_cast<::Window>(target.window);
      auto present = [&] {
        ErrorTrap trap(x.display());
        XWindowAttributes a{};
        return XGetWindowAttributes(x.display(), window, &a) && !trap.failed() && window_pid(x, window) == target.pid;
      };
      if (!present()) return not_found();
      auto sent = linux_x11::post_to_window(x, *keyboard_, window, events, progress);
      // A window that went away while its events were sent is reported as gone.
      if (!sent.ok() && x.alive() && !present()) return not_found();
      return sent;
    });
    if (step) kiv::base::call_typed(progress.typed);  // within the step: exact once the call is cancelled
    return posted;
  }

  // --- capture

  Result<RgbaImage> capture_region(Rect region) override {
    return with_x([&](XConnection& x) {
      Point origin = desktop_origin(x);
      return capturer_.capture_screen(x, Rect{region.x + origin.x, region.y + origin.y, region.width, region.height});
    });
  }

  Result<PngImage> capture_region_png(Rect region) override {
    return with_x([&](XConnection& x) {
      Point origin = desktop_origin(x);
      return capturer_.capture_screen_png(x,
                                          Rect{region.x + origin.x, region.y + origin.y, region.width, region.height});
    });
  }

  Result<RgbaImage> capture_window(WindowId window) override {
    auto captured = capture_window_with_area(window);
    if (!captured.ok()) return kiv::base::err(captured.error());
    return std::move(captured->image);
  }

  Result<WindowImage> capture_window_with_area(WindowId window) override {
    return with_x([&](XConnection& x) -> Result<WindowImage> {
      if (window == 0 || window > 0xffffffffULL) {
        return fail(ErrorKind::not_found, "window " + std::to_string(window) + " not found");
      }
      auto captured = capturer_.capture(x, static_cast<::Window>(window));
      if (captured.ok() && captured->area) {
        // Root coordinates to the desktop's, whose origin is the primary monitor's corner.
        Point origin = desktop_origin(x);
        captured->area->x -= origin.x;
        captured->area->y -= origin.y;
      }
      return captured;
    });
  }

  // --- pasteboard

  // The clipboard waits for other programs within its own limit; the
  // watchdog only catches a server that stops answering.
  Result<PasteboardContents> read() override {
    auto contents =
        with_x([&](XConnection& x) { return read_clipboard(x, options_.timeout); }, 2 * options_.timeout);
    std::lock_guard served(clipboard_mutex_);
    if (contents.ok()) last_read_ = *contents;
    return contents;
  }

  Status write(const PasteboardContents& contents) override {
    {
      std::lock_guard served(clipboard_mutex_);
      last_read_.reset();
    }
    return put(contents, std::nullopt);
  }

  // After a read, the holder watches this process: should it end before the
  // clipboard is written again, the holder puts back what the read found.
  Status lend(const PasteboardContents& contents) override {
    std::optional<PasteboardItem> before;
    {
      std::lock_guard served(clipboard_mutex_);
      if (last_read_) before = last_read_->items.empty() ? PasteboardItem{} : last_read_->items.front();
    }
    return put(contents, std::move(before));
  }

  // Holds only the clipboard's own lock: other calls go on meanwhile.
  bool wait_until_requested(std::chrono::milliseconds limit) override {
    std::lock_guard served(clipboard_mutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (holder_answers_) return holder_answers_->wait_requested(deadline);
    if (clipboard_owner_) return clipboard_owner_->wait_requested(deadline);
    return false;
  }

  // --- permissions

  PermissionReport probe(std::chrono::milliseconds timeout) override {
    std::lock_guard lock(mutex_);
    auto report = bounded(timeout, [](XConnection& x) -> Result<PermissionReport> { return permissions_of(&x, nullptr); });
    if (!report.ok()) return permissions_of(nullptr, &report.error());
    return *report;
  }

 private:
  // A post's own turn at the keyboard, when its thread holds none.
  struct KeyboardHold {
    explicit KeyboardHold(X11Platform& holder) : owner(holder), status(holder.hold_keyboard()) {}
    ~KeyboardHold() {
      if (!status.ok()) return;
      try {
        owner.release_keyboard();
      } catch (...) {  // memory ran out: the turn is left to the line's rules
      }
    }
    KeyboardHold(const KeyboardHold&) = delete;
    KeyboardHold& operator=(const KeyboardHold&) = delete;
    X11Platform& owner;
    Status status;
  };

  // How long one look at the display's keyboard lock may wait: the
  // connection is shared, so its lock is let go in between.
  static constexpr std::chrono::milliseconds kTurnLook{250};

  // Why a wait for the keyboard ended without a turn: the process was
  // interrupted, or the call it waited for was cancelled.
  static Status stopped_waiting() {
    if (const int signal = kiv::base::interrupt_signal(); signal != 0) {
      return fail(ErrorKind::failed, "input was interrupted by signal " + std::to_string(signal));
    }
    return fail(ErrorKind::failed, "input was cancelled");
  }

  // This thread's turn among the threads of this process, in the order they
  // asked; a thread that holds it already holds it once more. A thread
  // that holds the display's turn too long is given up on, as a process is.
  Status wait_for_thread_turn(bool& nested) {
    const auto me = std::this_thread::get_id();
    std::unique_lock turn(turn_mutex_);
    nested = turn_holder_ == me;
    if (nested) {
      ++turn_depth_;
      return ok();
    }
    const auto began = std::chrono::steady_clock::now();
    bool noticed = false;
    turn_line_.push_back(me);
    auto leave = [&] {
      std::erase(turn_line_, me);
      turn_passed_.notify_all();
    };
    while (turn_holder_ != std::thread::id() || turn_line_.front() != me) {
      if (kiv::base::call_cancelled()) {
        leave();
        return stopped_waiting();
      }
      const auto now = std::chrono::steady_clock::now();
      if (turn_holder_ != std::thread::id()) {
        const std::string holder = "this process's call " + (turn_label_.empty() ? "" : "(" + turn_label_ + ") ");
        if (!noticed && now - began >= kWaitNoticeAfter) {
          noticed = true;
          const std::string text = "waiting for the keyboard: " + holder + "has its turn";
          turn.unlock();
          kiv::base::call_notice(text);
          turn.lock();
          continue;
        }
        if (display_turn_since_ && now - std::max(*display_turn_since_, began) >= kHeldTurnLimit) {
          leave();
          return fail(ErrorKind::timed_out,
                      std::string(kKeyboardWaitGivenUp) + " after " + std::to_string(kHeldTurnLimit.count()) + " s: " +
                          holder + "kept its turn all that time",
                      "type again once it has finished, or end it");
        }
      }
      turn_passed_.wait_for(turn, kTurnLook);
    }
    turn_line_.pop_front();
    turn_holder_ = me;
    turn_label_ = kiv::base::call_label();
    display_turn_since_.reset();
    turn_depth_ = 1;
    progress_in_hold_ = TypingProgress{};  // its stopped time is read once the display's turn is taken
    return ok();
  }

  void pass_thread_turn() {
    std::lock_guard turn(turn_mutex_);
    turn_holder_ = std::thread::id();
    turn_label_.clear();
    display_turn_since_.reset();
    turn_depth_ = 0;
    turn_passed_.notify_all();
  }

  void end_display_turn() {
    (void)with_x([this](XConnection&) -> Status {
      keyboard_->end_turn();
      return ok();
    });
  }

  // Runs `f` on a live connection, under the lock, within `limit` from now
  // (connecting included). A server that stops answering makes the watchdog
  // shut the connection down: the call fails saying so, and the connection
  // is dropped, so the next call makes a new one. A connection lost during
  // the call fails it too: no partial answer counts as a success.
  template <typename F>
  auto with_x(F&& f, std::optional<std::chrono::milliseconds> limit = std::nullopt)
      -> decltype(f(std::declval<XConnection&>())) {
    std::lock_guard lock(mutex_);
    return bounded(limit.value_or(options_.timeout), std::forward<F>(f));
  }

  // `with_x` under `mutex_`, which the caller holds.
  template <typename F>
  auto bounded(std::chrono::milliseconds limit, F&& f) -> decltype(f(std::declval<XConnection&>())) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto x = connect(deadline, limit);
    if (!x.ok()) return kiv::base::err(x.error());
    const std::string name = (*x)->name();
    auto guard = watchdog_.arm(ConnectionNumber((*x)->display()), deadline);
    auto result = f(**x);
    const bool expired = guard.disarm();
    if (expired) {
      disconnect();
      return kiv::base::err(did_not_answer(name, limit));
    }
    if (!(*x)->alive()) {
      const bool for_memory = (*x)->closed_for_memory();
      disconnect();
      return kiv::base::err(for_memory ? connection_out_of_memory(name) : connection_lost(name));
    }
    return result;
  }

  // X holds one item per selection: the first item is served, the others
  // are dropped. The holder of what was there before lets go once the new
  // contents are in place (it may be guarding them for this process).
  Status put(const PasteboardContents& contents, std::optional<PasteboardItem> restore_if_ended) {
    std::lock_guard served(clipboard_mutex_);
    std::lock_guard lock(mutex_);
    auto previous_answers = std::move(holder_answers_);
    holder_answers_.reset();
    clipboard_owner_.reset();
    if (contents.items.empty() || contents.items.front().representations.empty()) {
      return bounded(options_.timeout, [](XConnection& x) { return clear_clipboard(x); });
    }
    if (clipboard_holder_) {
      auto x = connect(options_.timeout);
      if (!x.ok()) return kiv::base::err(x.error());
      auto holder = start_clipboard_holder(*clipboard_holder_, (*x)->name(), contents.items.front(),
                                           std::move(restore_if_ended), options_.timeout);
      if (!holder.ok()) return kiv::base::err(holder.error());
      holder_answers_ = std::move(*holder);
      return ok();
    }
    auto owner = ClipboardOwner::start(display_name(), contents.items.front(), options_.timeout);
    if (!owner.ok()) return kiv::base::err(owner.error());
    clipboard_owner_ = std::move(*owner);
    return ok();
  }

  template <typename F>
  Status on_client(WindowId window, F&& f) {
    return with_x([&](XConnection& x) -> Status {
      auto client = exact_client(x, window);
      if (!client) return fail(ErrorKind::not_found, "window " + std::to_string(window) + " not found");
      return f(x, *client);
    });
  }

  Result<XConnection*> connect(std::chrono::milliseconds timeout) {
    return connect(std::chrono::steady_clock::now() + timeout, timeout);
  }

  // A live connection by `deadline`: the current one while it stands, else
  // a new one. One whose server stopped answering fails the call it is
  // used for within the call's limit, and is dropped then. A server that
  // does not answer the open is named with the call's `limit`.
  Result<XConnection*> connect(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit) {
    if (connection_) {
      if (connection_->still_connected()) return connection_.get();
      disconnect();
    }
    if (!pending_) start_opening();
    auto opened = pending_->wait_until(deadline, limit);
    pending_.reset();
    if (!opened.ok()) {
      // An open that is still under way waits for a server that does not
      // answer: its thread stays with it, another one watches.
      watchdog_.abandon(opening_ticket_);
      return kiv::base::err(opened.error());
    }
    connection_ = std::move(*opened);
    // Keys the last connection's typing let go are pressed again by the
    // last guard, now that it is let go of.
    released_keys_.reset();
    if (clipboard_holder_) released_keys_ = std::make_unique<ReleasedKeysGuard>(*clipboard_holder_, connection_->name());
    keyboard_ = std::make_unique<KeyboardMap>(*connection_, released_keys_.get());
    return connection_.get();
  }

  // Opens on the watchdog's thread, which goes on to watch the connection's
  // calls. Under `mutex_`.
  void start_opening() {
    pending_ = XConnection::start_open(options_.display_name, [this](std::function<void()> job) {
      opening_ticket_ = watchdog_.run(std::move(job));
    });
  }

  // From the first typing on, an interrupt gives borrowed keycodes back
  // before the process ends. Typing fails when the watch it needs cannot
  // be started; the next typing tries again.
  Status watch_interrupts() {
    std::lock_guard lock(watch_mutex_);
    if (interrupt_watch_) return ok();
    auto watch = std::make_unique<InterruptWatch>([this] {
      (void)with_x([this](XConnection&) -> Status {
        if (keyboard_) keyboard_->give_back_all();
        return ok();
      });
    });
    if (watch->failure()) {
      return fail(ErrorKind::out_of_memory, "cannot type: " + *watch->failure(),
                  std::string(kiv::base::kNoThreadRecovery));
    }
    interrupt_watch_ = std::move(watch);
    return ok();
  }

  void disconnect() {
    keyboard_.reset();
    released_keys_.reset();
    capturer_ = WindowCapturer{};
    connection_.reset();
  }

  // The name the current connection uses, so that a second connection reaches the same server.
  std::optional<std::string> display_name() const {
    return connection_ ? std::optional<std::string>(connection_->name()) : options_.display_name;
  }

  static std::optional<ClientWindow> exact_client(XConnection& x, WindowId window) {
    if (window == 0 || window > 0xffffffffULL) return std::nullopt;
    auto client = client_of(x, static_cast<::Window>(window));
    if (!client || client->client != window) return std::nullopt;
    return client;
  }

  static std::vector<WindowInfo> windows_of_pid(XConnection& x, ProcessId pid) {
    std::vector<WindowInfo> out;
    if (pid <= 0) return out;
    Point origin = desktop_origin(x);
    for (const auto& client : stacked_clients(x)) {
      if (window_pid(x, client.client) != pid) continue;
      if (auto info = read_window(x, client, origin)) out.push_back(std::move(*info));
    }
    return out;
  }

  static std::vector<RunningApplication> applications(XConnection& x) {
    std::vector<RunningApplication> out;
    Point origin = desktop_origin(x);
    for (const auto& client : stacked_clients(x)) {
      auto info = read_window(x, client, origin);
      if (!info || info->owner_pid <= 0) continue;
      // One process may show windows of several applications (each window has
      // its own bundle id): one entry per process and bundle id.
      auto app = std::find_if(out.begin(), out.end(), [&](const RunningApplication& a) {
        return a.pid == info->owner_pid && a.identity.bundle_id == info->app.bundle_id;
      });
      if (app == out.end()) {
        out.push_back(RunningApplication{info->owner_pid, info->app,
                                         process_executable_path(info->owner_pid).value_or(""), {}});
        app = out.end() - 1;
      }
      app->windows.push_back(info->id);
    }
    return out;
  }

  X11Options options_;
  CallWatchdog watchdog_;  // bounds every call on the connection
  std::optional<std::string> clipboard_holder_;  // the executable that serves written contents, if any
  std::mutex mutex_;
  std::unique_ptr<XConnection> connection_;
  std::optional<PendingConnection> pending_;  // opening, when no call has waited for it yet
  std::uint64_t opening_ticket_ = 0;          // its job on the watchdog's thread
  std::unique_ptr<ReleasedKeysGuard> released_keys_;  // outlives the keyboard, which tells it
  std::unique_ptr<KeyboardMap> keyboard_;  // before the connection goes, it gives borrowed keys back
  mutable std::mutex turn_mutex_;   // the keyboard's turns among this process's threads
  std::condition_variable turn_passed_;
  std::deque<std::thread::id> turn_line_;  // threads waiting for the keyboard, first come first
  std::thread::id turn_holder_;
  std::string turn_label_;  // the holder's call
  std::optional<std::chrono::steady_clock::time_point> display_turn_since_;  // when the holder got the display's
  int turn_depth_ = 0;
  TypingProgress progress_in_hold_;  // what the holder typed in its hold
  WindowCapturer capturer_;
  std::mutex clipboard_mutex_;  // taken before `mutex_`
  std::unique_ptr<ClipboardOwner> clipboard_owner_;  // serves what `write` put on the clipboard
  std::mutex watch_mutex_;
  std::unique_ptr<InterruptWatch> interrupt_watch_;  // made when typing first starts
  std::optional<HolderAnswers> holder_answers_;       // or the holder process that serves it
  std::optional<PasteboardContents> last_read_;       // what `read` found last, until the next write
  // These come from the desktop modules, each loaded on first use.
  std::unique_ptr<Accessibility> accessibility_ = make_accessibility_proxy(
      desktop_services,
      AtspiDesktop{[this] { return running_applications(); }, [this] { return frontmost_application(); },
                   [this] { return with_x([](XConnection& x) -> Result<Point> { return desktop_origin(x); }); }});
  std::unique_ptr<Approval> approval_ =
      make_approval_proxy(desktop_services, options_.display_name, std::min(options_.timeout, kNoticeConnectLimit));
  std::unique_ptr<ClickWatch> click_watch_ =
      make_click_watch_proxy(desktop_services, options_.display_name, options_.timeout);
  std::unique_ptr<TextRecognition> text_recognition_ = make_text_recognition_proxy(text_recognition_module);
  std::unique_ptr<MediaPlayers> media_ = make_media_players_proxy(media_services);
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform(X11Options options) {
  install_handlers_once();
  watch_stops();
  return std::make_unique<X11Platform>(std::move(options), std::nullopt);
}

std::unique_ptr<Platform> make_x11_platform(X11Options options, std::string clipboard_holder_executable) {
  install_handlers_once();
  watch_stops();
  return std::make_unique<X11Platform>(std::move(options), std::move(clipboard_holder_executable));
}

}  // namespace kiv::platform::linux_x11
