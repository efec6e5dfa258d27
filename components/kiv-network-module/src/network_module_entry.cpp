// The one exported entry of lib/kiv/libkiv-network.so.

#include <execinfo.h>

#include "kiv/network/client_entries.hpp"
#include "kiv/network/family_entries.hpp"
#include "kiv/network/host_entries.hpp"
#include "kiv/network/launch_entries.hpp"
#include "kiv/network/module.hpp"
#include "kiv/network/runner_entries.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::network {

extern const HostEntries kHostEntries;
extern const ClientEntries kClientEntries;
extern const RunnerEntries kRunnerEntries;
extern const LaunchEntries kLaunchEntries;
extern const SelectionEntries kSelectionEntries;
extern const FamilyEntries kFamilyEntries;

namespace {

const NetworkModuleTable kTable{kNetworkModuleVersion, &kHostEntries,   &kClientEntries,
                                &kRunnerEntries,       &kLaunchEntries, &kSelectionEntries,
                                &kFamilyEntries};

}  // namespace

}  // namespace kiv::network

extern "C" __attribute__((visibility("default"))) const kiv::network::NetworkModuleTable* kiv_network_module(
    std::uint32_t version) {
  if (version != kiv::network::kNetworkModuleVersion) return nullptr;
  // An exception that passes the C library's own frames (a once-call in
  // the libraries below) needs the unwinder the C library loads then, and
  // it ends the process when it cannot load it (memory may have run out by
  // then): it is loaded now, through a backtrace of one frame.
  static const int unwinder_loaded = [] {
    void* frame = nullptr;
    return ::backtrace(&frame, 1);
  }();
  (void)unwinder_loaded;
  return &kiv::network::kTable;
}
