#include "desktop_services_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

namespace {

std::string running_program() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// dlerror() for the last failure, without the path when it starts with it.
std::string why_not(const std::string& path) {
  const char* text = ::dlerror();
  std::string why = text ? text : "unknown error";
  if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
  return path + ": " + why;
}

}  // namespace

std::vector<std::string> desktop_services_candidates() {
  std::vector<std::string> out;
  if (std::string program = running_program(); !program.empty()) {
    auto beside = std::filesystem::path(program).parent_path() / ".." / "lib" / "kiv" / kDesktopServicesFile;
    out.push_back(beside.lexically_normal().string());
  }
  std::string built = KIV_DESKTOP_SERVICES_BUILD_PATH;
  if (std::find(out.begin(), out.end(), built) == out.end()) out.push_back(built);
  return out;
}

Result<const DesktopServicesTable*> load_desktop_services(const std::vector<std::string>& candidates) {
  // The module's X code puts its error handler in front of ours: ours must be in first.
  install_handlers_once();
  std::string reasons;
  for (const auto& path : candidates) {
    if (!reasons.empty()) reasons += "; ";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      reasons += why_not(path);
      continue;
    }
    auto entry = reinterpret_cast<DesktopServicesEntry>(::dlsym(module, kDesktopServicesEntry));
    if (!entry) {
      reasons += why_not(path);
      ::dlclose(module);
      continue;
    }
    const DesktopServicesTable* table = entry(kDesktopServicesVersion);
    if (!table || table->version != kDesktopServicesVersion) {
      reasons += path + ": built for another version of kiv";
      ::dlclose(module);
      continue;
    }
    return table;  // the module stays loaded: its services may live until exit
  }
  if (reasons.empty()) reasons = "no place to look";
  return fail(ErrorKind::unavailable, "cannot load the desktop services module (" + reasons + ")",
              "reinstall kiv so that lib/kiv/" + std::string(kDesktopServicesFile) + " sits beside its bin folder");
}

Result<const DesktopServicesTable*> desktop_services() {
  static const Result<const DesktopServicesTable*> loaded = load_desktop_services(desktop_services_candidates());
  return loaded;
}

}  // namespace kiv::platform::linux_x11
