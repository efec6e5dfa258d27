// The Runner channel closes its session when its last copy goes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "kiv/daemon/runner_channel.hpp"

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

}  // namespace
