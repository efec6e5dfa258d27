#pragma once
// Finding and loading a module of lib/kiv/ with dlopen. No environment
// variable chooses a module: what is loaded is decided by where the program
// is installed, then by the build tree's copy.

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"

namespace kiv::platform {

// A module: its file, its one exported entry (`const void* entry(uint32_t
// version)`, answering a table whose first member is its version or null),
// the version of its table and what it is called in failures ("desktop
// services").
struct ServicesModule {
  const char* file;
  const char* entry;
  std::uint32_t version;
  const char* title;
};

// Beside the running program (<its folder>/../lib/kiv/<file>), then `built`.
std::vector<std::string> module_candidates(const char* file, const std::string& built);

// The entry's answer for the first candidate that loads, offers the entry and
// speaks our version; the module stays loaded for the process's life. Fails
// `unavailable` naming every path tried and why it did not load (the
// dlerror() text).
Result<const void*> load_services_module(const ServicesModule& module, const std::vector<std::string>& candidates);

}  // namespace kiv::platform
