// Mouse motions on a real event loop with a recording driver: the events of
// a delivery, coalescing, a client that leaves, the stream's packets and the
// order the input lock keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "mouse_motion.hpp"
#include "recording_driver.hpp"

namespace kiv::runner {
namespace {

using testing::RecordingDriver;
namespace rpc = kiv::http::rpc;

// The response side of a call: what was sent and how the call ended.
class RecordingSink : public MotionSink {
 public:
  std::vector<MotionEvent> sent;
  std::optional<Status> finished;
  bool hold_taken = false;  // leave sends untaken (a client that does not read)
  std::vector<std::function<void(bool)>> untaken;
  std::function<void(const MotionEvent&)> on_send;
  std::function<void()> gone_callback;

  void send(const MotionEvent& event, std::function<void(bool)> on_taken) override {
    sent.push_back(event);
    if (on_send) on_send(event);
    if (hold_taken) untaken.push_back(std::move(on_taken));
    else if (on_taken) on_taken(!left);
  }
  void finish(const Status& status) override { finished = status; }
  bool gone() const override { return left; }
  void on_gone(std::function<void()> callback) override {
    gone_callback = std::move(callback);
    if (left) gone_callback();
  }
  void leave() {
    left = true;
    if (gone_callback) gone_callback();
  }
  bool left = false;

  template <typename T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& event : sent)
      if (const auto* item = std::get_if<T>(&event)) out.push_back(*item);
    return out;
  }
};

dc::MouseMotionPlan straight_plan(kiv::base::Duration duration, std::uint32_t rate, bool from_current = false) {
  dc::MouseMotionPlan plan;
  plan.start = from_current ? dc::MouseStart{dc::MouseStart::Current{}}
                            : dc::MouseStart{dc::MouseStart::Point{dc::ScreenPoint{{10, 20}}}};
  plan.curve.start = {0, 0};
  plan.curve.segments = {{{10, 0}, {20, 0}, {30, 0}}};
  plan.duration = duration;
  plan.sample_rate_hz = rate;
  return plan;
}

class MotionTest : public ::testing::Test {
 protected:
  void deliver(dc::MouseMotionPlan plan) {
    run_mouse_motion(delivery_, std::move(plan), std::make_shared<MotionChannel>(io_, sink_));
  }
  void run() {
    io_.run();
    pool_.stop();
  }

  boost::asio::io_context io_;
  RecordingDriver driver_;
  BlockingPool pool_{io_};
  kiv::http::AsyncMutex lock_{io_};
  MotionDelivery delivery_{driver_, io_, pool_, lock_};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(MotionTest, AMotionOfNoDurationMovesOnceToTheEnd) {
  deliver(straight_plan(kiv::base::Duration::zero(), 120));
  run();
  auto started = sink_->of<pb::MouseMotionStarted>();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].planned_sample_count(), 2u);
  EXPECT_EQ(started[0].resolved_start().x(), 10);
  auto progress = sink_->of<pb::MouseMotionProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].sample_index(), 1u);
  auto completed = sink_->of<pb::MouseMotionCompleted>();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].point().x(), 40);
  EXPECT_EQ(completed[0].point().y(), 20);
  ASSERT_TRUE(sink_->finished);
  EXPECT_TRUE(sink_->finished->ok());
  EXPECT_EQ(driver_.moves, (std::vector<dc::Point>{{40, 20}}));
}

TEST_F(MotionTest, AStartAtThePointerIsReadOnThePoolAndAnInvalidPlanEndsBeforeStarted) {
  deliver(straight_plan(kiv::base::Duration::zero(), 0, true));
  run();
  EXPECT_EQ(driver_.calls(), std::vector<std::string>{"current_position"});
  EXPECT_TRUE(sink_->sent.empty());
  ASSERT_TRUE(sink_->finished);
  EXPECT_EQ(sink_->finished->code, Code::invalid_argument);
  EXPECT_EQ(sink_->finished->message, "mouse sample_rate_hz must be in 1..=240");
}

TEST_F(MotionTest, OverdueSamplesAreSkippedButNeverTheLast) {
  // Each move takes longer than the time between samples.
  driver_.on_move_to = [](double, double) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return testing::foreground_success();
  };
  deliver(straight_plan(kiv::base::Duration::from_millis(200), 100));
  run();
  auto progress = sink_->of<pb::MouseMotionProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_LT(progress.size(), 21u);
  EXPECT_EQ(progress.back().sample_index(), 20u);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].sample_index(), progress[i - 1].sample_index());
  EXPECT_EQ(sink_->of<pb::MouseMotionCompleted>().size(), 1u);
}

TEST_F(MotionTest, AClientThatLeavesStopsTheMotionAfterTheMoveUnderWay) {
  sink_->on_send = [this](const MotionEvent& event) {
    if (std::holds_alternative<pb::MouseMotionProgress>(event)) sink_->leave();
  };
  deliver(straight_plan(kiv::base::Duration::from_millis(300), 60));
  run();
  // The first progress went out, the client left: at most the move that was
  // already under way follows, and no completed.
  EXPECT_LE(driver_.moves.size(), 2u);
  EXPECT_TRUE(sink_->of<pb::MouseMotionCompleted>().empty());
  ASSERT_TRUE(sink_->finished);
  // The lock is free again.
  bool locked = false;
  lock_.lock([&](kiv::http::AsyncMutex::Guard) { locked = true; });
  io_.restart();
  io_.run();
  EXPECT_TRUE(locked);
}

TEST_F(MotionTest, AMoveThatThrowsIsAFailedDeliveryTask) {
  driver_.on_move_to = [](double, double) -> kiv::network::DriverResult<dc::InputActionResult> { throw std::runtime_error("boom"); };
  deliver(straight_plan(kiv::base::Duration::zero(), 10));
  run();
  ASSERT_TRUE(sink_->finished);
  EXPECT_EQ(sink_->finished->code, Code::internal);
  EXPECT_EQ(sink_->finished->message, "mouse delivery task failed: boom");
}

TEST(MotionChannelTest, TheSeventeenthEventWaitsForAFreePlace) {
  boost::asio::io_context io;
  auto sink = std::make_shared<RecordingSink>();
  sink->hold_taken = true;
  auto channel = std::make_shared<MotionChannel>(io, sink);
  int answered = 0;
  for (int i = 0; i < 17; ++i) channel->emit(pb::MouseMotionCancelled{}, [&](bool gone) { answered += !gone; });
  EXPECT_EQ(sink->sent.size(), 16u);
  EXPECT_EQ(answered, 16);
  sink->untaken.front()(true);
  io.run();
  EXPECT_EQ(sink->sent.size(), 17u);
  EXPECT_EQ(answered, 17);
}

TEST_F(MotionTest, AScreenClickWaitsBehindAMotionInArrivalOrder) {
  std::vector<std::string> order;
  sink_->on_send = [&](const MotionEvent& event) {
    if (std::holds_alternative<pb::MouseMotionCompleted>(event)) order.push_back("completed");
  };
  deliver(straight_plan(kiv::base::Duration::from_millis(100), 30));
  lock_.lock([&](kiv::http::AsyncMutex::Guard) { order.push_back("click"); });
  lock_.lock([&](kiv::http::AsyncMutex::Guard) { order.push_back("second click"); });
  run();
  EXPECT_EQ(order, (std::vector<std::string>{"completed", "click", "second click"}));
}

// The packets of StreamMouseMotion, fed one by one.
class StreamTest : public MotionTest {
 protected:
  using Item = rpc::StreamItem<pb::StreamMouseMotionRequest>;
  void collect(std::vector<Item> items) {
    auto queue = std::make_shared<std::deque<Item>>(items.begin(), items.end());
    StreamReader read = [queue](std::function<void(Item)> on_item) {
      Item item;  // the end once the queue is empty
      if (!queue->empty()) {
        item = std::move(queue->front());
        queue->pop_front();
      }
      on_item(std::move(item));
    };
    collect_mouse_motion(delivery_, std::move(read), std::make_shared<MotionChannel>(io_, sink_));
    run();
  }
  static Item packet(std::function<void(pb::StreamMouseMotionRequest&)> fill) {
    Item item;
    item.kind = Item::Kind::message;
    fill(item.message);
    return item;
  }
  static Item begin(bool with_mapping = true) {
    return packet([with_mapping](pb::StreamMouseMotionRequest& request) {
      auto* begin = request.mutable_begin();
      begin->mutable_start()->mutable_point()->set_x(1);
      begin->mutable_curve_start();
      if (with_mapping) {
        begin->mutable_mapping()->set_width(1);
        begin->mutable_mapping()->set_height(1);
      }
      begin->mutable_options()->set_sample_rate_hz(60);
    });
  }
  static Item append(std::uint32_t sequence, int segments) {
    return packet([=](pb::StreamMouseMotionRequest& request) {
      auto* append = request.mutable_append();
      append->set_sequence(sequence);
      for (int i = 0; i < segments; ++i) {
        auto* segment = append->add_segments();
        segment->mutable_control_1();
        segment->mutable_control_2();
        segment->mutable_end()->set_x(i);
      }
    });
  }
  static Item finish() { return packet([](auto& request) { request.mutable_finish(); }); }
  static Item cancel() { return packet([](auto& request) { request.mutable_cancel(); }); }
  std::vector<std::uint32_t> accepted() const {
    std::vector<std::uint32_t> out;
    for (const auto& item : sink_->of<pb::StreamMouseMotionAccepted>()) out.push_back(item.next_sequence());
    return out;
  }
  std::string refusal() const { return sink_->finished ? sink_->finished->message : "(not finished)"; }
};

TEST_F(StreamTest, SequencesAreCountedAndAWrongOneIsRefused) {
  collect({begin(), append(0, 1), append(0, 1)});
  EXPECT_EQ(accepted(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(refusal(), "moveMouse append sequence must be 1");
  EXPECT_TRUE(driver_.calls().empty());
}

TEST_F(StreamTest, RefusalsOfTheCollection) {
  struct Case {
    std::vector<Item> items;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({{packet([](auto&) {})}, "moveMouse event is required"});
  cases.push_back({{begin()}, "moveMouse stream ended before finish or cancel"});
  cases.push_back({{finish()}, "moveMouse finish requires begin"});
  cases.push_back({{cancel()}, "moveMouse cancel requires begin"});
  cases.push_back({{append(0, 1)}, "moveMouse append requires begin"});
  cases.push_back({{begin(), begin()}, "moveMouse begin must be the first and only begin event"});
  cases.push_back({{begin(), append(0, 4096), append(1, 1)}, "moveMouse curve has too many segments"});
  cases.push_back({{begin(false), finish()}, "begin.mapping is required"});
  for (auto& c : cases) {
    sink_ = std::make_shared<RecordingSink>();
    io_.restart();
    collect(std::move(c.items));
    EXPECT_EQ(refusal(), c.message);
    EXPECT_EQ(sink_->finished->code, Code::invalid_argument) << c.message;
  }
  EXPECT_TRUE(driver_.calls().empty());
}

TEST_F(StreamTest, ACancelIsAcknowledgedAndEndsWellWithoutMoving) {
  collect({begin(), cancel()});
  EXPECT_EQ(accepted(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(sink_->of<pb::MouseMotionCancelled>().size(), 1u);
  ASSERT_TRUE(sink_->finished);
  EXPECT_TRUE(sink_->finished->ok());
  EXPECT_TRUE(driver_.moves.empty());
}

TEST_F(StreamTest, AFinishedPlanIsDelivered) {
  collect({begin(), append(0, 2), append(1, 0), finish()});
  EXPECT_EQ(accepted(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(sink_->of<pb::MouseMotionStarted>().size(), 1u);
  EXPECT_EQ(sink_->of<pb::MouseMotionCompleted>().size(), 1u);
  EXPECT_TRUE(sink_->finished->ok());
}

TEST_F(StreamTest, AClientGoneWhileAPacketIsAcknowledged) {
  sink_->leave();
  collect({begin()});
  ASSERT_TRUE(sink_->finished);
  EXPECT_EQ(sink_->finished->code, Code::cancelled);
  EXPECT_EQ(sink_->finished->message, "moveMouse client disconnected");
}

TEST(MoveMouseChecks, EachRefusalBeforeAnyItem) {
  EXPECT_EQ(move_mouse_plan_from_proto({}).error().message, "plan is required");
  pb::MoveMouseRequest request;
  request.mutable_plan();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "plan.curve is required");
  request.mutable_plan()->mutable_curve();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "plan.start is required");
  request.mutable_plan()->mutable_start();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "mouse start source is required");
  request.mutable_plan()->mutable_start()->mutable_point()->set_x(std::numeric_limits<double>::infinity());
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "point coordinates must be finite");
  request.mutable_plan()->mutable_start()->mutable_current();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "plan.curve.start is required");
  request.mutable_plan()->mutable_curve()->mutable_start();
  request.mutable_plan()->mutable_curve()->add_segments()->mutable_control_1();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "segment.control_2 is required");
  request.mutable_plan()->mutable_curve()->clear_segments();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "plan.mapping is required");
  request.mutable_plan()->mutable_mapping();
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message, "plan.options is required");
  request.mutable_plan()->mutable_options()->mutable_duration()->set_seconds(-1);
  EXPECT_EQ(move_mouse_plan_from_proto(request).error().message,
            "mouse options.duration must be a non-negative protobuf Duration");
  request.mutable_plan()->mutable_options()->clear_duration();
  auto plan = move_mouse_plan_from_proto(request);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->sample_rate_hz, 0u);  // refused later, by the driver, under the lock
}

}  // namespace
}  // namespace kiv::runner
