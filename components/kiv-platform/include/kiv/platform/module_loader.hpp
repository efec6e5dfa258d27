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
// speaks our version; the module stays loaded for the process's life. A
// candidate is loaded only when it and every folder and link on its way
// belong to this process's user or root and nobody else may change them
// (kiv/base/trusted_path.hpp), and what is loaded is the file that was
// checked. Fails `unavailable` naming every path tried and why it was not
// loaded (the part of its path refused and why, or the dlerror() text).
Result<const void*> load_services_module(const ServicesModule& module, const std::vector<std::string>& candidates);

// Whether `error` is load_services_module's failure.
bool is_module_load_failure(const Error& error);

// Whether a module is being loaded now. While the dynamic loader maps and
// links one, a thread started anywhere in the process waits until it is
// done (the loader's lock guards every new thread's storage): work that
// would start threads to go faster goes faster on the threads it has.
bool modules_loading();

}  // namespace kiv::platform
