// A call's cancellation as the work below it sees it: a cancelled call
// begins no step, and cancelling waits for the step under way.

#include "kiv/base/call_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "kiv/base/interrupt.hpp"

namespace kiv::base {
namespace {

using namespace std::chrono_literals;

TEST(CallScopeTest, AThreadSeesTheCallItWorksForAndNoOther) {
  EXPECT_EQ(current_call(), nullptr);
  EXPECT_FALSE(call_cancelled());
  auto cancel = std::make_shared<CallCancel>();
  std::string noticed;
  {
    const CallScope scope({"kiv invoke input.typeText", cancel, [&](const std::string& text) { noticed = text; }});
    EXPECT_EQ(call_label(), "kiv invoke input.typeText");
    call_notice("waiting");
    EXPECT_EQ(noticed, "waiting");
    std::thread other([] { EXPECT_EQ(current_call(), nullptr); });
    other.join();
    cancel->cancel();
    EXPECT_TRUE(call_cancelled());
  }
  EXPECT_EQ(call_label(), "");
  EXPECT_FALSE(call_cancelled());
}

TEST(CallScopeTest, ACancelledCallBeginsNoStepAndCancellingWaitsForTheStepUnderWay) {
  auto cancel = std::make_shared<CallCancel>();
  std::promise<void> stepping;
  std::promise<void> finish_step;
  std::atomic<bool> step_ended{false};
  std::thread worker([&] {
    const CallScope scope({"worker", cancel, nullptr});
    {
      const CallStep step;
      EXPECT_TRUE(step.admitted());
      stepping.set_value();
      finish_step.get_future().wait();
      step_ended = true;
    }
    const CallStep later;
    EXPECT_FALSE(later.admitted());
  });
  stepping.get_future().wait();
  auto cancelled = std::async(std::launch::async, [&] {
    cancel->cancel();
    return step_ended.load();
  });
  // The cancellation cannot return while the step runs.
  EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout);
  finish_step.set_value();
  EXPECT_TRUE(cancelled.get());
  worker.join();
}

TEST(CallScopeTest, TheCountAStepSaysBeforeItEndsIsTheOneTheCancellationReads) {
  auto cancel = std::make_shared<CallCancel>();
  call_typed(3);  // outside every call: said to nobody
  EXPECT_EQ(cancel->typed(), std::nullopt);
  std::promise<void> stepping;
  std::promise<void> finish_step;
  std::thread worker([&] {
    const CallScope scope({"worker", cancel, nullptr});
    const CallStep step;
    call_typed(4);
    stepping.set_value();
    finish_step.get_future().wait();
    call_typed(9);
  });
  stepping.get_future().wait();
  EXPECT_EQ(cancel->typed(), std::optional<std::size_t>(4));
  auto cancelled = std::async(std::launch::async, [&] {
    cancel->cancel();
    return cancel->typed();
  });
  finish_step.set_value();
  EXPECT_EQ(cancelled.get(), std::optional<std::size_t>(9));
  worker.join();
}

TEST(CallScopeTest, ACancellationAskedOfItsSourceAndAnInterruptCountToo) {
  std::atomic<bool> gone{false};
  auto cancel = std::make_shared<CallCancel>([&] { return gone.load(); });
  const CallScope scope({"routed", cancel, nullptr});
  EXPECT_FALSE(call_cancelled());
  EXPECT_TRUE(CallStep().admitted());
  gone = true;
  EXPECT_TRUE(call_cancelled());
  EXPECT_FALSE(CallStep().admitted());
  gone = false;
  note_interrupt(2);
  EXPECT_TRUE(call_cancelled());
  clear_interrupt();
  EXPECT_FALSE(call_cancelled());
}

}  // namespace
}  // namespace kiv::base
