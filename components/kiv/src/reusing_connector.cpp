#include "kiv/reusing_connector.hpp"

namespace kiv::client {

// A kept connection as handed out once: it tells its connector when its
// first call shows that the connection it was given again is gone.
class ReusingConnector::Reused : public Connection {
 public:
  Reused(std::shared_ptr<ReusingConnector> owner, std::string key, std::shared_ptr<Connection> inner, bool again)
      : owner_(std::move(owner)), key_(std::move(key)), inner_(std::move(inner)), again_(again) {}

  CallResult<std::vector<v1::Device>> list_devices(Deadline deadline) override {
    return watched(inner_->list_devices(deadline));
  }
  CallResult<std::vector<v1::Run>> list_runs(Deadline deadline) override { return watched(inner_->list_runs(deadline)); }
  CallResult<v1::Run> get_run(const std::string& run_id, Deadline deadline) override {
    return watched(inner_->get_run(run_id, deadline));
  }
  CallResult<v1::Run> create_run(const v1::CreateRunRequest& request, std::optional<std::chrono::seconds> lease,
                                 Deadline deadline) override {
    return watched(inner_->create_run(request, lease, deadline));
  }
  CallResult<v1::Run> stop_run(const std::string& run_id, int outcome, Deadline deadline) override {
    return watched(inner_->stop_run(run_id, outcome, deadline));
  }
  CallResult<std::vector<v1::Runner>> list_runners(Deadline deadline) override {
    return watched(inner_->list_runners(deadline));
  }
  CallResult<v1::Runner> get_runner(const std::string& runner_id, Deadline deadline) override {
    return watched(inner_->get_runner(runner_id, deadline));
  }
  CallResult<v1::Runner> create_runner(const v1::CreateRunnerRequest& request, Deadline deadline) override {
    return watched(inner_->create_runner(request, deadline));
  }
  CallResult<v1::Runner> delete_runner(const std::string& runner_id,
                                       const std::optional<google::protobuf::Duration>& grace_period, bool force,
                                       Deadline deadline) override {
    return watched(inner_->delete_runner(runner_id, grace_period, force, deadline));
  }
  CallResult<std::vector<v1::RunnerClass>> list_runner_classes(const std::optional<v1::DeviceRef>& device,
                                                               Deadline deadline) override {
    return watched(inner_->list_runner_classes(device, deadline));
  }
  CallResult<v1::CreatePairingTokenResponse> create_pairing_token(const v1::CreatePairingTokenRequest& request,
                                                                  Deadline deadline) override {
    return watched(inner_->create_pairing_token(request, deadline));
  }
  CallResult<v1::SetPairedDeviceEnabledResponse> set_paired_device_enabled(const v1::SetPairedDeviceEnabledRequest& request,
                                                                            Deadline deadline) override {
    return watched(inner_->set_paired_device_enabled(request, deadline));
  }
  CallResult<v1::UnpairDeviceResponse> unpair_device(const v1::UnpairDeviceRequest& request, Deadline deadline) override {
    return watched(inner_->unpair_device(request, deadline));
  }
  kiv::base::Result<std::shared_ptr<RunnerHandle>, std::string> runner_client(const RunnerRoute& route) override {
    return inner_->runner_client(route);
  }
  bool is_up() const override { return inner_->is_up(); }

 private:
  template <typename T>
  CallResult<T> watched(CallResult<T> result) {
    if (first_.exchange(false) && again_ && !result && result.error().code == kiv::error::code::Unavailable) {
      owner_->forget(key_, inner_.get());
    }
    return result;
  }

  std::shared_ptr<ReusingConnector> owner_;
  std::string key_;
  std::shared_ptr<Connection> inner_;
  bool again_;  // handed out before
  std::atomic<bool> first_{true};
};

template <typename Open>
kiv::base::Result<std::shared_ptr<Connection>, std::string> ReusingConnector::kept(const std::string& key, Open&& open) {
  {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(key);
    if (found != kept_.end()) {
      if (found->second->is_up()) return std::shared_ptr<Connection>(std::make_shared<Reused>(shared_from_this(), key, found->second, true));
      kept_.erase(found);
    }
  }
  auto opened = open();
  if (!opened) return kiv::base::err(std::move(opened).error());
  std::shared_ptr<Connection> connection = std::move(opened).value();
  {
    std::lock_guard lock(mutex_);
    kept_[key] = connection;
  }
  return std::shared_ptr<Connection>(std::make_shared<Reused>(shared_from_this(), key, std::move(connection), false));
}

void ReusingConnector::forget(const std::string& key, const Connection* connection) {
  {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(key);
    if (found != kept_.end() && found->second.get() == connection) kept_.erase(found);
  }
  lost_.store(true);
}

kiv::base::Result<std::shared_ptr<Connection>, std::string> ReusingConnector::connect(
    const kiv::endpoint::ConnectEndpoint& endpoint, Deadline deadline) {
  return kept("endpoint " + endpoint.to_string(), [&] { return inner_->connect(endpoint, deadline); });
}

kiv::base::Result<std::shared_ptr<Connection>, std::string> ReusingConnector::connect_paired(const std::string& endpoint_uri,
                                                                                            const std::string& credential,
                                                                                            Deadline deadline) {
  return kept("paired " + endpoint_uri + '\n' + credential,
              [&] { return inner_->connect_paired(endpoint_uri, credential, deadline); });
}

CallResult<v1::PairDeviceResponse> ReusingConnector::pair_device(const std::string& endpoint_uri,
                                                                 const v1::PairDeviceRequest& request, Deadline deadline) {
  return inner_->pair_device(endpoint_uri, request, deadline);
}

void ReusingConnector::release() {
  std::map<std::string, std::shared_ptr<Connection>> closing;
  std::lock_guard lock(mutex_);
  closing.swap(kept_);
}

}  // namespace kiv::client
