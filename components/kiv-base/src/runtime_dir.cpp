#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/base/private_files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {
namespace {

// Why $XDG_RUNTIME_DIR's value cannot be the runtime folder, or nothing:
// it must be an absolute path of a folder of ours with mode 0700.
std::optional<std::string> xdg_refusal(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) return "it is not an absolute path";
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return "it cannot be inspected: " + os_error_text(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != ::geteuid()) return "it " + foreign_owner_text(info.st_uid);
  if ((info.st_mode & 07777) != 0700) return "its mode is " + mode_text(info.st_mode) + ", not 0700";
  return std::nullopt;
}

Status<> check_private_folder(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return err("failed to inspect runtime folder " + path.string() + ": " + os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return err("runtime folder " + path.string() + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return err("runtime folder " + path.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return err("runtime folder " + path.string() + " belongs to another user");
  if ((info.st_mode & 077) != 0) {
    return err("runtime folder " + path.string() + " is open to other users (mode " + mode_text(info.st_mode) + ")");
  }
  return Ok{};
}

}  // namespace

std::optional<std::string> xdg_runtime_dir_refusal() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg == nullptr) return std::nullopt;
  auto refusal = xdg_refusal(xdg);
  if (!refusal) return std::nullopt;
  return "XDG_RUNTIME_DIR " + kiv::base::debug_quote(xdg) + " is not used: " + *refusal;
}

Result<std::filesystem::path> user_runtime_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path path(xdg);
    if (!xdg_refusal(path)) return path;
  }
  std::filesystem::path temp_root("/tmp");
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') temp_root = tmpdir;
  std::filesystem::path folder = temp_root / ("kiv-" + std::to_string(::geteuid()));

  if (::mkdir(folder.c_str(), 0700) == 0) {
    if (auto fixed = set_private_folder_mode(folder); !fixed) return err(std::move(fixed).error());
  } else if (errno != EEXIST) {
    return err("failed to create runtime folder " + folder.string() + ": " + os_error_text(errno));
  }
  if (auto checked = check_private_folder(folder); !checked) return err(std::move(checked).error());
  return folder;
}

}  // namespace kiv::base

namespace kiv::base {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> app_dir(const char* variable, const char* fallback) {
  if (auto base = absolute_variable(variable)) return *base / "kiv";
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return *home / fallback / "kiv";
}

}  // namespace

std::optional<std::filesystem::path> user_home_dir() {
  if (auto home = absolute_variable("HOME")) return home;
  std::vector<char> buffer(16384);
  struct passwd entry{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> user_state_dir() { return app_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> user_config_dir() { return app_dir("XDG_CONFIG_HOME", ".config"); }

}  // namespace kiv::base
