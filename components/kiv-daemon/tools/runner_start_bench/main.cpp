// kiv-runner-start-bench TEST_RUNNER [CYCLES]: the measurements of
// bench/runner_start (never installed). In one process, CYCLES cycles through
// the control plane (create a Runner of the test child, READY, delete it
// without a grace period) and CYCLES cycles of the same child spawned on a
// socket pair and checked through gRPC C++ (a channel on the daemon's end,
// the generated health stub), the channel then dropped and the child reaped.
// Prints the medians of spawn-to-SERVING and of the whole cycle, in
// milliseconds, for both, and their ratios.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <grpcpp/create_channel_posix.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "grpc/health/v1/health.grpc.pb.h"
#include "kiv/daemon/daemon.hpp"
#include "runner/spawn.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::vector<double> ready;
  std::vector<double> cycle;
};

template <typename T>
T wait_for(const std::function<void(std::function<void(T)>)>& start) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return future.get();
}

bool control_plane(const std::string& runner, int cycles, Figures& figures) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  char root[] = "/tmp/kiv-runner-start-XXXXXX";
  ::mkdtemp(root);
  kiv::daemon::RunnerProviderConfig child{"test.child", kiv::daemon::ExecutableRunnerRuntime{runner, {}, std::nullopt, {}}};
  auto daemon = kiv::daemon::Daemon::open_with_runner_providers_and_parent_endpoint(io, root, std::nullopt,
                                                                                    std::nullopt, {child});
  bool ok = daemon.ok();
  if (!ok) std::fprintf(stderr, "%s\n", daemon.error().c_str());
  auto owner = kiv::daemon::CallerId::local_owner();
  kiv::runners::CreateRunner request{std::nullopt, kiv::resource::RunnerClassId::from_str("test.child").value(), {},
                                     kiv::runners::RunnerLifecycle::UnlessShutdown, std::nullopt};
  for (int i = 0; ok && i < cycles; ++i) {
    auto start = Clock::now();
    auto created = wait_for<kiv::daemon::ControlResult<kiv::runners::Runner>>(
        [&](auto done) { daemon.value()->create_runner(owner, request, done); });
    auto ready = Clock::now();
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error().to_string().c_str());
      ok = false;
      break;
    }
    auto deleted = wait_for<kiv::daemon::ControlResult<kiv::runners::Runner>>(
        [&](auto done) { daemon.value()->delete_runner(owner, created->id.str(), std::nullopt, false, done); });
    auto end = Clock::now();
    if (!deleted || deleted->phase != 4) {
      std::fprintf(stderr, "the delete failed\n");
      ok = false;
      break;
    }
    figures.ready.push_back(millis(ready - start));
    figures.cycle.push_back(millis(end - start));
  }
  if (ok) wait_for<bool>([&](auto done) { daemon.value()->shutdown([done] { done(true); }); });
  work.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
  std::filesystem::remove_all(root);
  return ok;
}

bool grpc_cpp(const std::string& runner, int cycles, Figures& figures) {
  kiv::daemon::ExecutableRunnerRuntime runtime{runner, {}, std::nullopt, {}};
  auto environment = kiv::daemon::child_environment(kiv::daemon::own_environment(), {}, std::nullopt);
  for (int i = 0; i < cycles; ++i) {
    auto start = Clock::now();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    auto pid = kiv::daemon::spawn_child(runtime, environment, kiv::base::UniqueFd(pair[1]));
    if (!pid) {
      std::fprintf(stderr, "%s\n", pid.error().c_str());
      return false;
    }
    bool serving = false;
    {
      auto channel = grpc::CreateInsecureChannelFromFd("localhost", pair[0]);  // takes the descriptor
      auto stub = grpc::health::v1::Health::NewStub(channel);
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
      grpc::health::v1::HealthCheckRequest request;
      grpc::health::v1::HealthCheckResponse response;
      serving = stub->Check(&context, request, &response).ok() &&
                response.status() == grpc::health::v1::HealthCheckResponse::SERVING;
    }
    auto ready = Clock::now();
    int status = 0;
    while (::waitpid(pid.value(), &status, 0) < 0 && errno == EINTR) {
    }
    auto end = Clock::now();
    if (!serving) {
      std::fprintf(stderr, "the gRPC C++ health check failed\n");
      return false;
    }
    figures.ready.push_back(millis(ready - start));
    figures.cycle.push_back(millis(end - start));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kiv-runner-start-bench TEST_RUNNER [CYCLES]\n");
    return 2;
  }
  std::string runner = argv[1];
  int cycles = argc > 2 ? std::atoi(argv[2]) : 50;
  Figures ours;
  Figures theirs;
  if (!control_plane(runner, cycles, ours) || !grpc_cpp(runner, cycles, theirs)) return 1;
  double ours_ready = median(ours.ready), theirs_ready = median(theirs.ready);
  double ours_cycle = median(ours.cycle), theirs_cycle = median(theirs.cycle);
  std::printf("%d cycles each, medians in milliseconds\n", cycles);
  std::printf("  %-36s %8s %8s\n", "", "SERVING", "cycle");
  std::printf("  %-36s %8.2f %8.2f\n", "control plane (kiv client session)", ours_ready, ours_cycle);
  std::printf("  %-36s %8.2f %8.2f\n", "gRPC C++ channel on the socket pair", theirs_ready, theirs_cycle);
  std::printf("  ratio spawn-to-SERVING control plane / gRPC C++: %.2f\n", ours_ready / theirs_ready);
  std::printf("  ratio whole cycle control plane / gRPC C++:      %.2f\n", ours_cycle / theirs_cycle);
  return 0;
}
