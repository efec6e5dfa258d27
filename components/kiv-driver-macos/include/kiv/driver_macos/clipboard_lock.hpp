#pragma once
// The lock that keeps the pastes of every kiv process of one user apart: a
// file in the user's runtime folder that exists while a paste runs and
// holds "pid=<owner>".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_macos/input_calls.hpp"

namespace kiv::driver_macos::session {

inline constexpr std::string_view kClipboardLockName = "kiv-macos-clipboard.lock";
inline constexpr kiv::base::Duration kClipboardLockTimeout = kiv::base::Duration::from_secs(5);
inline constexpr kiv::base::Duration kClipboardLockPoll = kiv::base::Duration::from_millis(50);

// The owner's pid of a lock file's text: the first line that begins with
// "pid=", trimmed, an unsigned 32-bit decimal with an optional "+". None
// when there is no such line or it holds no such number.
std::optional<std::uint32_t> clipboard_lock_pid(std::string_view text);

// The lock file in the user's runtime folder.
kiv::base::Result<std::filesystem::path, kiv::driver_common::DriverError> clipboard_lock_path();

// Held from a successful exclusive creation of the file until destruction,
// which deletes the file (when it is still the one created).
class ClipboardLock {
 public:
  // Creates the file, judging a lock found there stale when its pid is 0,
  // above the range of process ids, or of no living process; waits in
  // steps of `poll` for at most `timeout` (about 5 seconds by default).
  static kiv::base::Result<ClipboardLock, kiv::driver_common::DriverError> acquire(
      const std::filesystem::path& path, native::input::InputCalls& calls,
      kiv::base::Duration timeout = kClipboardLockTimeout, kiv::base::Duration poll = kClipboardLockPoll);

  ClipboardLock(ClipboardLock&& other) noexcept;
  ClipboardLock& operator=(ClipboardLock&&) = delete;
  ClipboardLock(const ClipboardLock&) = delete;
  ~ClipboardLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  ClipboardLock(std::filesystem::path path, std::uint64_t device, std::uint64_t inode)
      : path_(std::move(path)), device_(device), inode_(inode) {}

  std::filesystem::path path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool held_ = true;
};

}  // namespace kiv::driver_macos::session
