#include "kiv/platform/module_loader.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "kiv/base/address_room.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_path.hpp"

namespace kiv::platform {

namespace {

constexpr const char* kFailurePrefix = "cannot load the ";

// The address space a module takes as it loads and sets itself up, with
// its libraries. Libraries whose set-up fails under a memory limit end the
// process (GLib) or crash (leptonica), so without this much room none is
// loaded.
constexpr std::size_t kRoomToLoad = std::size_t{80} << 20;

std::atomic<int> loads_in_flight{0};

// Counts a dlopen in flight for as long as it lives.
struct LoadInFlight {
  LoadInFlight() { loads_in_flight.fetch_add(1); }
  ~LoadInFlight() { loads_in_flight.fetch_sub(1); }
  LoadInFlight(const LoadInFlight&) = delete;
  LoadInFlight& operator=(const LoadInFlight&) = delete;
};

std::string running_program() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// dlerror() for the last failure, naming `path` in place of the name dlopen was given.
std::string why_not(const std::string& path, const std::string& opened_as) {
  const char* text = ::dlerror();
  std::string why = text ? text : "unknown error";
  if (why.starts_with(opened_as + ": ")) why.erase(0, opened_as.size() + 2);
  return path + ": " + why;
}

// "<candidate>: <reason>", naming the part of its path the reason is about when that is not the file.
std::string untrusted_text(const std::string& path, const kiv::base::UntrustedPath& why) {
  const bool itself = why.where == std::filesystem::path(path);
  if (why.kind == kiv::base::UntrustedPath::Kind::Open)
    return path + ": " + (itself ? "" : why.where.string() + ": ") + why.reason;
  return path + ": not loaded: " + (itself ? "it" : why.where.string()) + " " + why.reason;
}

// Who may own a module for this process.
std::string owners() {
  if (::geteuid() == 0) return "root";
  return kiv::base::user_text(::geteuid()) + " or root";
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

bool modules_loading() { return loads_in_flight.load() > 0; }

bool is_module_load_failure(const Error& error) {
  return error.kind == ErrorKind::unavailable && error.message.starts_with(kFailurePrefix) &&
         error.message.find(" module (") != std::string::npos;
}

// A module's descriptor is kept for the process's life: it moves above the
// low numbers a process is handed by convention (the Runner child's stream on
// 3), so that one missing is not mistaken for the module's file.
static void keep_clear_of_inherited_numbers(kiv::base::UniqueFd& file) {
  constexpr int kFirstKeptNumber = 64;
  if (file.get() >= kFirstKeptNumber) return;
  const int moved = ::fcntl(file.get(), F_DUPFD_CLOEXEC, kFirstKeptNumber);
  if (moved >= 0) file = kiv::base::UniqueFd(moved);  // short of descriptors: it stays where it is
}

Result<const void*> load_services_module(const ServicesModule& wanted, const std::vector<std::string>& candidates) {
  if (!kiv::base::address_room(kRoomToLoad)) {
    return fail(ErrorKind::out_of_memory,
                "ran out of memory loading the " + std::string(wanted.title) + " module (it needs " +
                    std::to_string(kRoomToLoad >> 20) + " MiB of address space)",
                "free memory or raise this process's memory limit (ulimit -v), then retry");
  }
  std::string reasons;
  for (const auto& path : candidates) {
    if (!reasons.empty()) reasons += "; ";
    // The file is checked and opened once; the loader maps that open file, so
    // nothing put at the path after the check is what runs.
    auto file = kiv::base::open_trusted_file(path);
    if (!file) {
      reasons += untrusted_text(path, file.error());
      continue;
    }
    keep_clear_of_inherited_numbers(*file);
    const std::string opened_as = "/proc/self/fd/" + std::to_string(file->get());
    void* module = nullptr;
    {
      const LoadInFlight in_flight;
      module = ::dlopen(opened_as.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) {
      reasons += why_not(path, opened_as);
      continue;
    }
    // The loader knows the module by that descriptor's name: the descriptor
    // stays open (close-on-exec) for as long as the process, so no later
    // module opened under the same number is taken for this one.
    file->release();
    using Entry = const void* (*)(std::uint32_t);
    auto entry = reinterpret_cast<Entry>(::dlsym(module, wanted.entry));
    if (!entry) {
      reasons += why_not(path, opened_as);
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
  return fail(ErrorKind::unavailable, kFailurePrefix + std::string(wanted.title) + " module (" + reasons + ")",
              "reinstall kiv so that lib/kiv/" + std::string(wanted.file) + " sits beside its bin folder, " +
                  "it and the folders above it owned by " + owners() + " and writable by nobody else");
}

}  // namespace kiv::platform
