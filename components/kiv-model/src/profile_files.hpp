#pragma once
// The store's file work: reading, the mutation lock and atomic replacement.

#include <filesystem>
#include <string>

#include "kiv/base/unique_fd.hpp"
#include "kiv/profile.hpp"

namespace kiv::profile::files {

// The whole file; an Open error (with its errno) when it cannot be read.
ProfileResult<std::string> read_store(const std::filesystem::path& path);

// Holds the exclusive lock on the store's lock file until destroyed.
class MutationLock {
 public:
  static ProfileResult<MutationLock> acquire(const std::filesystem::path& store_path);

 private:
  explicit MutationLock(kiv::base::UniqueFd fd) : fd_(std::move(fd)) {}
  kiv::base::UniqueFd fd_;
};

// Writes `text` to a fresh temporary file beside the store, syncs it,
// renames it over the store and syncs the folder.
kiv::base::Status<ProfileError> replace_store(const std::filesystem::path& store_path, const std::string& text);

}  // namespace kiv::profile::files
