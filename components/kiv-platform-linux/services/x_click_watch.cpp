#include "x_click_watch.hpp"

#include "press_watch.hpp"
#include "teach_click_panel.hpp"
#include "x_connection.hpp"
#include "x_event_wait.hpp"

namespace kiv::platform::linux_x11 {

namespace {

using std::chrono::steady_clock;

// Nobody answering the panel for this long is taken as nobody being there.
constexpr std::chrono::minutes kReadyLimit{15};
constexpr const char* kPressReadyAgain = "run debug.teachClick again and press Ready before clicking the target";

// The panel and the watch share one connection of their own: the platform's
// connection stays free while they block, and since the server orders all
// events on a connection, every press after the Ready press is seen.
class XClickWatch final : public ClickWatch {
 public:
  XClickWatch(std::optional<std::string> display_name, std::chrono::milliseconds connect_timeout)
      : display_name_(std::move(display_name)), connect_timeout_(connect_timeout) {}

  Result<std::optional<ObservedPress>> teach(const std::string& prompt, std::chrono::milliseconds timeout) override {
    auto connection = XConnection::open(display_name_, connect_timeout_);
    if (!connection.ok()) return kiv::base::err(connection.error());
    XConnection& x = **connection;
    // Watching starts before the panel shows, so no press after Ready can slip by.
    auto watch = RawPressWatch::start(x);
    if (!watch.ok()) return kiv::base::err(watch.error());
    auto panel = std::make_unique<ReadyPanel>(x, prompt);

    auto deadline = steady_clock::now() + kReadyLimit;
    for (;;) {
      while (XPending(x.display()) > 0) {
        XEvent event;
        XNextEvent(x.display(), &event);
        if (!panel) {
          if (auto press = (*watch)->press_of(event)) return std::optional<ObservedPress>(*press);
          continue;
        }
        switch (panel->handle(event)) {
          case ReadyPanel::Answer::ready:
            deadline = steady_clock::now() + timeout;
            panel.reset();
            break;
          case ReadyPanel::Answer::closed:
            return fail(ErrorKind::failed, "the teach-click panel was closed before Ready was pressed",
                        kPressReadyAgain);
          case ReadyPanel::Answer::none:
            break;
        }
      }
      if (!x.alive()) return kiv::base::err(display_unavailable(x.name()));
      if (!wait_for_x_events(x, deadline, std::chrono::milliseconds(250))) {
        if (!panel) return std::optional<ObservedPress>();
        return fail(ErrorKind::timed_out, "nobody pressed Ready on the teach-click panel", kPressReadyAgain);
      }
    }
  }

 private:
  std::optional<std::string> display_name_;
  std::chrono::milliseconds connect_timeout_;
};

}  // namespace

std::unique_ptr<ClickWatch> make_x_click_watch(std::optional<std::string> display_name,
                                               std::chrono::milliseconds connect_timeout) {
  return std::make_unique<XClickWatch>(std::move(display_name), connect_timeout);
}

}  // namespace kiv::platform::linux_x11
