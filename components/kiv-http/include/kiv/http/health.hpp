#pragma once
// The standard grpc.health.v1.Health service: a status table that starts
// with the empty name at SERVING. Check answers a name's status (NOT_FOUND
// for a name not in the table); Watch sends the current status and every
// change, SERVICE_UNKNOWN for an unknown name with the stream kept open.

#include <memory>
#include <string>

#include "kiv/http/rpc.hpp"

namespace kiv::http {

class HealthServer : public rpc::ServiceServer {
 public:
  enum class Serving { unknown = 0, serving = 1, not_serving = 2, service_unknown = 3 };
  static constexpr const char* kServiceName = "grpc.health.v1.Health";

  HealthServer();
  // Enters or changes a name's status; watchers of the name are told.
  void set_status(const std::string& service, Serving status) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kiv::http
