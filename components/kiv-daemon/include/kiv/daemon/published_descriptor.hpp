#pragma once
// The discovery descriptor a running daemon publishes, held for the
// daemon's life under an exclusive lock so that one daemon owns each
// descriptor path.

#include <filesystem>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

class PublishedDescriptor {
 public:
  // Creates the folder (new folders 0700) and locks "<name>.lock" beside
  // the descriptor without waiting ("another KIV API server owns {lock
  // path}: {}" when another daemon holds it). Nothing is published yet:
  // the daemon takes the lock before it binds anything.
  static kiv::base::Result<PublishedDescriptor, std::string> lock(const std::filesystem::path& path);

  // Under the lock, replaces the descriptor atomically with
  // {"endpoint":…,"instance_id":<new UUID v7>} and a line feed, written
  // under "<name>.tmp-<instance id>". A failure names the descriptor and
  // leaves no temporary file; the lock is kept.
  kiv::base::Status<std::string> publish(std::string_view endpoint);

  // `lock`, then `publish`; a failed publication releases the lock.
  static kiv::base::Result<PublishedDescriptor, std::string> publish(const std::filesystem::path& path,
                                                                     std::string_view endpoint);

  PublishedDescriptor(PublishedDescriptor&&) noexcept = default;
  PublishedDescriptor& operator=(PublishedDescriptor&&) noexcept;
  PublishedDescriptor(const PublishedDescriptor&) = delete;
  PublishedDescriptor& operator=(const PublishedDescriptor&) = delete;
  // Releases: removes the descriptor when it still holds this instance ID,
  // then unlocks. The lock file stays.
  ~PublishedDescriptor();

  const std::filesystem::path& path() const { return path_; }
  // Empty until published.
  const std::string& instance_id() const { return instance_id_; }

 private:
  PublishedDescriptor(std::filesystem::path path, kiv::base::UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  void release();

  std::filesystem::path path_;
  std::string instance_id_;
  kiv::base::UniqueFd lock_;  // invalid once moved from or released
};

}  // namespace kiv::daemon
