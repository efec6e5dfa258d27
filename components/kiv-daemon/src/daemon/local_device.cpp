#include "daemon/local_device.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "daemon/device_id_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_folder.hpp"
#include "kiv/base/uuid.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/resource.hpp"
#include "random_id.hpp"

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::os_error_text;

namespace {

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

enum class ReadOutcome { Read, Missing, Failed, Untrusted };

// The contents of the file `path` names in the open folder `folder`, not
// following a symbolic link, when nobody but us could have written it;
// else `refusal` says why.
ReadOutcome read_file(int folder, const std::filesystem::path& path, std::string& text, int& error,
                      std::string& refusal) {
  // Non-blocking, so that a FIFO in its place is refused rather than waited
  // on, and never a controlling terminal.
  int raw;
  do {
    raw = ::openat(folder, path.filename().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    error = errno;
    if (error == ELOOP) {
      refusal = "it is a symbolic link";
      return ReadOutcome::Untrusted;
    }
    return error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  kiv::base::UniqueFd fd(raw);
  if (auto trusted = kiv::base::check_private_file(fd.get(), path, kiv::base::kOthersMayNotWrite); !trusted) {
    refusal = "it " + trusted.error();
    return ReadOutcome::Untrusted;
  }
  auto read = kiv::base::read_all(fd.get());
  if (!read) {
    error = read.error();
    return ReadOutcome::Failed;
  }
  text = std::move(read).value();
  return ReadOutcome::Read;
}

}  // namespace

kiv::base::Result<std::string, std::string> validate_device_id(const std::filesystem::path& path,
                                                              std::string_view text) {
  if (text.size() >= 7 && text.starts_with("device_")) {
    if (kiv::base::Uuid::parse(text.substr(7))) return std::string(text);
  } else if (kiv::resource::is_hex_id(text, 64)) {
    // Lower-cased: every outgoing record shows the ID in lower case, so
    // lookups must match that form.
    return kiv::resource::ascii_lower(text);
  }
  return err("invalid local Device ID in " + shown(path));
}

kiv::base::Result<std::string, std::string> local_device_id(const std::filesystem::path& state_root,
                                                           const std::function<void()>& folder_checked) {
  auto control = state_root / "control";
  // Ours and private at every open, reached through folders only we or
  // root can change: an ID another user could have written is never read.
  // The ID is read and written in the folder checked here.
  auto folder = kiv::base::open_private_folder(control);
  if (!folder) {
    const auto& failure = folder.error();
    // The folder concerned, when it is one above `control`.
    const std::string above = failure.last ? std::string() : shown(failure.where) + ": ";
    using Step = kiv::base::FolderError::Step;
    switch (failure.step) {
      case Step::Refused:
        if (!failure.last)
          return err("refusing control-plane directory " + shown(control) + ": the folder above it " +
                     shown(failure.where) + " " + failure.reason);
        return err("refusing control-plane directory " + shown(control) + ": it " + failure.reason);
      case Step::Create:
      case Step::Open:
        return err("failed to create control-plane directory " + shown(control) + ": " + above + failure.reason);
      case Step::Protect:
        return err("failed to set private control-plane directory permissions on " + shown(control) + ": " + failure.reason);
    }
  }
  if (folder_checked) folder_checked();
  auto path = control / "device-id";
  // The stored ID, or nothing when there is none; `failure` opens the text
  // of a read that failed.
  auto read_id = [&](const char* failure) -> kiv::base::Result<std::optional<std::string>, std::string> {
    std::string text;
    int error = 0;
    std::string refusal;
    switch (read_file(folder->get(), path, text, error, refusal)) {
      case ReadOutcome::Missing: return std::optional<std::string>();
      case ReadOutcome::Failed: return err(std::string(failure) + shown(path) + ": " + os_error_text(error));
      case ReadOutcome::Untrusted: return err("refusing local Device ID " + shown(path) + ": " + refusal);
      case ReadOutcome::Read: break;
    }
    auto valid = validate_device_id(path, kiv::base::trim_unicode_whitespace(text));
    if (!valid) return err(std::move(valid).error());
    return std::optional<std::string>(std::move(valid).value());
  };
  auto stored = read_id("failed to read local Device ID ");
  if (!stored) return err(std::move(stored).error());
  if (*stored) return std::move(**stored);
  auto id = random_hex_id(32);
  if (!id) return err(std::move(id).error());
  auto created = create_device_id_file(folder->get(), path, id.value() + "\n");
  if (created) return std::move(id).value();
  const auto& failure = created.error();
  switch (failure.step) {
    case DeviceIdFileStep::Exists: {
      auto concurrent = read_id("failed to read concurrently created Device ID ");
      if (!concurrent) return err(std::move(concurrent).error());
      if (*concurrent) return std::move(**concurrent);
      return err("failed to read concurrently created Device ID " + shown(path) + ": " + os_error_text(ENOENT));
    }
    case DeviceIdFileStep::Create:
      return err("failed to create local Device ID " + shown(path) + ": " + os_error_text(failure.os_error));
    case DeviceIdFileStep::Protect:
      return err("failed to set private local Device ID permissions on " + shown(path) + ": " +
                 os_error_text(failure.os_error));
    case DeviceIdFileStep::Write:
      return err("failed to write local Device ID " + shown(path) + ": " + os_error_text(failure.os_error));
    case DeviceIdFileStep::Flush:
      return err("failed to sync local Device ID " + shown(path) + ": " + os_error_text(failure.os_error));
  }
  return err("failed to create local Device ID " + shown(path));
}

kiv::api::daemon::v1::Device local_device_record(const std::string& device_id) {
  kiv::api::daemon::v1::Device device;
  device.mutable_ref()->set_device_id(device_id);
  std::string name;
  if (const char* hostname = std::getenv("HOSTNAME")) {
    if (kiv::base::is_valid_utf8(hostname)) name = hostname;
  } else {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && kiv::base::is_valid_utf8(host)) name = host;
  }
  device.set_name(name);
  device.set_platform(kiv::api::daemon::v1::DEVICE_PLATFORM_LINUX);
  device.set_local(true);
  (*device.mutable_labels())["kiv.dev/platform"] = "DEVICE_PLATFORM_LINUX";
  return device;
}

}  // namespace kiv::daemon
