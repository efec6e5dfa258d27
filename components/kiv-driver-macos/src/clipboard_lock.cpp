// The cross-process clipboard lock.

#include "kiv/driver_macos/clipboard_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "kiv/base/lock_file.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos::session {

using kiv::driver_common::DriverError;

namespace {

constexpr std::size_t kMaxLockText = 4096;

enum class Verdict { held, stale, gone };

// ASCII white space, as a pid line is written.
std::string_view trim_ascii(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool same_file(const std::filesystem::path& path, std::uint64_t device, std::uint64_t inode) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && static_cast<std::uint64_t>(now.st_dev) == device &&
         static_cast<std::uint64_t>(now.st_ino) == inode;
}

// Judges the lock found at `path` and deletes it when stale, while no other
// waiter judges (the companion lock), and only while the path still names
// the file that was judged.
kiv::base::Result<Verdict, DriverError> judge(const std::filesystem::path& path, native::input::InputCalls& calls) {
  std::filesystem::path companion = path;
  companion += ".judge";
  auto judging = kiv::base::LockFile::try_acquire(companion);
  if (!judging.ok()) return Verdict::held;  // another waiter is judging it now
  kiv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? Verdict::gone : Verdict::held;
  struct stat judged {};
  if (::fstat(fd.get(), &judged) != 0) return Verdict::held;
  std::string text;
  char buffer[512];
  while (text.size() < kMaxLockText) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Verdict::held;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  fd.reset();
  auto pid = clipboard_lock_pid(text);
  if (!pid) return Verdict::held;
  // A pid beyond the range of process ids would name a process group (or
  // every process) to kill(2): no process owns it.
  const bool stale = *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
                     !calls.process_alive(static_cast<std::int32_t>(*pid));
  if (!stale) return Verdict::held;
  if (!same_file(path, static_cast<std::uint64_t>(judged.st_dev), static_cast<std::uint64_t>(judged.st_ino))) {
    return Verdict::gone;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return kiv::base::err(backend("failed to remove stale clipboard lock " + path.string() + ": " +
                                  kiv::base::os_error_text(errno)));
  }
  return Verdict::stale;
}

}  // namespace

std::optional<std::uint32_t> clipboard_lock_pid(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("pid=")) continue;
    std::string_view number = trim_ascii(line.substr(4));
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint32_t pid = 0;
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    auto [rest, ec] = std::from_chars(number.data(), number.data() + number.size(), pid);
    if (ec != std::errc{} || rest != number.data() + number.size()) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

kiv::base::Result<std::filesystem::path, DriverError> clipboard_lock_path() {
  auto folder = kiv::base::user_runtime_dir();
  if (!folder.ok()) {
    return kiv::base::err(backend("failed to acquire macOS clipboard lock: " + folder.error()));
  }
  return *folder / kClipboardLockName;
}

kiv::base::Result<ClipboardLock, DriverError> ClipboardLock::acquire(const std::filesystem::path& path,
                                                                     native::input::InputCalls& calls,
                                                                     kiv::base::Duration timeout,
                                                                     kiv::base::Duration poll) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    kiv::base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) {
      struct stat created {};
      ::fstat(fd.get(), &created);
      const std::string content = "pid=" + std::to_string(::getpid()) + "\n";
      // The lock is the file's existence; a failed write is of no matter.
      [[maybe_unused]] auto written = ::write(fd.get(), content.data(), content.size());
      return ClipboardLock(path, static_cast<std::uint64_t>(created.st_dev),
                           static_cast<std::uint64_t>(created.st_ino));
    }
    if (errno != EEXIST) {
      return kiv::base::err(backend("failed to acquire macOS clipboard lock " + path.string() + ": " +
                                    kiv::base::os_error_text(errno)));
    }
    auto verdict = judge(path, calls);
    if (!verdict.ok()) return kiv::base::err(std::move(verdict).error());
    if (std::chrono::steady_clock::now() - start >= timeout.to_chrono()) {
      return kiv::base::err(backend("timed out waiting for macOS clipboard lock at " + path.string()));
    }
    std::this_thread::sleep_for(poll.to_chrono());
  }
}

ClipboardLock::ClipboardLock(ClipboardLock&& other) noexcept
    : path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_), held_(other.held_) {
  other.held_ = false;
}

ClipboardLock::~ClipboardLock() {
  if (held_ && same_file(path_, device_, inode_)) ::unlink(path_.c_str());
}

}  // namespace kiv::driver_macos::session
