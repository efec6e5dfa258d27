// Connections spread over the loops registered on the main io_context: each
// served, and each client session, on one loop's thread for its life.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "kiv/http/client.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/loops.hpp"
#include "kiv/http/rpc_client.hpp"

namespace {

using namespace kiv::http;
using kiv::base::UniqueFd;

// Three loops, each run by its own thread, stopped and shut down in order.
struct Running {
  Running() : loops(3) {
    loops.attach(io);
    for (std::size_t i = 0; i < loops.size(); ++i) threads.emplace_back([this, i] { loops.loop(i).run(); });
  }
  ~Running() {
    work.reset();
    loops.stop();
    for (auto& thread : threads) thread.join();
    loops.shutdown();
  }
  // The loops on whose threads `probe` answers true.
  template <typename F>
  std::set<std::size_t> loops_where(F probe) {
    std::set<std::size_t> found;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      std::promise<bool> answer;
      boost::asio::post(loops.loop(i), [&] { answer.set_value(probe()); });
      if (answer.get_future().get()) found.insert(i);
    }
    return found;
  }

  Loops loops;  // before the main loop: what its handlers hold may live on the others
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{boost::asio::make_work_guard(io)};
  std::vector<std::thread> threads;
};

std::pair<UniqueFd, UniqueFd> socket_pair() {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  return {UniqueFd(pair[0]), UniqueFd(pair[1])};
}

TEST(LoopsTest, ClientSessionsTakeTheLoopsInTurnAndKnowTheirThread) {
  Running running;
  std::vector<std::shared_ptr<ClientSession>> sessions;
  std::vector<UniqueFd> peers;
  for (int i = 0; i < 3; ++i) {
    auto [ours, theirs] = socket_pair();
    sessions.push_back(ClientSession::start(running.io, std::move(ours), {}, {}));
    peers.push_back(std::move(theirs));
  }
  std::set<std::size_t> used;
  for (const auto& session : sessions) {
    auto where = running.loops_where([&] { return session->on_this_thread(); });
    ASSERT_EQ(where.size(), 1u) << "a session lives on exactly one loop";
    used.insert(*where.begin());
    EXPECT_FALSE(session->on_this_thread()) << "the test's own thread runs no loop";
  }
  EXPECT_EQ(used.size(), 3u);
  for (auto& session : sessions) session->close();
}

TEST(LoopsTest, ServedConnectionsAreSpreadAndEachStaysOnItsThread) {
  Running running;
  Host host(running.io);
  std::mutex mutex;
  std::map<std::string, std::set<std::thread::id>> threads_by_connection;
  Route route = [&](std::shared_ptr<Exchange> exchange) {
    {
      std::lock_guard lock(mutex);
      threads_by_connection[exchange->head().path].insert(std::this_thread::get_id());
    }
    exchange->respond(200, {{"content-length", "0"}}, true);
  };
  std::vector<std::shared_ptr<ClientSession>> sessions;
  for (int i = 0; i < 3; ++i) {
    auto [server_end, client_end] = socket_pair();
    ListenerSettings settings;
    settings.http1 = false;
    host.serve_connection(std::move(server_end), settings, route, Peer{}, {});
    auto session = ClientSession::start(running.io, std::move(client_end), {}, {});
    std::promise<std::optional<std::string>> ready;
    session->when_ready(std::chrono::seconds(60), [&](std::optional<std::string> failure) { ready.set_value(failure); });
    ASSERT_EQ(ready.get_future().get(), std::nullopt);
    // Several calls on each connection, all answered.
    for (int call = 0; call < 4; ++call) {
      std::promise<int> status;
      OutgoingRequest request;
      request.method = "GET";
      request.path = "/c" + std::to_string(i);
      auto stream = session->open(std::move(request));
      stream->finish({});
      stream->read([&](ResponseEvent event) { status.set_value(event.status); });
      EXPECT_EQ(status.get_future().get(), 200);
    }
    sessions.push_back(std::move(session));
  }
  std::set<std::thread::id> all;
  for (const auto& [path, threads] : threads_by_connection) {
    EXPECT_EQ(threads.size(), 1u) << path << " was served on more than one thread";
    all.insert(threads.begin(), threads.end());
  }
  EXPECT_EQ(threads_by_connection.size(), 3u);
  EXPECT_EQ(all.size(), 3u) << "three connections, one on each loop";
  for (auto& session : sessions) session->close();
  host.abort();
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(LoopsTest, ALoopHoldsItsDescriptorsFromTheStartNotFromItsFirstConnection) {
  Loops loops(3);
  auto made = open_descriptors();
  for (std::size_t i = 1; i < loops.size(); ++i) boost::asio::steady_timer first_use(loops.loop(i));
  EXPECT_EQ(open_descriptors(), made);
}

TEST(LoopsTest, WithoutLoopsEverythingIsOnTheMainOne) {
  boost::asio::io_context io;
  EXPECT_EQ(&server_loop(io), &io);
  EXPECT_EQ(&client_loop(io), &io);
  Loops loops(2);
  loops.attach(io);
  loops.keep(1);
  EXPECT_EQ(&server_loop(io), &io) << "loops no thread runs get no connection";
  EXPECT_EQ(&client_loop(io), &io);
}

}  // namespace
