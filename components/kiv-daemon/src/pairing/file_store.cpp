#include "kiv/daemon/pairing/file_store.hpp"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_folder.hpp"
#include "kiv/base/uuid.hpp"

namespace kiv::daemon::pairing::persistence {
namespace {

using kiv::base::err;
using kiv::base::os_error_text;

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

PairingError update_error(const std::filesystem::path& path, std::string message) {
  return PairingError::update(shown(path), std::move(message));
}

}  // namespace

std::filesystem::path lock_path_for(const std::filesystem::path& store_path) {
  return std::filesystem::path(store_path).replace_extension("lock");
}

std::filesystem::path temporary_path_for(const std::filesystem::path& store_path) {
  return std::filesystem::path(store_path).replace_extension("tmp-" + kiv::base::Uuid::new_v7().to_string());
}

StoreResult<StoreFile> read_store(int folder, const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in its place is refused rather than waited
  // on, and never a controlling terminal.
  int raw;
  do {
    raw = ::openat(folder, path.filename().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) return StoreFile{};
    if (errno == ELOOP) return err(PairingError::untrusted(shown(path), "it is a symbolic link"));
    // A socket cannot be opened at all: say what it is rather than ENXIO.
    const int error = errno;
    struct stat named{};
    if (::fstatat(folder, path.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(named.st_mode) &&
        !S_ISDIR(named.st_mode))
      return err(PairingError::untrusted(shown(path), "it is not a regular file"));
    return err(PairingError::read(shown(path), os_error_text(error)));
  }
  kiv::base::UniqueFd opened(raw);
  if (auto trusted = kiv::base::check_private_file(opened.get(), path, kiv::base::kOthersMayNotReadOrWrite); !trusted)
    return err(PairingError::untrusted(shown(path), "it " + trusted.error()));
  auto text = kiv::base::read_all(opened.get());
  if (!text) return err(PairingError::read(shown(path), os_error_text(text.error())));
  auto store = parse_store(text.value(), path);
  if (!store) return store;
  if (store->version != StoreFile::kVersion) return err(PairingError::unsupported_version(store->version, shown(path)));
  if (auto valid = validate_store(store.value()); !valid) return err(std::move(valid).error());
  return store;
}

StoreResult<std::shared_ptr<FileStore>> FileStore::open(std::filesystem::path path, FileStoreOptions options) {
  if (!path.has_filename() || path == path.root_path()) {
    return err(update_error(path, "pairing store path has no parent"));
  }
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";  // a bare file name lives in the working directory
  // The folder is ours and private at every open, reached through folders
  // only we or root can change: a store, lock or temporary file another
  // user could have put there is never used. What follows happens in the
  // folder checked here, through its descriptor, whatever is put at its
  // path later.
  auto folder = kiv::base::open_private_folder(parent);
  if (!folder) {
    const auto& failure = folder.error();
    const std::string above = failure.last ? std::string() : shown(failure.where) + ": ";
    using Step = kiv::base::FolderError::Step;
    switch (failure.step) {
      case Step::Refused:
        if (!failure.last)
          return err(PairingError::untrusted(shown(path), "the folder above it " + shown(failure.where) + " " + failure.reason));
        return err(PairingError::untrusted(shown(path), "its folder " + shown(parent) + " " + failure.reason));
      case Step::Create: return err(update_error(path, "failed to create parent directory: " + above + failure.reason));
      case Step::Open: return err(update_error(parent, "failed to open directory: " + above + failure.reason));
      case Step::Protect: return err(update_error(parent, "failed to set directory permissions: " + failure.reason));
    }
  }

  if (options.folder_checked) options.folder_checked();

  const std::filesystem::path lock_path = lock_path_for(path);
  int raw;
  do {
    raw = ::openat(folder->get(), lock_path.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return err(update_error(path, "failed to open lock " + shown(lock_path) + ": " + os_error_text(errno)));
  kiv::base::UniqueFd lock(raw);
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) {
    return err(update_error(path, "failed to inspect lock " + shown(lock_path) + ": " + os_error_text(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    return err(update_error(path, "failed to open lock " + shown(lock_path) + ": it is not a regular file"));
  }
  if (::fchmod(lock.get(), 0600) != 0) {
    return err(update_error(lock_path, "failed to set file permissions: " + os_error_text(errno)));
  }
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    return err(update_error(path, "another pairing-store owner holds " + shown(lock_path) + ": " + os_error_text(errno)));
  }

  auto state = read_store(folder->get(), path);
  if (!state) return err(std::move(state).error());  // closing the lock file releases the lock
  return std::shared_ptr<FileStore>(new FileStore(std::move(path), options, std::move(folder).value(), std::move(lock),
                                                  std::move(state).value()));
}

std::vector<PairingRecord> FileStore::devices() const {
  std::shared_lock lock(snapshot_lock_);
  return snapshot_.devices;
}

kiv::base::Status<PairingError> FileStore::commit(StoreFile next) {
  if (next.revision == std::numeric_limits<std::uint64_t>::max()) {
    return err(update_error(path_, "pairing store revision overflow"));
  }
  ++next.revision;
  if (auto valid = validate_store(next); !valid) return valid;
  auto written = write(next);
  if (!written && written.error().kind() != PairingError::Kind::DurabilityUnconfirmed) return written;
  {
    std::unique_lock lock(snapshot_lock_);
    snapshot_ = std::move(next);
  }
  return written;
}

kiv::base::Status<PairingError> FileStore::write(const StoreFile& store) const {
  kiv::base::AtomicWriteOptions write_options;
  write_options.mode = 0600;
  const std::filesystem::path temporary = temporary_path_for(path_);
  write_options.temporary = temporary.filename();
  write_options.flush_folder = options_.flush_folder;
  auto written = kiv::base::replace_file_atomically_at(folder_.get(), path_.parent_path(), path_.filename().string(),
                                                       store_text(store), write_options);
  if (written) return kiv::base::Ok{};
  const auto& failure = written.error();
  const std::string os_error = os_error_text(failure.os_error);
  using Step = kiv::base::AtomicWriteStep;
  switch (failure.step) {
    case Step::Create: return err(update_error(path_, "failed to create temporary store: " + os_error));
    case Step::Protect: return err(update_error(temporary, "failed to set file permissions: " + os_error));
    case Step::Write: return err(update_error(path_, "failed to encode store: " + os_error));
    case Step::Flush: return err(update_error(path_, "failed to sync store: " + os_error));
    case Step::Publish: return err(update_error(path_, "failed to publish store: " + os_error));
    case Step::FolderFlush: return err(PairingError::durability_unconfirmed(store.revision, os_error));
  }
  return err(update_error(path_, failure.message));
}

}  // namespace kiv::daemon::pairing::persistence
