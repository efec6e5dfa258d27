// The Runner channel closes its sessions when its last copy goes, and takes
// the sessions it has in turn, the one on the caller's loop first.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "kiv/daemon/runner_channel.hpp"
#include "kiv/http/loops.hpp"

namespace {

using kiv::base::UniqueFd;
using kiv::daemon::RunnerChannel;

// Reads the peer's end until it reaches end of file.
bool reaches_eof(int fd) {
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60'000) <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

TEST(RunnerChannelTest, TheLastCopyClosesTheConnection) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd peer(pair[1]);
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread thread([&io] { io.run(); });

  std::weak_ptr<kiv::http::ClientSession> watched;
  {
    RunnerChannel channel(kiv::http::ClientSession::start(io, UniqueFd(pair[0]), {}, {}));
    watched = channel.session();
    RunnerChannel copy = channel;
    EXPECT_EQ(copy.session(), channel.session());
    EXPECT_FALSE(copy.empty());
    channel = RunnerChannel();
    EXPECT_TRUE(channel.empty());
    EXPECT_EQ(channel.session(), nullptr);
    auto session = watched.lock();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->ended());
  }
  EXPECT_TRUE(reaches_eof(peer.get()));
  work.reset();
  thread.join();
}

// An io_context run by one thread for the test's length.
struct Loop {
  Loop() : work(boost::asio::make_work_guard(io)), thread([this] { io.run(); }) {}
  ~Loop() {
    work.reset();
    thread.join();
  }
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  std::thread thread;
};

// A connected session with the peer's end of its socket.
struct Connected {
  std::shared_ptr<kiv::http::ClientSession> session;
  UniqueFd peer;
};
Connected connect(boost::asio::io_context& io) {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  return {kiv::http::ClientSession::start(io, UniqueFd(pair[0]), {}, {}), UniqueFd(pair[1])};
}

bool ends(const kiv::http::ClientSession& session) {
  for (int i = 0; i < 60'000 && !session.ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return session.ended().has_value();
}

TEST(RunnerChannelTest, JoinedSessionsTakeTurnsAndAnEndedOneIsPassedOver) {
  Loop loop;
  {
    auto first = connect(loop.io);
    auto second = connect(loop.io);
    RunnerChannel channel(first.session);
    channel.joiner()(second.session);
    std::set<kiv::http::ClientSession*> used;
    for (int i = 0; i < 4; ++i) used.insert(channel.session().get());
    EXPECT_EQ(used, (std::set<kiv::http::ClientSession*>{first.session.get(), second.session.get()}));

    first.session->close();
    ASSERT_TRUE(ends(*first.session));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(channel.session(), second.session);

    second.session->close();
    ASSERT_TRUE(ends(*second.session));
    EXPECT_NE(channel.session(), nullptr) << "a channel whose connections all ended still hands one out, to fail at once";
  }
}

TEST(RunnerChannelTest, ACallOnALoopGetsTheSessionOnThatLoop) {
  kiv::http::Loops loops(2);
  boost::asio::io_context io;
  loops.attach(io);
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < loops.size(); ++i) threads.emplace_back([&loops, i] { loops.loop(i).run(); });
  {
    auto first = connect(io);
    auto second = connect(io);
    RunnerChannel channel(first.session);
    channel.joiner()(second.session);
    for (std::size_t i = 0; i < loops.size(); ++i) {
      std::promise<std::set<kiv::http::ClientSession*>> handed;
      boost::asio::post(loops.loop(i), [&] {
        std::set<kiv::http::ClientSession*> sessions;
        for (int call = 0; call < 4; ++call) {
          auto session = channel.session();
          EXPECT_TRUE(session->on_this_thread());
          sessions.insert(session.get());
        }
        handed.set_value(sessions);
      });
      EXPECT_EQ(handed.get_future().get().size(), 1u) << "loop " << i;
    }
    first.session->close();
    second.session->close();
  }
  work.reset();
  loops.stop();
  for (auto& thread : threads) thread.join();
  loops.shutdown();
}

TEST(RunnerChannelTest, ASessionJoinedAfterTheLastCopyIsClosed) {
  Loop loop;
  auto first = connect(loop.io);
  auto late = connect(loop.io);
  std::function<void(std::shared_ptr<kiv::http::ClientSession>)> join;
  {
    RunnerChannel channel(first.session);
    join = channel.joiner();
  }
  first.session.reset();
  EXPECT_TRUE(reaches_eof(first.peer.get()));
  join(std::move(late.session));
  EXPECT_TRUE(reaches_eof(late.peer.get()));
}

}  // namespace
