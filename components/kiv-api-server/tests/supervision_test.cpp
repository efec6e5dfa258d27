// Serving's supervision with fake listeners, and the idle watcher.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <stdexcept>
#include <thread>

#include "kiv/api_server/supervision.hpp"

namespace {

using namespace kiv::api_server;
using namespace std::chrono_literals;
using Outcome = kiv::base::Result<kiv::base::Ok, std::string>;

// A listener that ends when the token fires, or at once with `failure`.
ListenerTask draining() {
  return [](ShutdownToken token, TaskDone done) { token->on_cancel([done] { done(std::nullopt); }); };
}
ListenerTask failing(std::string failure) {
  return [failure](ShutdownToken, TaskDone done) { done(failure); };
}

struct Supervised {
  std::promise<Outcome> outcome;
  std::atomic<int> control_stops{0};
  ShutdownToken token = std::make_shared<kiv::http::rpc::CancellationToken>();

  std::string result(Supervision supervision) {
    supervision.shutdown_control = [this](std::function<void()> done) {
      ++control_stops;
      done();
    };
    supervise(std::move(supervision), token, [this](Outcome result) { outcome.set_value(std::move(result)); });
    auto future = outcome.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    auto result = future.get();
    EXPECT_EQ(control_stops.load(), 1);
    return result ? "ok" : result.error();
  }
};

TEST(SupervisionTest, ACancelledTokenDrainsEveryListenerAndEndsOk) {
  Supervised run;
  run.token->cancel();
  EXPECT_EQ(run.result({{draining(), draining()}, {}, {}}), "ok");
}

TEST(SupervisionTest, OneFailingListenerAmongTwoGivesItsFailureAlone) {
  Supervised run;
  EXPECT_EQ(run.result({{draining(), failing("API server failed: Invalid argument")}, {}, {}}),
            "API server failed: Invalid argument");
}

TEST(SupervisionTest, AListenerThatEndsEarlyIsRecordedAndStopsTheOthers) {
  Supervised run;
  ListenerTask early = [](ShutdownToken, TaskDone done) { done(std::nullopt); };
  EXPECT_EQ(run.result({{early, draining()}, {}, {}}), "API listener stopped before daemon shutdown");
}

TEST(SupervisionTest, ExceptionsOfListenersAndTheWatcherAreRecordedInOrder) {
  Supervised run;
  ListenerTask throwing = [](ShutdownToken, TaskDone) { throw std::runtime_error("boom"); };
  auto watcher = [](ShutdownToken token, TaskDone done) {
    token->on_cancel([done] { done("tick failed"); });
  };
  EXPECT_EQ(run.result({{throwing, failing("second")}, watcher, {}}),
            "API listener task failed: boom; second; daemon idle task failed: tick failed");
}

class IdleWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    work_.reset();
    for (auto& thread : threads_) thread.join();
  }
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

TEST_F(IdleWatcherTest, WithoutRunnersTheTokenFiresAfterTheTimeout) {
  auto token = std::make_shared<kiv::http::rpc::CancellationToken>();
  std::promise<std::optional<std::string>> ended;
  std::atomic<int> asked{0};
  shutdown_when_daemon_idle(io_, [&] { return ++asked, false; }, 300ms, token,
                            [&](std::optional<std::string> failure) { ended.set_value(failure); });
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::nullopt);
  EXPECT_TRUE(token->cancelled());
  EXPECT_GE(asked.load(), 2);  // a tick at once, then one per period
}

TEST_F(IdleWatcherTest, LiveRunnersPostponeTheStopUntilTheyAreGone) {
  auto token = std::make_shared<kiv::http::rpc::CancellationToken>();
  std::atomic<int> live_ticks{3};
  std::atomic<bool> stopped_while_live{false};
  std::promise<void> ended;
  shutdown_when_daemon_idle(io_, [&] { return live_ticks-- > 0; }, 100ms, token, [&](std::optional<std::string>) {
    if (live_ticks.load() >= 0) stopped_while_live = true;
    ended.set_value();
  });
  ASSERT_EQ(ended.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(stopped_while_live.load());
  EXPECT_TRUE(token->cancelled());
}

TEST_F(IdleWatcherTest, TheTokenEndsTheWatcherAndAnExceptionIsItsFailure) {
  auto token = std::make_shared<kiv::http::rpc::CancellationToken>();
  std::promise<std::optional<std::string>> ended;
  shutdown_when_daemon_idle(io_, [] { return true; }, 60s, token,
                            [&](std::optional<std::string> failure) { ended.set_value(failure); });
  token->cancel();
  EXPECT_EQ(ended.get_future().get(), std::nullopt);

  auto second = std::make_shared<kiv::http::rpc::CancellationToken>();
  std::promise<std::optional<std::string>> failed;
  shutdown_when_daemon_idle(io_, []() -> bool { throw std::runtime_error("store gone"); }, 60s, second,
                            [&](std::optional<std::string> failure) { failed.set_value(failure); });
  EXPECT_EQ(failed.get_future().get(), std::optional<std::string>("store gone"));
  EXPECT_FALSE(second->cancelled());
}

}  // namespace
