#pragma once
// The sources whose connections authenticated, and when they last did: a
// newcomer from one of them keeps its place while others flood a listener.
// Bounded (the least recent go first), shared by a daemon's listeners; its
// text form is what the daemon keeps across restarts.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::http {

class KnownSources {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr std::size_t kMost = 1024;
  // A source not seen to authenticate for this long is forgotten.
  static constexpr std::chrono::hours kLife{24 * 30};
  // A source seen again is written again only this long after it was last.
  static constexpr std::chrono::hours kRefresh{1};
  // The longest source a text may hold (an IPv6 /64 or a user at an address).
  static constexpr std::size_t kLongestSource = 96;

  // An authentication from `source` at `now`.
  void remember(std::string_view source, Clock::time_point now = Clock::now());
  bool known(std::string_view source, Clock::time_point now = Clock::now()) const;
  std::size_t size() const;

  // One line per source, least recent first: "<seconds since the epoch> <source>\n".
  std::string text() const;
  // Adds the sources of such a text, within the bounds; lines of any other
  // form are skipped.
  void load(std::string_view text, Clock::time_point now = Clock::now());
  // Runs after a change worth keeping, on the thread that made it, with no
  // lock held.
  void on_change(std::function<void()> saver);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Under the lock: true when it is worth saving.
  bool put_locked(std::string_view source, Clock::time_point when);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point, Hash, std::equal_to<>> sources_;
  std::function<void()> saver_;
};

}  // namespace kiv::http
