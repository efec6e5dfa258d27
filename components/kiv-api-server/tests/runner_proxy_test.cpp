// The Runner proxy on a listener's whole route, over a fake Control whose
// admission hands out fake Runners.
#include <gtest/gtest.h>

#include <set>

#include "fakes.hpp"
#include "front.hpp"
#include "kiv/api_server/drain_gate.hpp"
#include "kiv/api_server/server.hpp"
#include "kiv/http/rpc.hpp"
#include "kiv/http/rpc_client.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
using kiv::http::Exchange;

// A Runner that records what reached it and answers by path.
struct Backend {
  std::mutex mutex;
  std::vector<kiv::http::Headers> heads;
  std::promise<void> stream_cancelled;
  std::vector<std::shared_ptr<kiv::http::rpc::ServerCall>> held;

  void route(const std::shared_ptr<Exchange>& exchange) {
    {
      std::lock_guard lock(mutex);
      heads.push_back(exchange->head().headers);
    }
    auto call = std::make_shared<kiv::http::rpc::ServerCall>(exchange, kiv::http::rpc::Limits{});
    if (exchange->head().path == "/t.S/Unary") {
      call->read([call](kiv::http::rpc::Frame) {
        call->send("answer");
        call->finish({});
      });
    } else if (exchange->head().path == "/t.S/Stream") {
      call->send("first");
      exchange->on_cancel([this] { stream_cancelled.set_value(); });
    } else if (exchange->head().path == "/t.S/Hold") {
      std::lock_guard lock(mutex);
      held.push_back(call);  // never answered
    }
  }
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_->on_admit = [this](const Admission&) -> ControlResult<kiv::daemon::RunnerChannel> {
      if (!runner_) return kiv::base::err(ControlError::runner_operation_failed("gone"));
      return runner_->channel;
    };
  }

  Loop loop_;
  Backend backend_;
  std::unique_ptr<FakeRunner> runner_ =
      std::make_unique<FakeRunner>(loop_.io, [this](std::shared_ptr<Exchange> exchange) { backend_.route(exchange); });
  std::shared_ptr<FakeControl> control_ = std::make_shared<FakeControl>(loop_.io);
  Front front_{loop_.io, listener_route(loop_.io, Authenticator::local_owner(::geteuid(), nullptr), control_)};
};

TEST_F(ProxyTest, TheRunnerSeesNeitherTheRouteNorTheCredential) {
  auto answer = front_.call(grpc_post("/t.S/Unary", {{"kiv-runner-class", "test.child"},
                                                     {"kiv-device-id", "d"},
                                                     {"kiv-run-id", "r"},
                                                     {"authorization", "Bearer secret"},
                                                     {"x-custom", "kept"},
                                                     {"grpc-timeout", "5S"}}),
                            grpc_frame(""));
  EXPECT_EQ(answer.header("grpc-status"), "0");
  EXPECT_EQ(answer.body, grpc_frame("answer"));
  std::lock_guard lock(backend_.mutex);
  ASSERT_EQ(backend_.heads.size(), 1u);
  const auto& seen = backend_.heads[0];
  for (const char* name : {"kiv-runner-class", "kiv-device-id", "kiv-run-id", "authorization"})
    EXPECT_FALSE(kiv::http::find_header(seen, name)) << name;
  EXPECT_EQ(kiv::http::find_header(seen, "x-custom"), "kept");
  EXPECT_EQ(kiv::http::find_header(seen, "grpc-timeout"), "5S");
  auto admitted = control_->admitted();
  ASSERT_EQ(admitted.size(), 1u);
  EXPECT_EQ(admitted[0].caller, "local-owner");
  EXPECT_EQ(admitted[0].route.device_id, std::optional<std::string>("d"));
  EXPECT_EQ(admitted[0].service, "t.S");
  EXPECT_EQ(admitted[0].method, "Unary");
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(ProxyTest, ChecksComeInOrderWithTheirTexts) {
  struct Row {
    kiv::http::OutgoingRequest request;
    std::string status, message;
  };
  std::vector<Row> rows = {
      {{"GET", "/nope", {{"content-type", "application/grpc"}}}, "12", "proxied Runner gRPC methods require POST"},
      {grpc_post("/kiv.api.driver.v1.InputService/ClickScreenPoint?"), "12",
       "proxied Runner gRPC method paths do not accept a query"},
      {grpc_post("/a/b/c"), "12", "unknown gRPC method path"},
      {grpc_post("//m"), "12", "unknown gRPC method path"},
      {grpc_post("/s/"), "12", "unknown gRPC method path"},
      {grpc_post("/"), "12", "unknown gRPC method path"},
      {grpc_post("/kiv.api.daemon.v1.NoSuchService/Foo"), "12", "unknown daemon gRPC method"},
      {grpc_post("/kiv.api.daemonx.Foo/Bar"), "3", "kiv-runner-class metadata is required"},
      {grpc_post("/s/m", {{"kiv-device-id", "x"}, {"kiv-device-id", "y"}}), "3",
       "kiv-device-id metadata must appear at most once"},
      {grpc_post("/s/m", {{"kiv-runner-class", "a"}, {"kiv-runner-class", "b"}}), "3",
       "kiv-runner-class metadata must appear at most once"},
      {grpc_post("/s/m", {{"kiv-runner-class", ""}}), "3", "kiv-runner-class metadata is required"},
      {grpc_post("/s/m", {{"kiv-runner-class", "a"}, {"kiv-run-id", "\xC3\xA9"}}), "3", "kiv-run-id metadata is not valid ASCII"},
  };
  for (auto& row : rows) {
    auto answer = front_.call(row.request);
    EXPECT_EQ(answer.status, 200) << row.message;
    EXPECT_EQ(answer.header("content-type"), "application/grpc") << row.message;
    EXPECT_EQ(answer.header("grpc-status"), row.status) << row.message;
    EXPECT_EQ(kiv::http::rpc::percent_decode(answer.header("grpc-message")), row.message);
  }
  // A caller that does not speak gRPC is told the path names nothing.
  for (const kiv::http::OutgoingRequest& request :
       {kiv::http::OutgoingRequest{"GET", "/nope", {}}, kiv::http::OutgoingRequest{"POST", "/nope", {{"content-type", "application/json"}}},
        kiv::http::OutgoingRequest{"POST", "/nope", {{"content-type", "application/grp"}}}}) {
    auto answer = front_.call(request);
    EXPECT_EQ(answer.status, 404) << request.method;
    EXPECT_EQ(answer.header("content-type"), "application/problem+json");
    EXPECT_EQ(answer.body, R"({"detail":"no resource at /nope","status":404,"title":"not_found","type":"urn:kiv:error:not_found"})");
  }
  EXPECT_TRUE(control_->admitted().empty());
  // An unknown method of a known daemon service: that service's answer.
  auto unknown = front_.call(grpc_post("/kiv.api.daemon.v1.RunService/NoSuch"));
  EXPECT_EQ(unknown.header("grpc-status"), "12");
  EXPECT_EQ(unknown.header("grpc-message"), "");
}

TEST_F(ProxyTest, APermitIsHeldUntilTheLastFrameAndReleasedWhenTheCallerLeaves) {
  auto stream = front_.open(grpc_post("/t.S/Stream", {{"kiv-runner-class", "c"}}), grpc_frame(""));
  auto head = Front::next(stream);
  ASSERT_EQ(head.kind, kiv::http::ResponseEvent::Kind::head);
  auto first = Front::next(stream);
  ASSERT_EQ(first.kind, kiv::http::ResponseEvent::Kind::data);
  EXPECT_EQ(control_->permits.active(), 1);
  stream->cancel();
  EXPECT_TRUE(control_->permits.wait_for(0));
  EXPECT_EQ(backend_.stream_cancelled.get_future().wait_for(30s), std::future_status::ready);
}

TEST_F(ProxyTest, ATransportFailureBeforeTheHeadIsUnavailableAndEndsTheOperation) {
  runner_->channel.session()->close();
  auto answer = front_.call(grpc_post("/t.S/Unary", {{"kiv-runner-class", "c"}}), grpc_frame(""));
  EXPECT_EQ(answer.header("grpc-status"), "14");
  EXPECT_TRUE(kiv::http::rpc::percent_decode(answer.header("grpc-message")).starts_with("Runner transport failed: "));
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(ProxyTest, ARunnerThatEndsIsNamed) {
  runner_->end();
  auto answer = front_.call(grpc_post("/t.S/Unary", {{"kiv-runner-class", "c"}}), grpc_frame(""));
  EXPECT_EQ(answer.header("grpc-status"), "14");
  EXPECT_TRUE(kiv::http::rpc::percent_decode(answer.header("grpc-message"))
                  .starts_with("Runner transport failed: the Runner ended ("))
      << answer.header("grpc-message");
}

// Cut after its head went out, the call still ends with the status that
// names the Runner's end, not with a reset of the caller's stream.
TEST_F(ProxyTest, ARunnerThatEndsAfterItsHeadIsNamedInTheTrailers) {
  auto stream = front_.open(grpc_post("/t.S/Stream", {{"kiv-runner-class", "c"}}), grpc_frame(""));
  ASSERT_EQ(Front::next(stream).kind, kiv::http::ResponseEvent::Kind::head);
  ASSERT_EQ(Front::next(stream).kind, kiv::http::ResponseEvent::Kind::data);
  runner_->end();
  auto end = Front::next(stream);
  ASSERT_EQ(end.kind, kiv::http::ResponseEvent::Kind::end) << end.error;
  EXPECT_EQ(kiv::http::find_header(end.headers, "grpc-status"), "14");
  auto message = kiv::http::find_header(end.headers, "grpc-message");
  ASSERT_TRUE(message);
  EXPECT_TRUE(kiv::http::rpc::percent_decode(*message).starts_with("Runner transport failed: the Runner ended ("))
      << *message;
  EXPECT_TRUE(control_->permits.wait_for(0));
}

// A call whose Run ends meanwhile is cut: the Runner's stream is
// cancelled and the caller is told why (CANCELLED), after the Runner's
// head as before it.
TEST_F(ProxyTest, ACallWhoseRunEndsIsCutAndToldWhy) {
  const std::string why = "Run r ended (canceled) while the call was under way";
  auto stream = front_.open(grpc_post("/t.S/Stream", {{"kiv-runner-class", "c"}, {"kiv-run-id", "r"}}), grpc_frame(""));
  ASSERT_EQ(Front::next(stream).kind, kiv::http::ResponseEvent::Kind::head);
  ASSERT_EQ(Front::next(stream).kind, kiv::http::ResponseEvent::Kind::data);
  control_->permits.stop(why);
  auto end = Front::next(stream);
  ASSERT_EQ(end.kind, kiv::http::ResponseEvent::Kind::end) << end.error;
  EXPECT_EQ(kiv::http::find_header(end.headers, "grpc-status"), "1");
  EXPECT_EQ(kiv::http::rpc::percent_decode(std::string(kiv::http::find_header(end.headers, "grpc-message").value_or(""))),
            why);
  EXPECT_EQ(backend_.stream_cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(control_->permits.wait_for(0));

  // Admitted once the Run had ended: cut before the Runner's head.
  auto late = front_.call(grpc_post("/t.S/Hold", {{"kiv-runner-class", "c"}, {"kiv-run-id", "r"}}), grpc_frame(""));
  EXPECT_EQ(late.header("grpc-status"), "1");
  EXPECT_EQ(kiv::http::rpc::percent_decode(late.header("grpc-message")), why);
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(ProxyTest, AnAdmissionRefusalIsItsStatus) {
  runner_.reset();
  auto answer = front_.call(grpc_post("/t.S/Unary", {{"kiv-runner-class", "c"}}), grpc_frame(""));
  EXPECT_EQ(answer.header("grpc-status"), "14");
  EXPECT_EQ(kiv::http::rpc::percent_decode(answer.header("grpc-message")), "Runner operation failed: gone");
}

// The drain serves the connections whose Runs still run, until those Runs
// stop, their connections close or the grace passes; everything else is
// told the daemon is shutting down.
class DrainTest : public ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    control_->on_get_run = [this](const CallerId&, std::string id) -> ControlResult<kiv::runs::Run> {
      std::lock_guard lock(mutex_);
      return kiv::runs::Run{kiv::resource::RunId::from_str(std::string(32, 'a')).value(), running_.count(id) ? 2 : 3,
                            {}, {}, std::nullopt, std::nullopt};
    };
  }
  std::unique_ptr<Front> front() {
    auto owner = Authenticator::local_owner(::geteuid(), nullptr);
    return std::make_unique<Front>(loop_.io, gate_->guard(listener_route(loop_.io, owner, control_, gate_)));
  }
  static std::string routed(Front& front, const std::string& run_id) {
    auto answer = front.call(grpc_post("/t.S/Unary", {{"kiv-runner-class", "c"}, {"kiv-run-id", run_id}}),
                             grpc_frame(""));
    return answer.header("grpc-status") + " " + kiv::http::rpc::percent_decode(answer.header("grpc-message"));
  }
  static std::string list_runs(Front& front) {
    auto answer = front.call(grpc_post("/kiv.api.daemon.v1.RunService/ListRuns"), grpc_frame(""));
    return answer.header("grpc-status") + " " + kiv::http::rpc::percent_decode(answer.header("grpc-message"));
  }
  // ListRuns on `front` until it answers `wanted`, for at most a minute; the
  // last answer. A routed call counts as over once the proxy has let its
  // relay go, which may come after the caller had its answer.
  static std::string list_runs_until(Front& front, const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string answer = list_runs(front);
    while (answer != wanted && std::chrono::steady_clock::now() < deadline) answer = list_runs(front);
    return answer;
  }
  void set_running(const std::string& id, bool running) {
    std::lock_guard lock(mutex_);
    if (running) running_.insert(id);
    else running_.erase(id);
  }

  // Connections quiet for ten minutes still count as at work, unless a test says otherwise.
  std::shared_ptr<DrainGate> gate_ = std::make_shared<DrainGate>(loop_.io, control_, std::chrono::minutes(10));
  std::mutex mutex_;
  std::set<std::string> running_;
};

TEST_F(DrainTest, ConnectionsWithARunningRunAreServedUntilTheRunStopsOrTheConnectionCloses) {
  set_running("r1", true);
  set_running("r2", true);
  auto first = front();
  auto second = front();
  auto idle = front();
  ASSERT_EQ(routed(*first, "r1"), "0 ");
  ASSERT_EQ(routed(*second, "r2"), "0 ");
  ASSERT_EQ(list_runs(*idle), "0 ");
  std::promise<void> released;
  gate_->close(std::chrono::minutes(10), [&released] { released.set_value(); });
  const std::string refused = "14 " + std::string(kShuttingDown);
  EXPECT_EQ(list_runs(*idle), refused);
  EXPECT_EQ(list_runs(*front()), refused) << "a new connection";
  EXPECT_EQ(routed(*idle, "r1"), refused) << "only the connection that held the Run";
  EXPECT_EQ(routed(*first, "r1"), "0 ");
  EXPECT_EQ(list_runs(*first), "0 ") << "anything its command asks";
  set_running("r1", false);
  second.reset();  // the other command's connection closes
  EXPECT_EQ(released.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(routed(*first, "r1"), refused);
}

TEST_F(DrainTest, AQuietConnectionHoldsNothingAndACallInFlightHoldsUntilItEnds) {
  gate_ = std::make_shared<DrainGate>(loop_.io, control_, std::chrono::seconds(0));
  set_running("r1", true);
  auto quiet = front();
  auto busy = front();
  ASSERT_EQ(routed(*quiet, "r1"), "0 ");
  auto stream = busy->open(grpc_post("/t.S/Stream", {{"kiv-runner-class", "c"}, {"kiv-run-id", "r1"}}), grpc_frame(""));
  ASSERT_EQ(Front::next(stream).kind, kiv::http::ResponseEvent::Kind::head);
  std::promise<void> released;
  auto done = released.get_future();
  gate_->close(std::chrono::minutes(10), [&released] { released.set_value(); });
  EXPECT_EQ(list_runs_until(*quiet, "14 " + std::string(kShuttingDown)), "14 " + std::string(kShuttingDown));
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout) << "the call in flight holds the drain";
  stream->cancel();
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

TEST_F(DrainTest, TheGraceEndsTheWait) {
  set_running("r1", true);
  auto held = front();
  ASSERT_EQ(routed(*held, "r1"), "0 ");
  std::promise<void> released;
  gate_->close(std::chrono::milliseconds(1), [&released] { released.set_value(); });
  EXPECT_EQ(released.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(list_runs(*held), "14 " + std::string(kShuttingDown));
}

}  // namespace
