#pragma once
// The REST gateway's routes: every daemon method of the schema's HTTP
// annotations, and the two invoke routes, in the order the gateway merges
// them (invoke, then pairing, discovery, health, device, run, runner and
// runner class); then the resource routes that answer the operations the
// discovery document lists where a REST caller looks for them: LIST as GET
// of the collection, GET and DELETE of "{collection}/{name}".

#include <array>
#include <string_view>

namespace kiv::api_server::rest {

enum class Source {
  query,           // the request message from the query string
  body,            // the whole JSON body is the request message
  path_and_query,  // path values replace the query's fields of the same name
  raw_invoke,      // one raw protobuf message for the caller's Runner
  websocket,       // a WebSocket upgrade carrying one Runner operation
  item,            // the path's value names one resource; the query as for `query`
};

struct Route {
  std::string_view method;
  std::string_view path;         // "{name}" segments are path values
  std::string_view grpc_method;  // "/kiv.api.daemon.v1.Service/Method"; empty for the invoke routes
  Source source;
};

inline constexpr std::string_view kRawInvokePath = "/apis/kiv/runtime/v1/invoke/{service}/{method}";
inline constexpr std::string_view kWebSocketPath = "/apis/kiv/runtime/v1/invoke";

inline constexpr std::array<Route, 30> kRoutes{{
    {"POST", kRawInvokePath, "", Source::raw_invoke},
    {"GET", kWebSocketPath, "", Source::websocket},
    {"POST", "/apis/kiv/daemon/v1/pairing/tokens", "/kiv.api.daemon.v1.PairingService/CreatePairingToken", Source::body},
    {"POST", "/apis/kiv/daemon/v1/pairing/devices", "/kiv.api.daemon.v1.PairingService/PairDevice", Source::body},
    {"POST", "/apis/kiv/daemon/v1/pairing/credentials/revoke", "/kiv.api.daemon.v1.PairingService/RevokeDeviceCredential",
     Source::body},
    {"POST", "/apis/kiv/daemon/v1/pairing/devices/enabled", "/kiv.api.daemon.v1.PairingService/SetPairedDeviceEnabled",
     Source::body},
    {"POST", "/apis/kiv/daemon/v1/pairing/devices/unpair", "/kiv.api.daemon.v1.PairingService/UnpairDevice", Source::body},
    {"GET", "/apis", "/kiv.api.daemon.v1.DiscoveryService/ListApiNamespaces", Source::query},
    {"GET", "/apis/{namespace}", "/kiv.api.daemon.v1.DiscoveryService/GetApiNamespace", Source::path_and_query},
    {"GET", "/apis/{namespace}/{group}/{version}", "/kiv.api.daemon.v1.DiscoveryService/GetApiGroupVersion",
     Source::path_and_query},
    {"GET", "/health", "/kiv.api.daemon.v1.HealthService/Check", Source::query},
    {"GET", "/apis/kiv/daemon/v1/devices", "/kiv.api.daemon.v1.DeviceService/ListDevices", Source::query},
    {"POST", "/apis/kiv/daemon/v1/devices:get", "/kiv.api.daemon.v1.DeviceService/GetDevice", Source::body},
    {"POST", "/apis/kiv/runtime/v1/runs", "/kiv.api.daemon.v1.RunService/CreateRun", Source::body},
    {"GET", "/apis/kiv/runtime/v1/runs", "/kiv.api.daemon.v1.RunService/ListRuns", Source::query},
    {"POST", "/apis/kiv/runtime/v1/runs:get", "/kiv.api.daemon.v1.RunService/GetRun", Source::body},
    {"POST", "/apis/kiv/runtime/v1/runs:stop", "/kiv.api.daemon.v1.RunService/StopRun", Source::body},
    {"POST", "/apis/kiv/runtime/v1/runners", "/kiv.api.daemon.v1.RunnerService/CreateRunner", Source::body},
    {"GET", "/apis/kiv/runtime/v1/runners", "/kiv.api.daemon.v1.RunnerService/ListRunners", Source::query},
    {"POST", "/apis/kiv/runtime/v1/runners:get", "/kiv.api.daemon.v1.RunnerService/GetRunner", Source::body},
    {"POST", "/apis/kiv/runtime/v1/runners:delete", "/kiv.api.daemon.v1.RunnerService/DeleteRunner", Source::body},
    {"POST", "/apis/kiv/runtime/v1/runnerclasses:list", "/kiv.api.daemon.v1.RunnerClassService/ListRunnerClasses",
     Source::body},
    {"POST", "/apis/kiv/runtime/v1/runnerclasses:get", "/kiv.api.daemon.v1.RunnerClassService/GetRunnerClass",
     Source::body},
    {"GET", "/apis/kiv/daemon/v1/devices/{device}", "/kiv.api.daemon.v1.DeviceService/GetDevice", Source::item},
    {"GET", "/apis/kiv/runtime/v1/runs/{run}", "/kiv.api.daemon.v1.RunService/GetRun", Source::item},
    // A Run is stopped as canceled, and kept.
    {"DELETE", "/apis/kiv/runtime/v1/runs/{run}", "/kiv.api.daemon.v1.RunService/StopRun", Source::item},
    {"GET", "/apis/kiv/runtime/v1/runners/{runner}", "/kiv.api.daemon.v1.RunnerService/GetRunner", Source::item},
    {"DELETE", "/apis/kiv/runtime/v1/runners/{runner}", "/kiv.api.daemon.v1.RunnerService/DeleteRunner", Source::item},
    {"GET", "/apis/kiv/runtime/v1/runnerclasses", "/kiv.api.daemon.v1.RunnerClassService/ListRunnerClasses",
     Source::query},
    {"GET", "/apis/kiv/runtime/v1/runnerclasses/{runner_class}", "/kiv.api.daemon.v1.RunnerClassService/GetRunnerClass",
     Source::item},
}};

}  // namespace kiv::api_server::rest
