#pragma once
// A connector that keeps one connection per daemon (an endpoint, or a paired
// endpoint with its credential) and hands it out again while it is up, so
// that the steps of a command, and the commands of one process, share one
// channel instead of each opening and closing its own.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kiv/connector.hpp"

namespace kiv::client {

class ReusingConnector : public Connector, public std::enable_shared_from_this<ReusingConnector> {
 public:
  explicit ReusingConnector(ConnectorPtr inner) : inner_(std::move(inner)) {}

  kiv::base::Result<std::shared_ptr<Connection>, std::string> connect(const kiv::endpoint::ConnectEndpoint& endpoint,
                                                                      Deadline deadline) override;
  kiv::base::Result<std::shared_ptr<Connection>, std::string> connect_paired(const std::string& endpoint_uri,
                                                                             const std::string& credential,
                                                                             Deadline deadline) override;
  // Always a connection of its own, as the inner connector makes it.
  CallResult<v1::PairDeviceResponse> pair_device(const std::string& endpoint_uri, const v1::PairDeviceRequest& request,
                                                 Deadline deadline) override;

  // Runs one step of daemon calls (one result with operator bool). A kept
  // connection can be gone without this side knowing yet; when the first
  // call on one handed out again fails as unavailable, the step failed only
  // because it was not given a fresh connection, so it runs once more with
  // fresh ones and fails, or succeeds, as it would have on its own. Steps
  // run one at a time.
  template <typename Step>
  auto step(Step&& body) -> decltype(body()) {
    lost_.store(false);
    auto result = body();
    if (!result && lost_.exchange(false)) return body();
    return result;
  }

  // Closes every kept connection (those handed out stay usable).
  void release();

 private:
  class Reused;
  template <typename Open>
  kiv::base::Result<std::shared_ptr<Connection>, std::string> kept(const std::string& key, Open&& open);
  void forget(const std::string& key, const Connection* connection);

  ConnectorPtr inner_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>> kept_;
  std::atomic<bool> lost_{false};
};

}  // namespace kiv::client
