#include "daemon/local_device.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "daemon/device_id_file.hpp"
#include "kiv/base/private_files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/uuid.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/resource.hpp"
#include "random_id.hpp"

namespace kiv::daemon {

using kiv::base::err;
using kiv::base::os_error_text;

namespace {

std::string shown(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

enum class ReadOutcome { Read, Missing, Failed };

// The file's contents, not following a symbolic link.
ReadOutcome read_file(const std::filesystem::path& path, std::string& text, int& error) {
  auto fd = kiv::base::open_nofollow(path, O_RDONLY);
  if (!fd) {
    error = errno;
    return error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return ReadOutcome::Failed;
    }
    if (n == 0) return ReadOutcome::Read;
    text.append(buffer, static_cast<std::size_t>(n));
  }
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

kiv::base::Result<std::string, std::string> local_device_id(const std::filesystem::path& state_root) {
  auto control = state_root / "control";
  if (auto created = kiv::base::create_private_dirs(control); !created)
    return err("failed to create control-plane directory " + shown(control) + ": " + created.error());
  auto path = control / "device-id";
  auto read_and_validate = [&](const char* failure) -> kiv::base::Result<std::string, std::string> {
    std::string text;
    int error = 0;
    auto outcome = read_file(path, text, error);
    if (outcome != ReadOutcome::Read) return err(std::string(failure) + shown(path) + ": " + os_error_text(error));
    return validate_device_id(path, kiv::base::trim_unicode_whitespace(text));
  };

  std::string text;
  int error = 0;
  switch (read_file(path, text, error)) {
    case ReadOutcome::Read: return validate_device_id(path, kiv::base::trim_unicode_whitespace(text));
    case ReadOutcome::Failed: return err("failed to read local Device ID " + shown(path) + ": " + os_error_text(error));
    case ReadOutcome::Missing: break;
  }
  auto id = random_hex_id(32);
  if (!id) return err(std::move(id).error());
  auto created = create_device_id_file(path, id.value() + "\n");
  if (created) return std::move(id).value();
  const auto& failure = created.error();
  switch (failure.step) {
    case DeviceIdFileStep::Exists: return read_and_validate("failed to read concurrently created Device ID ");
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
