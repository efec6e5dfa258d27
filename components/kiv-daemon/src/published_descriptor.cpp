#include "kiv/daemon/published_descriptor.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/uuid.hpp"
#include "kiv/discovery.hpp"
#include "parent_folder.hpp"

namespace kiv::daemon {
namespace {

using kiv::base::err;
using kiv::base::os_error_text;

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

std::string write_failure(const kiv::base::AtomicWriteError& failure, const std::filesystem::path& descriptor,
                          const std::filesystem::path& temporary) {
  const std::string os_error = os_error_text(failure.os_error);
  using Step = kiv::base::AtomicWriteStep;
  switch (failure.step) {
    case Step::Create: return "failed to create daemon descriptor " + shown(temporary) + ": " + os_error;
    case Step::Protect: return "failed to protect daemon state file " + shown(temporary) + ": " + os_error;
    case Step::Write: return "failed to write daemon descriptor " + shown(descriptor) + ": " + os_error;
    case Step::Flush: return "failed to sync daemon descriptor " + shown(descriptor) + ": " + os_error;
    case Step::Publish: return "failed to publish daemon descriptor " + shown(descriptor) + ": " + os_error;
    case Step::FolderFlush: break;  // not asked for
  }
  return failure.message;
}

}  // namespace

kiv::base::Result<PublishedDescriptor, std::string> PublishedDescriptor::lock(const std::filesystem::path& path) {
  auto parent = parent_folder(path);
  if (!parent) return err("daemon descriptor path has no parent: " + shown(path));
  if (!parent->empty()) {
    if (auto created = kiv::base::create_private_dirs_errno(*parent); !created) {
      return err("failed to create daemon state directory " + shown(*parent) + ": " + os_error_text(created.error()));
    }
  }

  const auto lock_path = std::filesystem::path(path).replace_extension("lock");
  auto opened = kiv::base::open_nofollow_errno(lock_path, O_RDWR | O_CREAT, 0600);
  if (!opened) return err("failed to open daemon lock " + shown(lock_path) + ": " + os_error_text(opened.error()));
  kiv::base::UniqueFd lock = std::move(opened).value();
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) {
    return err("failed to open daemon lock " + shown(lock_path) + ": " + os_error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return err("failed to open daemon lock " + shown(lock_path) + ": it is not a regular file");
  if (::fchmod(lock.get(), 0600) != 0) {
    return err("failed to protect daemon state file " + shown(lock_path) + ": " + os_error_text(errno));
  }
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return err("another KIV API server owns " + shown(lock_path) + ": " + os_error_text(errno));
  return PublishedDescriptor(path, std::move(lock));
}

kiv::base::Status<std::string> PublishedDescriptor::publish(std::string_view endpoint) {
  std::string instance_id = kiv::base::Uuid::new_v7().to_string();
  kiv::discovery::Descriptor descriptor{std::string(endpoint), instance_id};
  kiv::base::AtomicWriteOptions options;
  options.mode = 0600;
  options.temporary = std::filesystem::path(path_).replace_extension("tmp-" + instance_id);
  options.sync_folder = false;
  auto written = kiv::base::replace_file_atomically(path_, descriptor.to_json() + "\n", options);
  if (!written) return err(write_failure(written.error(), path_, options.temporary));
  instance_id_ = std::move(instance_id);
  return kiv::base::Ok{};
}

kiv::base::Result<PublishedDescriptor, std::string> PublishedDescriptor::publish(const std::filesystem::path& path,
                                                                                 std::string_view endpoint) {
  auto locked = lock(path);
  if (!locked) return err(std::move(locked).error());
  if (auto published = locked->publish(endpoint); !published) return err(std::move(published).error());
  return std::move(locked).value();
}

PublishedDescriptor& PublishedDescriptor::operator=(PublishedDescriptor&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    instance_id_ = std::move(other.instance_id_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

PublishedDescriptor::~PublishedDescriptor() { release(); }

void PublishedDescriptor::release() {
  if (!lock_) return;
  auto current = kiv::discovery::read_descriptor(path_);
  if (!instance_id_.empty() && current && current.value() && current.value()->instance_id == instance_id_)
    ::unlink(path_.c_str());
  lock_.reset();
}

}  // namespace kiv::daemon
