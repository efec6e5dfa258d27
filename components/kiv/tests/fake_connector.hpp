#pragma once
// A scripted daemon connector: per endpoint it refuses or accepts the
// connection and answers each call from a script, and it records every
// call in order.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/connector.hpp"

namespace kiv::testing {

namespace v1 = kiv::client::v1;
using kiv::client::CallResult;
using kiv::client::Deadline;

struct Call {
  std::string daemon;  // the endpoint text without a trailing "/"
  std::string method;
  std::shared_ptr<google::protobuf::Message> request;
  std::optional<std::string> authorization;
  Deadline deadline;
};

using Answer = std::variant<std::shared_ptr<google::protobuf::Message>, kiv::error::GrpcStatus>;

struct FakeDaemon {
  std::optional<std::string> refuse;  // the transport error's text
  // Per method name; the last answer repeats.
  std::map<std::string, std::deque<Answer>> answers;
  // Runs before a method is answered, outside the connector's lock; a
  // status it gives is the answer.
  std::map<std::string, std::function<std::optional<kiv::error::GrpcStatus>()>> before;
  // A daemon gone: its connections fail every call as unavailable and, once
  // `noticed`, say they are down; a new connection is refused.
  bool gone = false;
  bool noticed = true;
  int connects = 0;  // connections opened to it

  template <typename M>
  FakeDaemon& on(const std::string& method, const M& message) {
    answers[method].push_back(std::make_shared<M>(message));
    return *this;
  }
  FakeDaemon& fail(const std::string& method, int code, std::string message = {}) {
    answers[method].push_back(kiv::error::GrpcStatus(code, std::move(message)));
    return *this;
  }
};

class FakeConnector : public kiv::client::Connector, public std::enable_shared_from_this<FakeConnector> {
 public:
  FakeDaemon& daemon(const std::string& endpoint);
  std::vector<Call> calls() const;
  // "Daemon Method" for each call, in order.
  std::vector<std::string> call_names() const;

  kiv::base::Result<std::shared_ptr<kiv::client::Connection>, std::string> connect(
      const kiv::endpoint::ConnectEndpoint& endpoint, Deadline deadline) override;
  kiv::base::Result<std::shared_ptr<kiv::client::Connection>, std::string> connect_paired(
      const std::string& endpoint_uri, const std::string& credential, Deadline deadline) override;
  CallResult<v1::PairDeviceResponse> pair_device(const std::string& endpoint_uri, const v1::PairDeviceRequest& request,
                                                 Deadline deadline) override;

  // Whether connections to the daemon say they are up.
  bool is_up(const std::string& daemon) const;
  // Records a call and gives its scripted answer.
  Answer answer(const std::string& daemon, const std::string& method, std::shared_ptr<google::protobuf::Message> request,
                const std::optional<std::string>& authorization, Deadline deadline = std::nullopt);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FakeDaemon> daemons_;
  std::vector<Call> calls_;
};

// Message builders.
v1::Device device(const std::string& id, const std::string& name, bool local = false);
v1::Device device_without_ref(const std::string& name, bool local = false);
v1::Run run(const std::string& id, int phase, const std::vector<std::string>& device_ids = {});
v1::ListDevicesResponse devices_response(const std::vector<v1::Device>& devices);
v1::ListRunsResponse runs_response(const std::vector<v1::Run>& runs);

}  // namespace kiv::testing
