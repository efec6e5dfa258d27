#pragma once
// The network module, lib/kiv/libkiv-network.so: gRPC C++, protobuf,
// libnghttp2, Boost.Beast and every component that uses them reach the
// program only through it, loaded on first use. Only this table of plain
// functions crosses the boundary: no exception, Asio object or protobuf
// message does, and verbosity, tracing and cancellation travel as arguments.
//
// Each part of the network layer keeps its own section of the table in its
// own header (host_entries.hpp, ...), filled in the module's source named
// after it (components/kiv-network-module/src/module_host.cpp, ...); a
// section is null when the module was built without it.

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/platform/error.hpp"

namespace kiv::network {

inline constexpr const char* kNetworkModuleFile = "libkiv-network.so";
inline constexpr const char* kNetworkModuleEntry = "kiv_network_module";
// Raised by exactly one whenever the table or a section changes shape: a
// section added, or an entry, plain record or abstract class of a section
// header added, removed or changed. A change merged onto a trunk that was
// raised meanwhile takes the trunk's value plus one. New members of
// NetworkModuleTable are appended, never reordered.
inline constexpr std::uint32_t kNetworkModuleVersion = 9;

struct HostEntries;    // the HTTP/2, gRPC and HTTP/1.1 host (kiv-http)
struct ClientEntries;  // the API clients
struct RunnerEntries;  // the Runner child (kiv-runner)
struct LaunchEntries;  // the daemon launch (kiv-cli-network)
struct SelectionEntries;  // the root selection, implicit Runs, Devices, Runner routes (kiv-cli-network)
struct FamilyEntries;     // the run, runner, pairing and trust commands (kiv-cli-network)

struct NetworkModuleTable {
  std::uint32_t version;
  const HostEntries* host;
  const ClientEntries* client;
  const RunnerEntries* runner;
  const LaunchEntries* launch;
  const SelectionEntries* selection;
  const FamilyEntries* family;
};

// Beside the running program (<its folder>/../lib/kiv/), then the build tree's copy.
std::vector<std::string> network_module_candidates();

// The table of the first candidate that loads, offers the entry and speaks
// our version; it stays loaded for the process's life. Fails `unavailable`
// naming every path tried and why it did not load.
kiv::platform::Result<const NetworkModuleTable*> load_network_module(const std::vector<std::string>& candidates);

// This process's table, loaded on the first call (thread-safe); later calls
// answer the same without trying again.
kiv::platform::Result<const NetworkModuleTable*> network_module();

}  // namespace kiv::network
