// A Runner child that stops answering while calls wait on it is found out,
// taken out of service and killed; one busy in a long call is left alone.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "kiv/http/rpc_client.hpp"
#include "supervisor/liveness.hpp"
#include "supervisor/supervisor.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;
using namespace std::chrono_literals;

class LivenessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunnerProviderConfig child{"test.child", ExecutableRunnerRuntime{test_runner(), {}, std::nullopt,
                                                                     {{"KIV_TEST_RUNNER_MODE", "echo"}}}};
    auto supervisor =
        RunnerSupervisor::with_providers(threads_.io, std::string(64, 'a'), std::nullopt, std::nullopt, {child});
    ASSERT_TRUE(supervisor);
    supervisor_ = std::move(supervisor).value();
    v1::CreateRunnerRequest request;
    request.mutable_runner_class()->set_runner_class("test.child");
    request.set_lifecycle(v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN);
    auto created = wait_for<RunnerResult<v1::Runner>>(
        [&](auto done) { supervisor_->create(CallerId::local_owner(), request, 0, done); });
    ASSERT_TRUE(created) << created.error().to_string();
    id_ = created->ref().runner_id();
    pid_ = static_cast<pid_t>(created->process_id());
  }
  void TearDown() override {
    if (process_exists(pid_)) ::kill(pid_, SIGCONT);
    wait_for<bool>([&](auto done) { supervisor_->shutdown([done] { done(true); }); });
  }
  int phase() { return supervisor_->get(CallerId::local_owner(), id_)->phase(); }

  IoThreads threads_;
  std::unique_ptr<RunnerSupervisor> supervisor_;
  std::string id_;
  pid_t pid_ = 0;
};

TEST_F(LivenessTest, AStoppedChildIsEndedAndItsCallsSaySo) {
  auto admitted = supervisor_->begin_external_operation(id_);
  ASSERT_TRUE(admitted);
  auto stream = admitted->channel.session()->open({"POST", "/t.S/Stall", {{"content-type", "application/grpc"}}});
  auto head = std::make_shared<std::promise<kiv::http::ResponseEvent>>();
  stream->read([head](kiv::http::ResponseEvent event) { head->set_value(std::move(event)); });
  // The child has answered the call's head: it is at work on it.
  ASSERT_EQ(head->get_future().get().kind, kiv::http::ResponseEvent::Kind::head);

  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  auto end = std::make_shared<std::promise<kiv::http::ResponseEvent>>();
  auto ended = end->get_future();
  stream->read([end](kiv::http::ResponseEvent event) { end->set_value(std::move(event)); });
  ASSERT_EQ(ended.wait_for(30s), std::future_status::ready) << "the call still waits on the stopped child";
  auto event = ended.get();
  EXPECT_EQ(event.kind, kiv::http::ResponseEvent::Kind::failed);
  EXPECT_EQ(event.error, stopped_answering_text());
  EXPECT_EQ(phase(), v1::RUNNER_PHASE_FAILED);
  EXPECT_TRUE(eventually([&] { return !process_exists(pid_); })) << "the stopped child is killed and reaped";
  EXPECT_FALSE(supervisor_->has_live());
}

TEST_F(LivenessTest, AChildBusyInALongCallIsLeftToFinishIt) {
  auto admitted = supervisor_->begin_external_operation(id_);
  ASSERT_TRUE(admitted);
  // The child's one thread sleeps 6 s: pings wait longer than their limit.
  auto answer = wait_for<kiv::http::rpc::UnaryResult>([&](auto done) {
    kiv::http::rpc::unary_call(admitted->channel.session(), "/t.S/Busy", "", {}, done);
  });
  EXPECT_TRUE(answer.status.ok()) << answer.status.message;
  EXPECT_EQ(phase(), v1::RUNNER_PHASE_READY);
  EXPECT_TRUE(process_exists(pid_));
}

TEST(ProcessStateTest, StoppedMeansStoppedBySignalOrDebugger) {
  EXPECT_FALSE(process_is_stopped(::getpid()));
  pid_t child = ::fork();
  if (child == 0) {
    while (true) ::pause();
  }
  ASSERT_GT(child, 0);
  ::kill(child, SIGSTOP);
  EXPECT_TRUE(eventually([&] { return process_is_stopped(child); }));
  ::kill(child, SIGCONT);
  EXPECT_TRUE(eventually([&] { return !process_is_stopped(child); }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_is_stopped(child));
}

}  // namespace
