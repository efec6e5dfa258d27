#include "kiv/platform/module_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace kiv::platform {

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

std::vector<std::string> module_candidates(const char* file, const std::string& built) {
  std::vector<std::string> out;
  if (std::string program = running_program(); !program.empty()) {
    auto beside = std::filesystem::path(program).parent_path() / ".." / "lib" / "kiv" / file;
    out.push_back(beside.lexically_normal().string());
  }
  if (std::find(out.begin(), out.end(), built) == out.end()) out.push_back(built);
  return out;
}

Result<const void*> load_services_module(const ServicesModule& wanted, const std::vector<std::string>& candidates) {
  std::string reasons;
  for (const auto& path : candidates) {
    if (!reasons.empty()) reasons += "; ";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      reasons += why_not(path);
      continue;
    }
    using Entry = const void* (*)(std::uint32_t);
    auto entry = reinterpret_cast<Entry>(::dlsym(module, wanted.entry));
    if (!entry) {
      reasons += why_not(path);
      ::dlclose(module);
      continue;
    }
    const void* table = entry(wanted.version);
    if (!table || *static_cast<const std::uint32_t*>(table) != wanted.version) {
      reasons += path + ": built for another version of kiv";
      ::dlclose(module);
      continue;
    }
    return table;  // the module stays loaded: its services may live until exit
  }
  if (reasons.empty()) reasons = "no place to look";
  return fail(ErrorKind::unavailable, "cannot load the " + std::string(wanted.title) + " module (" + reasons + ")",
              "reinstall kiv so that lib/kiv/" + std::string(wanted.file) + " sits beside its bin folder");
}

}  // namespace kiv::platform
