#include "kiv/platform/linux_x11/clipboard_holder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "clipboard.hpp"
#include "clipboard_holder_wire.hpp"
#include "released_keys_guard.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// Generous, but finite: the largest contents a holder accepts.
constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 30;
constexpr auto kConnectTimeout = std::chrono::seconds(10);

std::optional<std::vector<std::uint8_t>> read_all(int fd) {
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > kMaxRequestBytes) return std::nullopt;
    out.insert(out.end(), buffer, buffer + n);
  }
}

void write_line(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// The one-line answer the starter waits for on standard output: "ok" or
// "error: ...". Standard output is closed afterwards so the starter sees the end.
void answer(const std::string& line) {
  write_line(1, line + "\n");
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, 1);
    ::close(null_fd);
  }
}

constexpr int kNoticeFd = 3;

enum class Detached { parent, child, failed };

// The starter reaps this process at once; the holder lives on in a child
// of its own session, away from the starter's terminal and signals, with
// no descriptor of the starter's but `kept` (none: -1) and, with
// `keep_input`, standard input.
Detached detach(const std::string& holder, int kept, bool keep_input) {
  pid_t pid = ::fork();
  if (pid < 0) {
    answer("error: " + holder + " could not start");
    return Detached::failed;
  }
  if (pid > 0) return Detached::parent;
  ::setsid();
  // Keep no descriptor of the starter's other children or pipes alive.
  ::close_range(kept >= 0 ? kept + 1 : 3, ~0U, 0);
  [[maybe_unused]] int ignored = ::chdir("/");
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // Nothing else of the starter's standard input or error stays open here.
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    if (!keep_input) ::dup2(null_fd, 0);
    ::dup2(null_fd, 2);
    ::close(null_fd);
  }
  return Detached::child;
}

// One line of the starter's record, without its line end; none once the
// starter has ended (or sent a line longer than any record).
std::optional<std::string> read_line(int fd, std::string& buffer) {
  constexpr std::size_t kLongestLine = 4096;
  for (;;) {
    if (auto end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    if (buffer.size() > kLongestLine) return std::nullopt;
    char chunk[512];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// The guard of released keys: the display's name, then the record, until
// the starter ends; then the keys still let go are pressed again.
int run_released_keys_guard() {
  ::prctl(PR_SET_NAME, "kiv", 0, 0, 0);
  std::string buffer;
  auto display_name = read_line(0, buffer);
  if (!display_name || display_name->empty()) {
    answer("error: the released keys' guard received no display");
    return 2;
  }
  switch (detach("the released keys' guard", -1, true)) {
    case Detached::failed: return 1;
    case Detached::parent: return 0;
    case Detached::child: break;
  }
  // It answers before it connects: the starter may hold the X server grabbed.
  answer("ok");
  std::set<unsigned int> released;
  while (auto line = read_line(0, buffer)) {
    std::istringstream words(*line);
    std::string verb;
    words >> verb;
    if (verb == "restored") released.clear();
    if (verb != "released") continue;
    for (unsigned int keycode = 0; words >> keycode;) released.insert(keycode);
  }
  if (!released.empty()) {
    if (auto x = XConnection::open(*display_name, kConnectTimeout); x.ok()) press_again(**x, released);
  }
  // Closing a connection whose server is gone can block in Xlib: leave at once.
  ::_exit(0);
}

int run_holder(bool notices) {
  // Started through /proc/self/exe, the process would show as "exe".
  ::prctl(PR_SET_NAME, "kiv", 0, 0, 0);
  auto bytes = read_all(0);
  auto request = bytes ? decode_holder_request(*bytes) : std::nullopt;
  if (!request) {
    answer("error: the clipboard holder received no readable contents");
    return 2;
  }
  switch (detach("the clipboard holder", notices ? kNoticeFd : -1, false)) {
    case Detached::failed: return 1;
    case Detached::parent: return 0;
    case Detached::child: break;
  }
  if (notices) ::fcntl(kNoticeFd, F_SETFL, ::fcntl(kNoticeFd, F_GETFL) | O_NONBLOCK);
  // Each answered request for the data is one line to the starter (when it
  // asked for them), who may have stopped reading: a full pipe drops the
  // line, a closed one is ignored.
  std::function<void()> notice;
  if (notices) notice = [] { write_line(kNoticeFd, "requested\n"); };
  // Lent contents are guarded: when the starter ends (the notice pipe has
  // no reader left) while they are still held, the holder puts back what
  // was there before, or gives the clipboard up.
  std::optional<ClipboardOwner::Guard> guard;
  if (notices && request->restore_if_ended) guard = ClipboardOwner::Guard{kNoticeFd, *request->restore_if_ended};
  auto owner = ClipboardOwner::start(request->display_name, std::move(request->item), kConnectTimeout,
                                     std::move(notice), std::move(guard));
  if (!owner.ok()) {
    answer("error: " + owner.error().message);
    return 1;
  }
  answer("ok");
  (*owner)->wait_released();
  // Nothing is left to tidy, and closing a connection whose server is gone
  // can block in Xlib: leave at once.
  ::_exit(0);
}

}  // namespace

std::optional<int> run_clipboard_holder_if_requested(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != kClipboardHolderMarker) return std::nullopt;
  if (arguments.size() == 3 && arguments[2] == kClipboardHolderNotices) return run_holder(true);
  if (arguments.size() == 3 && arguments[2] == kReleasedKeysGuard) return run_released_keys_guard();
  if (arguments.size() != 2) return 2;
  return run_holder(false);
}

}  // namespace kiv::platform::linux_x11
