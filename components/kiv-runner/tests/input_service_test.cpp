// The input service's calls in process: the screen-point click under the
// input lock, the other input calls beside it, and a motion's stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "call_exchange.hpp"
#include "kiv/api/driver/v1/input.pb.h"
#include "recording_driver.hpp"
#include "services.hpp"

namespace kiv::runner {
namespace {

namespace pb = kiv::api::driver::v1;
namespace dc = kiv::driver_common;
using testing::CallExchange;
using testing::RecordingDriver;

class InputServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<CallExchange> call(const std::string& method, const google::protobuf::Message& request) {
    auto exchange = std::make_shared<CallExchange>("/kiv.api.driver.v1.InputService/" + method, testing::frame(request));
    input().serve(exchange);
    return exchange;
  }
  const kiv::http::rpc::ServiceServer& input() { return *servers_.at(4); }
  // Serves the loop until `exchange` is answered.
  void answered(const std::shared_ptr<CallExchange>& exchange) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (exchange->status().empty() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(10));
    }
  }

  boost::asio::io_context io_;
  RecordingDriver driver_;
  BlockingPool pool_{io_};
  BlockingPool keyboard_{io_};
  kiv::http::AsyncMutex lock_{io_};
  std::vector<std::shared_ptr<kiv::http::rpc::ServiceServer>> servers_ =
      driver_servers(ServiceContext{driver_, io_, pool_, keyboard_, lock_, std::this_thread::get_id()});
};

TEST_F(InputServiceTest, AScreenClickWaitsForTheLockEvenToRefuseAndOtherCallsDoNot) {
  kiv::http::AsyncMutex::Guard held;
  lock_.lock([&](kiv::http::AsyncMutex::Guard guard) { held = std::move(guard); });
  io_.poll();
  ASSERT_TRUE(held.owns_lock());
  io_.restart();
  auto refused = call("ClickScreenPoint", pb::ClickScreenPointRequest{});
  pb::PressKeyRequest key;
  key.set_key("a");
  auto pressed = call("PressKey", key);
  answered(pressed);
  EXPECT_EQ(refused->status(), "");  // still waiting
  EXPECT_EQ(pressed->status(), "0");
  held.release();
  io_.restart();
  io_.poll();
  EXPECT_EQ(refused->status(), "3");
  EXPECT_EQ(refused->message(), "point is required");
  EXPECT_EQ(driver_.calls(), std::vector<std::string>{"press_key"});
}

TEST_F(InputServiceTest, KeyboardProgressTravelsAsRawDetails) {
  pb::InputKeyboardRequest request;
  request.add_inputs()->mutable_press()->mutable_options()->add_keys("a");
  request.add_inputs();
  auto refused = call("InputKeyboard", request);
  answered(refused);
  EXPECT_EQ(refused->status(), "3");
  EXPECT_EQ(refused->message(), "keyboard action is required");
  EXPECT_EQ(refused->details(), std::optional<std::string>(std::string("\x10\x01", 2)));
}

TEST_F(InputServiceTest, AKeyboardCallWaitsOffTheLoopAndGivesUpOnceItsCallerHasGone) {
  // The driver waits as a typist behind another does, until its caller goes.
  std::atomic<bool> waiting{false};
  std::atomic<bool> gave_up{false};
  driver_.on_input_keyboard = [&](const dc::InputTarget&, std::vector<dc::KeyboardInput>, bool) -> kiv::network::KeyboardResult {
    waiting = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(driver_.keyboard_cancelled && driver_.keyboard_cancelled()) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gave_up = driver_.keyboard_cancelled && driver_.keyboard_cancelled();
    return kiv::base::err(dc::KeyboardInputError{{}, dc::DriverError::backend("input was cancelled")});
  };
  pb::InputKeyboardRequest request;
  request.mutable_target()->set_foreground(true);
  request.add_inputs()->mutable_press()->mutable_options()->add_keys("a");
  auto waiter = call("InputKeyboard", request);
  pb::PressKeyRequest key;
  key.set_key("b");
  auto queued = call("PressKey", key);
  // The loop goes on serving meanwhile.
  while (!waiting) {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(1));
  }
  auto other = call("ClickScreenPoint", pb::ClickScreenPointRequest{});
  answered(other);
  EXPECT_EQ(other->message(), "point is required");
  // Both callers leave: the waiting call gives its wait up, the queued one never starts.
  queued->cancel();
  waiter->cancel();
  answered(waiter);
  answered(queued);
  EXPECT_TRUE(gave_up);
  EXPECT_EQ(queued->status(), "1");
  EXPECT_EQ(driver_.calls(), std::vector<std::string>{"input_keyboard"});
}

TEST_F(InputServiceTest, AMoveMouseRefusalEndsTheCallBeforeAnyItemAndAPlanStreamsItsEvents) {
  auto refused = call("MoveMouse", pb::MoveMouseRequest{});
  EXPECT_EQ(refused->status(), "3");
  EXPECT_EQ(refused->message(), "plan is required");
  EXPECT_TRUE(refused->messages().empty());

  pb::MoveMouseRequest request;
  auto* plan = request.mutable_plan();
  plan->mutable_start()->mutable_point()->set_x(10);
  plan->mutable_start()->mutable_point()->set_y(20);
  plan->mutable_curve()->mutable_start();
  plan->mutable_mapping()->set_width(1);
  plan->mutable_mapping()->set_height(1);
  plan->mutable_options()->mutable_duration();
  plan->mutable_options()->set_sample_rate_hz(120);
  auto streamed = call("MoveMouse", request);
  io_.run();
  pool_.stop();
  EXPECT_EQ(streamed->status(), "0") << streamed->message();
  auto items = streamed->messages();
  ASSERT_EQ(items.size(), 3u);
  auto started = kiv::api_proto::decode_as<pb::MoveMouseStreamResponse>(items[0]);
  // No segment: one sample, at the start.
  EXPECT_EQ(started->started().planned_sample_count(), 1u);
  auto progress = kiv::api_proto::decode_as<pb::MoveMouseStreamResponse>(items[1]);
  EXPECT_EQ(progress->progress().sample_index(), 0u);
  auto completed = kiv::api_proto::decode_as<pb::MoveMouseStreamResponse>(items[2]);
  EXPECT_EQ(completed->completed().point().x(), 10);
  EXPECT_EQ(completed->completed().point().y(), 20);
  EXPECT_EQ(driver_.moves, (std::vector<dc::Point>{{10, 20}}));
}

}  // namespace
}  // namespace kiv::runner
