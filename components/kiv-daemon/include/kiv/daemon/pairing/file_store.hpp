#pragma once
// The pairing store file: read once at open, replaced whole and atomically
// by every update, owned by one process at a time through its lock file.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/pairing/pairing_error.hpp"
#include "kiv/daemon/pairing/records.hpp"

namespace kiv::daemon::pairing::persistence {

// The store named by `path`'s last component in the open folder `folder`;
// a missing file is the empty store at revision 0.
StoreResult<StoreFile> read_store(int folder, const std::filesystem::path& path);
// The store's text: the pretty JSON document and one line feed.
std::string store_text(const StoreFile& store);
// The store read from its text; errors name `path`.
StoreResult<StoreFile> parse_store(std::string_view text, const std::filesystem::path& path);
// The invariants checked at load and before every write.
kiv::base::Status<PairingError> validate_store(const StoreFile& store);
// "<store>.lock" and "<store>.tmp-<uuid v7>" beside the store.
std::filesystem::path lock_path_for(const std::filesystem::path& store_path);
std::filesystem::path temporary_path_for(const std::filesystem::path& store_path);

struct FileStoreOptions {
  // Flushes the store's folder after a write; 0 or an errno value. Null
  // means fsync(2); tests make it fail.
  int (*flush_folder)(int folder_fd) = nullptr;
  // Runs once the folder has been checked, before anything is opened in
  // it; tests swap the folder here.
  std::function<void()> folder_checked;
};

class FileStore {
 public:
  // Creates the missing parent folders (0700), checks and keeps the
  // store's folder open, takes the lock file's exclusive lock without
  // waiting and reads the store; later writes go into that folder.
  static StoreResult<std::shared_ptr<FileStore>> open(std::filesystem::path path, FileStoreOptions options = {});

  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A copy of the Devices, for resolving selectors.
  std::vector<PairingRecord> devices() const;

  // Runs `read` on the current state under the shared lock.
  template <typename F>
  auto with_snapshot(F&& read) const {
    std::shared_lock lock(snapshot_lock_);
    return read(static_cast<const StoreFile&>(snapshot_));
  }

  // Runs `mutate` (StoreFile& -> StoreResult<T>) on a copy of the state;
  // when it succeeds, the copy gets the next revision, is validated and
  // written, and becomes the state. Updates run one at a time.
  template <typename F>
  auto update(F&& mutate) -> decltype(mutate(std::declval<StoreFile&>())) {
    std::lock_guard mutation(mutation_lock_);
    StoreFile copy;
    {
      std::shared_lock lock(snapshot_lock_);
      copy = snapshot_;
    }
    auto value = mutate(copy);
    if (!value) return value;
    if (auto committed = commit(std::move(copy)); !committed) return kiv::base::err(std::move(committed).error());
    return value;
  }

 private:
  FileStore(std::filesystem::path path, FileStoreOptions options, kiv::base::UniqueFd folder, kiv::base::UniqueFd lock,
            StoreFile state)
      : path_(std::move(path)),
        options_(options),
        folder_(std::move(folder)),
        lock_(std::move(lock)),
        snapshot_(std::move(state)) {}

  // Called with the mutation lock held. After DurabilityUnconfirmed the
  // state is committed all the same.
  kiv::base::Status<PairingError> commit(StoreFile next);
  kiv::base::Status<PairingError> write(const StoreFile& store) const;

  const std::filesystem::path path_;
  const FileStoreOptions options_;
  const kiv::base::UniqueFd folder_;  // the folder checked at open: every file is opened in it
  const kiv::base::UniqueFd lock_;    // holds the flock for the store's life
  mutable std::shared_mutex snapshot_lock_;
  StoreFile snapshot_;
  std::mutex mutation_lock_;
};

}  // namespace kiv::daemon::pairing::persistence
