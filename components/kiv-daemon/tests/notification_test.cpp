// The wake-all notification.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <vector>

#include "notification.hpp"

namespace {

using kiv::daemon::Notification;
using namespace std::chrono_literals;

TEST(NotificationTest, ANotificationBetweenSubscribingAndWaitingIsNotLost) {
  boost::asio::io_context io;
  Notification activity(io);
  auto ticket = activity.subscribe();
  activity.notify_all();
  std::optional<bool> woken;
  activity.wait(ticket, std::chrono::steady_clock::now() + 1h, [&](bool notified) { woken = notified; });
  EXPECT_FALSE(woken) << "never inside wait()";
  io.run();
  EXPECT_EQ(woken, true);
}

TEST(NotificationTest, WakesEveryWaiterOfTheCurrentTicket) {
  boost::asio::io_context io;
  Notification activity(io);
  std::vector<bool> woken;
  auto ticket = activity.subscribe();
  activity.wait(ticket, std::nullopt, [&](bool notified) { woken.push_back(notified); });
  activity.wait(ticket, std::chrono::steady_clock::now() + 1h, [&](bool notified) { woken.push_back(notified); });
  io.poll();
  EXPECT_TRUE(woken.empty());
  activity.notify_all();
  EXPECT_TRUE(woken.empty()) << "never inside notify_all()";
  io.run();  // returns: the cancelled timer no longer holds the loop
  EXPECT_EQ(woken, (std::vector<bool>{true, true}));
  activity.notify_all();  // nobody waits any more
  io.restart();
  io.run();
  EXPECT_EQ(woken.size(), 2u);
}

TEST(NotificationTest, AWaitWithADeadlineEndsAtTheDeadline) {
  boost::asio::io_context io;
  Notification activity(io);
  std::optional<bool> woken;
  auto start = std::chrono::steady_clock::now();
  activity.wait(activity.subscribe(), start + 20ms, [&](bool notified) { woken = notified; });
  io.run();
  EXPECT_EQ(woken, false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  activity.notify_all();
  io.restart();
  io.run();
  EXPECT_EQ(woken, false) << "a continuation runs once";
}

}  // namespace
