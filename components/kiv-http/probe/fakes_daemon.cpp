#include <cstdio>

#include "fakes.hpp"
#include "kiv/http/services/daemon/v1/device.hpp"
#include "kiv/http/services/daemon/v1/discovery.hpp"
#include "kiv/http/services/daemon/v1/health.hpp"
#include "kiv/http/services/daemon/v1/pairing.hpp"
#include "kiv/http/services/daemon/v1/run.hpp"
#include "kiv/http/services/daemon/v1/runner.hpp"

namespace probe {

namespace {

namespace s = kiv::http::services;
namespace rpc = kiv::http::rpc;
namespace d = kiv::api::daemon::v1;

// Answers what it does not fake with the empty response.
template <typename Base>
class Answering : public Base {
 protected:
  rpc::Status fallback() const override { return {}; }
};

class FakeRuns final : public Answering<s::RunServiceDefaults> {
 public:
  FakeRuns(Later later, std::shared_ptr<CallCount> count) : later_(std::move(later)), count_(std::move(count)) {}

  // A fixed Run whose ref is the one asked for; "after-N" answers after N ms.
  void get_run(rpc::UnaryCall<d::GetRunRequest, d::GetRunResponse> call) override {
    if (count_) count_->start();
    unsigned delay = 0;
    if (std::sscanf(call.request.run().run_id().c_str(), "after-%u", &delay) == 1 && delay > 0) {
      auto held = std::make_shared<rpc::UnaryCall<d::GetRunRequest, d::GetRunResponse>>(std::move(call));
      later_(static_cast<int>(delay), [held, count = count_] {
        if (count) count->end();
        answer(*held);
      });
      return;
    }
    if (count_) count_->end();
    answer(call);
  }

 private:
  static void answer(rpc::UnaryCall<d::GetRunRequest, d::GetRunResponse>& call) {
    d::GetRunResponse response;
    auto* run = response.mutable_run();
    *run->mutable_ref() = call.request.run();
    run->set_phase(static_cast<d::RunPhase>(1));
    (*run->mutable_labels())["fake"] = "yes";
    run->add_devices()->set_device_id("device-1");
    call.respond(response);
  }

  Later later_;
  std::shared_ptr<CallCount> count_;
};

}  // namespace

std::vector<std::shared_ptr<const rpc::ServiceServer>> daemon_servers(std::optional<std::size_t> encoding_limit, Later later,
                                                                std::shared_ptr<CallCount> count) {
  auto runs = std::make_shared<s::RunServiceServer>(std::make_shared<FakeRuns>(std::move(later), std::move(count)));
  if (encoding_limit) runs->encoding_limit(*encoding_limit);
  return {
      std::make_shared<s::HealthServiceServer>(std::make_shared<Answering<s::HealthServiceDefaults>>()),
      std::make_shared<s::DiscoveryServiceServer>(std::make_shared<Answering<s::DiscoveryServiceDefaults>>()),
      std::make_shared<s::DeviceServiceServer>(std::make_shared<Answering<s::DeviceServiceDefaults>>()),
      std::make_shared<s::PairingServiceServer>(std::make_shared<Answering<s::PairingServiceDefaults>>()),
      runs,
      std::make_shared<s::RunnerServiceServer>(std::make_shared<Answering<s::RunnerServiceDefaults>>()),
      std::make_shared<s::RunnerClassServiceServer>(std::make_shared<Answering<s::RunnerClassServiceDefaults>>()),
  };
}

}  // namespace probe
