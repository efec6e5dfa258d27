#include "profile_files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"


namespace kiv::profile::files {
namespace {

using kiv::base::err;
using kiv::base::Ok;

// Numbers this process's temporary files, across every store.
std::atomic<std::uint64_t> temp_file_sequence{0};

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

ProfileError write_error(std::string_view what, const std::filesystem::path& path, int errnum) {
  return ProfileError(ProfileError::Kind::Write,
                      "failed to write " + std::string(what) + " " + shown(path) + ": " + kiv::base::os_error_text(errnum),
                      errnum);
}

ProfileError no_usable_parent(const std::filesystem::path& store_path) {
  return ProfileError(ProfileError::Kind::NoUsableParent, "profile store path has no usable parent: " + shown(store_path));
}

// The store's folder; "." for a bare file name.
std::filesystem::path parent_of(const std::filesystem::path& store_path) {
  std::filesystem::path parent = store_path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Creates `folder` and its missing ancestors (0700); the errno of a failure.
int make_folders(const std::filesystem::path& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (int failed = make_folders(parent)) return failed;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

int sync_folder(const std::filesystem::path& folder) {
  kiv::base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return 0;
}

}  // namespace

ProfileResult<std::string> read_store(const std::filesystem::path& path) {
  auto text = kiv::base::read_whole_file(path);
  if (!text)
    return err(ProfileError(ProfileError::Kind::Open,
                            "failed to open config profile store " + shown(path) + ": " + text.error().to_string(),
                            text.error().system_error));
  return std::move(text).value();
}

ProfileResult<MutationLock> MutationLock::acquire(const std::filesystem::path& store_path) {
  if (store_path.filename().empty()) return err(no_usable_parent(store_path));
  std::filesystem::path parent = parent_of(store_path);
  if (int failed = make_folders(parent)) return err(write_error("profile mutation lock", parent, failed));
  std::filesystem::path lock_path = store_path;
  lock_path.replace_extension("lock");
  kiv::base::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return err(write_error("profile mutation lock", lock_path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return err(write_error("profile mutation lock", lock_path, errno));
  if (!S_ISREG(info.st_mode)) {
    return err(ProfileError(ProfileError::Kind::Write,
                            "failed to write profile mutation lock " + shown(lock_path) + ": it is not a regular file"));
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return err(write_error("profile mutation lock", lock_path, errno));
  }
  return MutationLock(std::move(fd));
}

kiv::base::Status<ProfileError> replace_store(const std::filesystem::path& store_path, const std::string& text) {
  std::filesystem::path name = store_path.filename();
  if (name.empty()) return err(no_usable_parent(store_path));
  std::filesystem::path parent = parent_of(store_path);
  if (int failed = make_folders(parent)) return err(write_error("config profile store", parent, failed));
  const std::uint64_t sequence = temp_file_sequence.fetch_add(1);
  if (!kiv::base::is_valid_utf8(name.native())) return err(no_usable_parent(store_path));
  std::filesystem::path temp = parent / ("." + name.native() + "." + std::to_string(::getpid()) + "." +
                                          std::to_string(sequence) + ".tmp");
  auto fail = [&](const std::filesystem::path& named, int errnum) {
    ::unlink(temp.c_str());
    return write_error("config profile store", named, errnum);
  };
  kiv::base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return err(fail(temp, errno));
  if (auto written = kiv::base::write_all(fd.get(), text); !written) return err(fail(temp, errno ? errno : EIO));
  if (::fsync(fd.get()) != 0) return err(fail(temp, errno));
  if (::rename(temp.c_str(), store_path.c_str()) != 0) return err(fail(store_path, errno));
  if (int failed = sync_folder(parent)) return err(write_error("config profile store", parent, failed));
  return Ok{};
}

}  // namespace kiv::profile::files
