// The listener's stop report, its pause while descriptors run out, the idle
// close of HTTP/2 connections and the WebSocket's control-frame reports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "kiv/http/client.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/http/host.hpp"
#include "large_frees.hpp"

namespace {

using namespace kiv::http;
using namespace std::chrono_literals;
using kiv::base::UniqueFd;

UniqueFd listening_socket(std::uint16_t& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 64), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The answer to one HTTP/1.1 request on `fd`, read until the server closes.
std::string ask(int fd) {
  std::string request = "GET /x HTTP/1.1\r\nhost: t\r\nconnection: close\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

void answer_ok(const std::shared_ptr<Exchange>& exchange) {
  exchange->respond(200, {{"content-length", "2"}}, false);
  exchange->write("ok", nullptr);
  exchange->finish({});
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<Host>(io_);
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    host_->abort();
    work_.reset();
    thread_.join();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::unique_ptr<Host> host_;
  std::thread thread_;
};

TEST_F(HostTest, AListenerReportsItsStopOnceAfterADrain) {
  std::uint16_t port = 0;
  std::promise<std::optional<std::string>> stopped;
  std::atomic<int> reports{0};
  host_->serve_listener(listening_socket(port), {}, answer_ok, [&](std::optional<std::string> failure) {
    if (++reports == 1) stopped.set_value(std::move(failure));
  });
  UniqueFd client = connect_to(port);
  EXPECT_NE(ask(client.get()).find("200 OK"), std::string::npos);

  std::promise<void> drained;
  host_->drain(30s, [&] { drained.set_value(); });
  auto future = stopped.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::nullopt);
  EXPECT_EQ(drained.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(reports.load(), 1);
}

TEST_F(HostTest, AListenerWhoseAcceptFailsForGoodReportsTheFailure) {
  // A socket that is not listening: accept fails with EINVAL.
  UniqueFd not_listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::promise<std::optional<std::string>> stopped;
  host_->serve_listener(std::move(not_listening), {}, answer_ok,
                        [&](std::optional<std::string> failure) { stopped.set_value(std::move(failure)); });
  auto future = stopped.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::optional<std::string>("Invalid argument"));
}

TEST_F(HostTest, AcceptingResumesOnceDescriptorsAreFreedAgain) {
  // The reactor's own descriptors exist before the table fills.
  std::uint16_t warm_port = 0;
  host_->serve_listener(listening_socket(warm_port), {}, answer_ok);
  std::uint16_t port = 0;
  UniqueFd listening = listening_socket(port);
  // The connection waits in the backlog while the table is full.
  UniqueFd client = connect_to(port);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<UniqueFd> filler;
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    filler.emplace_back(fd);
  }
  std::atomic<bool> served{false};
  host_->serve_listener(std::move(listening), {}, [&](std::shared_ptr<Exchange> exchange) {
    served = true;
    answer_ok(exchange);
  });
  // No descriptor is free: nothing can be accepted. Free them again.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(served.load());
  filler.clear();
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_NE(ask(client.get()).find("200 OK"), std::string::npos);
  EXPECT_TRUE(served.load());
}

// One HTTP/2 frame: its 9-byte header, then the payload.
std::string h2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  std::string frame{static_cast<char>(payload.size() >> 16), static_cast<char>(payload.size() >> 8),
                    static_cast<char>(payload.size()), static_cast<char>(type), static_cast<char>(flags),
                    static_cast<char>(stream >> 24), static_cast<char>(stream >> 16), static_cast<char>(stream >> 8),
                    static_cast<char>(stream)};
  return frame.append(payload);
}

// A refused peer is answered, then its connection ends; what it still sends
// after reading the end must not find the socket closed, or the kernel would
// reset the connection under answers it had not read yet.
TEST_F(HostTest, ARefusedConnectionReadsOnAfterItsLastAnswerUntilThePeerCloses) {
  // GET / on stream 1: :method GET, :scheme http, :path /, :authority t.
  const std::string h2_request = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + h2_frame(4, 0, 0, "") +
                                 h2_frame(1, 0x5, 1, std::string("\x82\x86\x84\x41\x01t", 6));
  struct Row {
    const char* protocol;
    std::string request;
    std::string after;  // sent once the answer has been read to its end
  };
  const Row rows[] = {
      {"HTTP/1.1", "GET / HTTP/1.1\r\nhost: t\r\n\r\n", "GET / HTTP/1.1\r\nhost: t\r\n\r\n"},
      {"HTTP/2", h2_request, h2_frame(6, 0, 0, std::string(8, 'p'))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.protocol);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd peer(pair[1]);
    auto finished = std::make_shared<std::promise<void>>();
    host_->serve_connection(UniqueFd(pair[0]), {}, [](std::shared_ptr<Exchange> exchange) {
      if (const auto* token = exchange->extensions().get<ConnectionToken>()) refuse_connection(*token);
      answer_ok(exchange);
    }, Peer{}, [finished](std::optional<std::string>) { finished->set_value(); });
    ASSERT_EQ(::send(peer.get(), row.request.data(), row.request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(row.request.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(peer.get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(answer.find("ok"), std::string::npos) << ::testing::PrintToString(answer);
    auto future = finished->get_future();
    EXPECT_EQ(::send(peer.get(), row.after.data(), row.after.size(), MSG_NOSIGNAL), static_cast<ssize_t>(row.after.size()))
        << std::strerror(errno);
    ::shutdown(peer.get(), SHUT_WR);
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  }
}

// Reads an HTTP/2 server's frames until one of `type` with all of `flags`
// on stream 1: false once the connection ends first.
bool h2_frame_arrives(int fd, std::uint8_t type, std::uint8_t flags) {
  auto read_exactly = [fd](char* into, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      ssize_t n = ::recv(fd, into + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (;;) {
    unsigned char head[9];
    if (!read_exactly(reinterpret_cast<char*>(head), sizeof head)) return false;
    std::string payload((std::size_t{head[0]} << 16) | (std::size_t{head[1]} << 8) | head[2], '\0');
    if (!read_exactly(payload.data(), payload.size())) return false;
    std::uint32_t stream = ((std::uint32_t{head[5]} << 24) | (head[6] << 16) | (head[7] << 8) | head[8]) & 0x7fffffff;
    if (head[3] == type && (head[4] & flags) == flags && stream == 1) return true;
  }
}

// At the cap, a newcomer takes the place of a connection that was never
// authenticated even while an answer to it is owed (its peer allows no
// data: the answer's end can never go), but never that of the owner's
// connection with an answer under way, nor of any where nobody
// authenticates.
TEST_F(HostTest, AnOwedAnswerKeepsThePlaceOfAnAuthenticatedConnectionOnly) {
  // SETTINGS_INITIAL_WINDOW_SIZE 0, then GET / on stream 1.
  const std::string zero_window = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") +
                                  h2_frame(4, 0, 0, std::string("\x00\x04\x00\x00\x00\x00", 6)) +
                                  h2_frame(1, 0x5, 1, std::string("\x82\x86\x84\x41\x01t", 6));
  const std::string open_window = h2_frame(4, 0, 0, std::string("\x00\x04\x00\x00\xff\xff", 6));
  struct Row {
    const char* connections;
    bool owners;
    bool route_authenticates;
    bool newcomer_served;
  };
  const Row rows[] = {{"unauthenticated", false, true, true},
                      {"the owner's", true, true, false},
                      {"of a listener without authentication", false, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.connections);
    ListenerSettings settings;
    settings.max_connections = 2;
    settings.route_authenticates = row.route_authenticates;
    if (row.owners) {
      settings.tcp_peer_user = true;
      settings.owner = ::geteuid();
    }
    std::uint16_t port = 0;
    host_->serve_listener(listening_socket(port), settings, [](std::shared_ptr<Exchange> exchange) {
      if (exchange->head().path != "/") return answer_ok(exchange);
      exchange->respond(401, {}, false);
      exchange->write("unauthenticated", nullptr);
      exchange->finish({});
    });
    // Both places hold a connection owed the rest of its answer.
    UniqueFd owed[2];
    for (auto& connection : owed) {
      connection = connect_to(port);
      ASSERT_EQ(::send(connection.get(), zero_window.data(), zero_window.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(zero_window.size()));
      ASSERT_TRUE(h2_frame_arrives(connection.get(), 1, 0));  // the answer's head
    }
    UniqueFd newcomer = connect_to(port);
    EXPECT_EQ(ask(newcomer.get()).find("200 OK") != std::string::npos, row.newcomer_served);
    // Once they allow data, the answers still owed end: one for each connection that kept its place.
    int answered = 0;
    for (auto& connection : owed) {
      ::send(connection.get(), open_window.data(), open_window.size(), MSG_NOSIGNAL);
      answered += h2_frame_arrives(connection.get(), 0, 0x1) ? 1 : 0;
    }
    EXPECT_EQ(answered, row.newcomer_served ? 1 : 2);
  }
}

// Every wake of the listener while its backlog fills comes during a round
// of accepts. A task queued then runs once that round is over, not after a
// round for each wake: the host's one thread runs handlers one by one.
TEST(HostAcceptRounds, WakesDuringARoundOfAcceptsStartNoMoreRounds) {
  // Both ends of 1,500 connections.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 4096) GTEST_SKIP() << "needs 4096 descriptors";
  if (files.rlim_cur < 4096) {
    files.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  boost::asio::io_context io;
  auto host = std::make_unique<Host>(io);
  std::uint16_t port = 0;
  UniqueFd listening = listening_socket(port);
  ASSERT_EQ(::listen(listening.get(), SOMAXCONN), 0);
  ListenerSettings settings;
  settings.max_connections = 100'000;
  host->serve_listener(std::move(listening), settings, answer_ok);
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 1500; ++i) clients.push_back(connect_to(port));
  for (int i = 0; i < 12; ++i) {
    io.run_one();
    clients.push_back(connect_to(port));
  }
  const std::size_t before = host->open_connections();
  ASSERT_LT(before, 1000u) << "the backlog is nearly empty already";
  bool ran = false;
  boost::asio::post(io, [&] { ran = true; });
  while (!ran) io.run_one();
  // One round takes at most 64.
  EXPECT_LE(host->open_connections() - before, 64u) << before;
  host->abort();
  io.poll();
}

// Both connections wait in the backlog when the round begins, the listener
// has one place and they come from one source: the newcomer takes the place
// of the one accepted just before it, whose serving had not begun, and that
// one ends unanswered when it would begin.
TEST(HostAcceptRounds, ANewcomerTakesThePlaceOfOneAcceptedInTheSameRound) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  auto host = std::make_unique<Host>(io);
  std::uint16_t port = 0;
  ListenerSettings settings;
  settings.max_connections = 1;
  host->serve_listener(listening_socket(port), settings, answer_ok);
  UniqueFd first = connect_to(port);
  UniqueFd newcomer = connect_to(port);
  std::thread thread([&io] { io.run(); });
  EXPECT_NE(ask(newcomer.get()).find("200 OK"), std::string::npos);
  EXPECT_EQ(ask(first.get()), "");
  host->abort();
  work.reset();
  thread.join();
}

// A backend answering over HTTP/2, and a front that forwards every request
// to it and reports the relay's end.
class ForwardTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    backend_host_ = std::make_unique<Host>(io_);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ListenerSettings h2_only;
    h2_only.http1 = false;
    backend_host_->serve_connection(UniqueFd(pair[0]), h2_only, [this](std::shared_ptr<Exchange> exchange) {
      backend(exchange);
    }, Peer{}, {});
    backend_ = ClientSession::start(io_, UniqueFd(pair[1]), {}, [](std::string) {});
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    host_->serve_connection(UniqueFd(pair[0]), h2_only, [this](std::shared_ptr<Exchange> exchange) {
      if (exchange->head().path == "/cut-early") {
        // Cut before the relay begins: it begins cut.
        auto hooks = std::make_shared<Hooks>(this, exchange);
        hooks->cut_relay();
        forward(exchange, backend_, outgoing_request(exchange->head()), hooks);
        return;
      }
      forward(exchange, backend_, outgoing_request(exchange->head()),
              [exchange](std::string failure) {
                exchange->respond(502, {{"x-failure", failure}}, true);
              },
              [this](std::optional<std::string> failure) {
                std::lock_guard lock(mutex_);
                completions_.push_back(std::move(failure));
                done_.notify_all();
              });
    }, Peer{}, {});
    front_ = ClientSession::start(io_, UniqueFd(pair[1]), {}, [](std::string) {});
  }
  void TearDown() override {
    front_->close();
    backend_->close();
    backend_host_->abort();
    HostTest::TearDown();
  }

  // The relay's hooks as an object: the same reports as the functions.
  struct Hooks : ForwardHooks {
    Hooks(ForwardTest* owner, std::shared_ptr<Exchange> caller) : test_(owner), exchange_(std::move(caller)) {}
    void failed(const std::string& failure) override { exchange_->respond(502, {{"x-failure", failure}}, true); }
    void done(const std::optional<std::string>& failure) override {
      std::lock_guard lock(test_->mutex_);
      test_->completions_.push_back(failure);
      test_->done_.notify_all();
    }
    ForwardTest* test_;
    std::shared_ptr<Exchange> exchange_;
  };

  void backend(const std::shared_ptr<Exchange>& exchange) {
    backend_calls_.fetch_add(1);
    const auto& path = exchange->head().path;
    if (path == "/whole") {
      exchange->respond(200, {}, false);
      exchange->write("body", nullptr);
      exchange->finish({{"x-t", "1"}});
    } else if (path == "/seen") {
      // What came, in one field: the target, then every field in order.
      std::string seen = path + "?" + exchange->head().query;
      for (const auto& field : exchange->head().headers) seen += " " + field.name + "=" + field.value;
      exchange->respond(200, {{"x-seen", seen}}, true);
    } else if (path == "/mirror") {
      // The request's fields come back as the head's and again as trailers.
      exchange->respond(200, exchange->head().headers, false);
      exchange->finish(exchange->head().headers);
    } else if (path == "/head") {
      exchange->respond(204, {}, true);
    } else if (path == "/stream") {
      exchange->respond(200, {}, false);
      exchange->write("first", nullptr);
      exchange->on_cancel([this] { backend_cancelled_.set_value(); });
    } else if (path == "/bad-head") {
      exchange->respond(200, {{"connection", "keep-alive"}}, true);  // not allowed over HTTP/2
    } else if (path == "/close") {
      backend_->close();  // the backend's connection ends before any answer
    } else if (path == "/echo" || path == "/echo-after-head") {
      // The body comes back once it has ended; with its head first when asked.
      bool head_first = path == "/echo-after-head";
      if (head_first) exchange->respond(200, {}, false);
      exchange->set_body_limit(kNoBodyLimit);
      echo(exchange, std::make_shared<std::string>(), head_first);
    }
  }

  static void echo(const std::shared_ptr<Exchange>& exchange, std::shared_ptr<std::string> body, bool head_sent) {
    exchange->read_body([exchange, body, head_sent](BodyEvent event) {
      if (event.kind == BodyEvent::Kind::data) {
        *body += event.data;
        return echo(exchange, body, head_sent);
      }
      if (event.kind == BodyEvent::Kind::failed) return exchange->reset();
      if (!head_sent) exchange->respond(200, {}, false);
      exchange->write(*body, nullptr);
      exchange->finish({});
    });
  }

  // The body in pieces of 100 KiB, each given once the last was taken.
  static void send_in_pieces(const std::shared_ptr<ClientStream>& stream, std::shared_ptr<const std::string> body,
                             std::size_t offset) {
    if (offset == body->size()) return stream->finish({});
    auto piece = body->substr(offset, 100 * 1024);
    offset += piece.size();
    stream->write(std::move(piece), [stream, body = std::move(body), offset](bool taken) mutable {
      if (taken) send_in_pieces(stream, std::move(body), offset);
    });
  }

  static std::string body_of(const std::vector<ResponseEvent>& events) {
    std::string body;
    for (const auto& event : events)
      if (event.kind == ResponseEvent::Kind::data) body += event.data;
    return body;
  }

  std::vector<ResponseEvent> read_all(const std::shared_ptr<ClientStream>& stream) {
    std::vector<ResponseEvent> events;
    for (;;) {
      std::promise<ResponseEvent> next;
      stream->read([&](ResponseEvent event) { next.set_value(std::move(event)); });
      auto future = next.get_future();
      EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
      events.push_back(future.get());
      auto kind = events.back().kind;
      if (kind == ResponseEvent::Kind::end || kind == ResponseEvent::Kind::failed ||
          (kind == ResponseEvent::Kind::head && events.back().ended))
        return events;
    }
  }

  std::shared_ptr<ClientStream> request(const std::string& path) {
    auto stream = front_->open({"GET", path, {}});
    stream->finish({});
    return stream;
  }

  std::vector<std::optional<std::string>> completions(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(done_.wait_for(lock, 30s, [&] { return completions_.size() >= count; }));
    return completions_;
  }

  std::unique_ptr<Host> backend_host_;
  std::shared_ptr<ClientSession> backend_, front_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::optional<std::string>> completions_;
  std::promise<void> backend_cancelled_;
  std::atomic<int> backend_calls_{0};
};

TEST_F(ForwardTest, TheRelayCompletesOnceWhenTheResponseEnds) {
  auto whole = read_all(request("/whole"));
  ASSERT_EQ(whole.back().kind, ResponseEvent::Kind::end);
  EXPECT_EQ(find_header(whole.back().headers, "x-t"), "1");
  EXPECT_EQ(completions(1), (std::vector<std::optional<std::string>>{std::nullopt}));

  auto head = read_all(request("/head"));
  EXPECT_EQ(head.back().status, 204);
  EXPECT_EQ(completions(2).size(), 2u);
  EXPECT_EQ(completions(2)[1], std::nullopt);
}

TEST_F(ForwardTest, ARequestBodyCrossesWhetherItCameWholeOrStillArrives) {
  // Whole before the relay begins.
  auto whole = front_->open({"POST", "/echo", {}});
  whole->write("one body", nullptr);
  whole->finish({});
  auto events = read_all(whole);
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::end);
  EXPECT_EQ(body_of(events), "one body");

  // The backend answers its head before the body ends, and the caller sends
  // the rest only once it has seen that head: the relay must not wait for
  // the whole body before it opens the backend's stream.
  auto late = front_->open({"POST", "/echo-after-head", {}});
  late->write("first ", nullptr);
  std::promise<ResponseEvent> head;
  late->read([&](ResponseEvent event) { head.set_value(std::move(event)); });
  auto seen = head.get_future();
  ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(seen.get().status, 200);
  late->write("second", nullptr);
  late->finish({});
  events = read_all(late);
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::end);
  EXPECT_EQ(body_of(events), "first second");
  EXPECT_EQ(completions(2), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

TEST_F(ForwardTest, ACallerThatLeavesCompletesTheRelayAndCancelsTheBackend) {
  auto stream = request("/stream");
  std::promise<ResponseEvent> head;
  stream->read([&](ResponseEvent event) { head.set_value(std::move(event)); });
  ASSERT_EQ(head.get_future().wait_for(30s), std::future_status::ready);
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(completions_.empty());  // the response still streams
  }
  stream->cancel();
  EXPECT_EQ(completions(1), (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(backend_cancelled_.get_future().wait_for(30s), std::future_status::ready);
}

TEST_F(ForwardTest, ABackendFailureBeforeTheHeadGoesToOnFailureThenCompletes) {
  auto events = read_all(request("/close"));
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::head);
  EXPECT_EQ(events.back().status, 502);
  auto done = completions(1);
  ASSERT_TRUE(done[0].has_value());
  EXPECT_EQ(find_header(events.back().headers, "x-failure"), *done[0]);
}

TEST_F(ForwardTest, AnAnswerTheClientRefusesIsReportedAsRefusedNotAsAPeerReset) {
  auto events = read_all(request("/bad-head"));
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::head);
  EXPECT_EQ(events.back().status, 502);
  auto failure = std::string(find_header(events.back().headers, "x-failure").value_or(""));
  EXPECT_EQ(failure, "answer refused: Invalid HTTP header field was received");
}

TEST_F(ForwardTest, ARelayCutBeforeItBeginsAnswersCancelledAndNeverReachesTheBackend) {
  auto events = read_all(request("/cut-early"));
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::head);
  EXPECT_EQ(events.back().status, 502);
  EXPECT_EQ(find_header(events.back().headers, "x-failure"), "cancelled");
  EXPECT_EQ(completions(1), (std::vector<std::optional<std::string>>{"cancelled"}));
  // The backend's connection still serves, and saw nothing of the cut call.
  EXPECT_EQ(read_all(request("/whole")).back().kind, ResponseEvent::Kind::end);
  EXPECT_EQ(backend_calls_.load(), 1);
}

// A request borrowed from a head goes as outgoing_request would copy it:
// names in lower case, connection-specific fields and what the caller
// leaves out gone, the query kept.
TEST_F(ForwardTest, ABorrowedRequestGoesAsItsHeadWouldBeCopied) {
  auto head = std::make_shared<RequestHead>();
  head->method = "POST";
  head->path = "/seen";
  head->query = "a=1";
  head->has_query = true;
  head->headers = {{"X-Mixed", "v"}, {"connection", "close"}, {"te", "gzip"}, {"Host", "h"},
                   {"x-secret", "s"},  {"te", "trailers"},    {"x-last", "w"}};
  auto stream = backend_->open(borrowed_request(head, [](const Header& field) { return field.name == "x-secret"; }));
  stream->finish({});
  auto events = read_all(stream);
  ASSERT_EQ(events.back().kind, ResponseEvent::Kind::head);
  EXPECT_EQ(find_header(events.back().headers, "x-seen"), "/seen?a=1 x-mixed=v te=trailers x-last=w");
}

// However many fields a request, a head and trailers carry (a few, about
// as many as go in place, many more), each crosses whole and in order.
TEST_F(ForwardTest, EveryFieldOfARequestAHeadAndTrailersCrossesInOrder) {
  for (int count : {1, 19, 20, 21, 23, 24, 25, 60}) {
    SCOPED_TRACE(count);
    Headers fields;
    for (int i = 0; i < count; ++i) fields.push_back({"x-f" + std::to_string(i), "v" + std::to_string(i)});
    auto stream = front_->open({"GET", "/mirror", fields});
    stream->finish({});
    auto events = read_all(stream);
    ASSERT_EQ(events.front().kind, ResponseEvent::Kind::head);
    ASSERT_EQ(events.back().kind, ResponseEvent::Kind::end);
    auto mirrored = [](const Headers& got) {
      Headers kept;
      for (const auto& field : got)
        if (field.name.starts_with("x-f")) kept.push_back(field);
      return kept;
    };
    EXPECT_EQ(mirrored(events.front().headers), fields);
    EXPECT_EQ(mirrored(events.back().headers), fields);
  }
}

// Many calls at once, each with a body larger than a stream's window both
// ways (and all of them more than the connection's): every body crosses
// whole, in order, and every relay completes once.
TEST_F(ForwardTest, ConcurrentBodiesLargerThanTheWindowsCrossWholeBothWays) {
  constexpr int kCalls = 8;
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  std::vector<std::shared_ptr<ClientStream>> streams;
  std::vector<std::string> bodies;
  for (int call = 0; call < kCalls; ++call) {
    std::string body(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(call)) % 26);
    auto stream = front_->open({"POST", call % 2 ? "/echo-after-head" : "/echo", {}});
    send_in_pieces(stream, std::make_shared<std::string>(body), 0);
    streams.push_back(stream);
    bodies.push_back(std::move(body));
  }
  for (int call = 0; call < kCalls; ++call) {
    auto events = read_all(streams[static_cast<std::size_t>(call)]);
    ASSERT_EQ(events.back().kind, ResponseEvent::Kind::end) << "call " << call;
    EXPECT_TRUE(body_of(events) == bodies[static_cast<std::size_t>(call)]) << "call " << call;
  }
  auto done = completions(kCalls);
  EXPECT_EQ(done, std::vector<std::optional<std::string>>(kCalls, std::nullopt));
}

TEST_F(HostTest, AnHttp2ConnectionWithoutStreamsIsClosedAfterTheIdleTime) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ListenerSettings settings;
  settings.http2_idle_timeout = 100ms;
  auto cancelled = std::make_shared<std::promise<void>>();
  host_->serve_connection(UniqueFd(pair[0]), settings, [cancelled](std::shared_ptr<Exchange> exchange) {
    if (exchange->head().path == "/hold") {
      exchange->respond(200, {}, false);
      exchange->on_cancel([cancelled] { cancelled->set_value(); });
    } else {
      answer_ok(exchange);
    }
  }, Peer{}, {});
  auto ended = std::make_shared<std::promise<std::string>>();
  auto session =
      ClientSession::start(io_, UniqueFd(pair[1]), {}, [ended](std::string reason) { ended->set_value(reason); });

  // A held stream keeps the connection open past the idle time.
  auto held = session->open({"GET", "/hold", {}});
  held->finish({});
  auto head = std::make_shared<std::promise<void>>();
  held->read([head](ResponseEvent) { head->set_value(); });
  ASSERT_EQ(head->get_future().wait_for(30s), std::future_status::ready);
  std::this_thread::sleep_for(400ms);
  auto ended_future = ended->get_future();
  EXPECT_EQ(ended_future.wait_for(0s), std::future_status::timeout);

  // Once no stream is open, the idle time runs again and ends it.
  held->cancel();
  ASSERT_EQ(cancelled->get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ended_future.wait_for(30s), std::future_status::ready);
}

TEST_F(HostTest, WithoutAnIdleTimeAnHttp2ConnectionStays) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  host_->serve_connection(UniqueFd(pair[0]), {}, answer_ok, Peer{}, {});
  auto ended = std::make_shared<std::promise<std::string>>();
  auto session =
      ClientSession::start(io_, UniqueFd(pair[1]), {}, [ended](std::string reason) { ended->set_value(reason); });
  auto ready = std::make_shared<std::promise<std::optional<std::string>>>();
  session->when_ready(30s, [ready](std::optional<std::string> failure) { ready->set_value(failure); });
  ASSERT_EQ(ready->get_future().get(), std::nullopt);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ended->get_future().wait_for(0s), std::future_status::timeout);
  session->close();
}

struct Frame {
  int type, flags;
  std::uint32_t stream;
};

// The frames of one record of a SOCK_SEQPACKET socket: what one write of
// the server carried.
std::vector<Frame> next_record(int fd) {
  char buffer[65536];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  std::vector<Frame> frames;
  for (std::size_t at = 0; n > 0 && at + 9 <= static_cast<std::size_t>(n);) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[at + i])); };
    std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    frames.push_back({static_cast<int>(byte(3)), static_cast<int>(byte(4)),
                      ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)});
    at += 9 + length;
  }
  return frames;
}

// Answers given in one turn of a connection go out in one write, each
// with its head, body and end: a socket that keeps writes apart (a
// SOCK_SEQPACKET pair) sees both calls' answers in one record.
TEST_F(HostTest, AnswersGivenInOneTurnGoOutInOneWrite) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  host_->serve_connection(UniqueFd(pair[0]), {}, answer_ok, Peer{}, {});
  UniqueFd client(pair[1]);
  timeval patience{30, 0};  // a missing answer fails the test instead of hanging it
  ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string opening = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + h2_frame(4, 0, 0, "");
  ASSERT_EQ(::send(client.get(), opening.data(), opening.size(), MSG_NOSIGNAL), static_cast<ssize_t>(opening.size()));
  for (bool settings = false; !settings;) {
    auto frames = next_record(client.get());
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) settings = settings || (frame.type == 4 && !(frame.flags & 1));
  }
  // Two GET / requests in one record: both reach the route in one read.
  const std::string get("\x82\x86\x84\x01\x01t", 6);  // GET http://t/
  std::string requests = h2_frame(1, 5, 1, get) + h2_frame(1, 5, 3, get);
  ASSERT_EQ(::send(client.get(), requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
  std::vector<std::vector<Frame>> answers;  // the records carrying frames of the two streams
  int ended = 0;
  while (ended < 2) {
    auto frames = next_record(client.get());
    ASSERT_FALSE(frames.empty());
    std::vector<Frame> of_streams;
    for (const auto& frame : frames) {
      if (frame.stream != 1 && frame.stream != 3) continue;
      of_streams.push_back(frame);
      if (frame.flags & 1 || frame.type == 3) ++ended;
    }
    if (!of_streams.empty()) answers.push_back(std::move(of_streams));
  }
  ASSERT_EQ(answers.size(), 1u);
  std::vector<std::pair<int, std::uint32_t>> kinds;
  for (const auto& frame : answers[0]) kinds.emplace_back(frame.type, frame.stream);
  // Each answer's head (HEADERS) and body with its end (DATA).
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair<int, std::uint32_t>{1, 1}), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair<int, std::uint32_t>{0, 1}), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair<int, std::uint32_t>{1, 3}), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair<int, std::uint32_t>{0, 3}), 1);
}

// A WebSocket route that reports what it reads, one message per read.
class WebSocketTest : public HostTest {
 protected:
  virtual ListenerSettings settings() const { return {}; }
  void SetUp() override {
    HostTest::SetUp();
    host_->serve_listener(listening_socket(port_), settings(), [this](std::shared_ptr<Exchange> exchange) {
      auto socket = exchange->accept_websocket({});
      ASSERT_TRUE(socket);
      socket->set_message_limit(limit_);
      socket_.set_value(socket);
    });
    client_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    client_.handshake("127.0.0.1", "/ws");
    server_ = socket_.get_future().get();
  }
  void TearDown() override {
    boost::system::error_code ignored;
    client_.next_layer().close(ignored);
    HostTest::TearDown();
  }

  WebSocket::Message next() {
    std::promise<WebSocket::Message> message;
    server_->read([&](WebSocket::Message read) { message.set_value(std::move(read)); });
    auto future = message.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }

  std::size_t limit_ = 16;
  std::uint16_t port_ = 0;
  std::promise<std::shared_ptr<WebSocket>> socket_;
  std::shared_ptr<WebSocket> server_;
  boost::asio::io_context client_io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> client_{client_io_};
};

TEST_F(WebSocketTest, PingsAndPongsThatArriveWhileAReadWaitsAreReported) {
  std::promise<WebSocket::Message> first;
  server_->read([&](WebSocket::Message read) { first.set_value(std::move(read)); });
  client_.ping("p1");
  auto ping = first.get_future().get();
  EXPECT_EQ(ping.kind, WebSocket::Message::Kind::ping);
  EXPECT_EQ(ping.data, "p1");

  client_.pong("p2");
  auto pong = next();
  EXPECT_EQ(pong.kind, WebSocket::Message::Kind::pong);
  EXPECT_EQ(pong.data, "p2");

  // Frames that arrive while nobody reads wait for the next reads, in order:
  // the server's answer to p4 shows that it has met both.
  client_.pong("p3");
  client_.ping("p4");
  bool answered = false;
  client_.control_callback([&](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
    if (kind == boost::beast::websocket::frame_type::pong && payload == "p4") {
      answered = true;
      client_io_.stop();
    }
  });
  boost::beast::flat_buffer unread;
  client_.async_read(unread, [](const boost::system::error_code&, std::size_t) {});
  client_io_.run_for(30s);
  ASSERT_TRUE(answered);
  for (std::string expected : {"p3", "p4"}) {
    auto held = next();
    EXPECT_EQ(held.kind, expected == "p3" ? WebSocket::Message::Kind::pong : WebSocket::Message::Kind::ping);
    EXPECT_EQ(held.data, expected);
  }

  client_.binary(true);
  client_.write(boost::asio::buffer(std::string("data")));
  auto data = next();
  EXPECT_EQ(data.kind, WebSocket::Message::Kind::binary);
  EXPECT_EQ(data.data, "data");
}

TEST_F(WebSocketTest, TheMessageLimitCanChangeBetweenReads) {
  client_.binary(true);
  client_.write(boost::asio::buffer(std::string(16, 'a')));
  EXPECT_EQ(next().data, std::string(16, 'a'));

  server_->set_message_limit(64);
  client_.write(boost::asio::buffer(std::string(64, 'b')));
  EXPECT_EQ(next().data, std::string(64, 'b'));

  server_->set_message_limit(8);
  client_.write(boost::asio::buffer(std::string(9, 'c')));
  std::promise<WebSocket::Message> refused;
  server_->read([&](WebSocket::Message read) { refused.set_value(std::move(read)); });
  // The server closes with "too big"; the client answers the close.
  boost::beast::flat_buffer buffer;
  boost::system::error_code error;
  client_.read(buffer, error);
  EXPECT_EQ(error, boost::beast::websocket::error::closed);
  EXPECT_EQ(client_.reason().code, boost::beast::websocket::close_code::too_big);
  auto future = refused.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get().kind, WebSocket::Message::Kind::failed);
}

// A listener whose WebSockets are charged to a budget it shares.
class BudgetedWebSocketTest : public WebSocketTest {
 protected:
  BudgetedWebSocketTest() { limit_ = 4096; }
  ListenerSettings settings() const override {
    ListenerSettings shared;
    shared.websocket_budget = budget_;
    return shared;
  }
  std::shared_ptr<ByteBudget> budget_ = std::make_shared<ByteBudget>(4096);
};

TEST_F(BudgetedWebSocketTest, ADeliveredMessageKeepsItsShareUntilTheRouteLetsItGo) {
  client_.binary(true);
  client_.write(boost::asio::buffer(std::string(3000, 'a')));
  auto held = next();
  EXPECT_EQ(held.data, std::string(3000, 'a'));
  EXPECT_EQ(budget_->used(), 3000u);
  held.data = std::string();  // what counts is the hold, whatever became of the bytes

  // Another message does not fit beside it: refused, the close frame says
  // 1009 and the connection closes without waiting for the client's answer.
  client_.write(boost::asio::buffer(std::string(2000, 'b')));
  EXPECT_EQ(next().kind, WebSocket::Message::Kind::failed);
  boost::beast::flat_buffer buffer;
  boost::system::error_code error;
  client_.read(buffer, error);
  EXPECT_TRUE(error == boost::beast::websocket::error::closed || error == boost::asio::error::connection_reset) << error;
  EXPECT_EQ(client_.reason().code, boost::beast::websocket::close_code::too_big);
  EXPECT_EQ(budget_->used(), 3000u);
  held.hold.reset();
  EXPECT_EQ(budget_->used(), 0u);
}

// WebSockets sharing a budget of 1 MiB, with messages that take many reads.
class LargeFrameBudgetTest : public BudgetedWebSocketTest {
 protected:
  static constexpr std::size_t kBudget = 1 << 20;
  static constexpr std::size_t kFrame = 600 << 10;
  static constexpr std::size_t kFirst = 100 << 10;
  LargeFrameBudgetTest() {
    limit_ = kBudget;
    budget_ = std::make_shared<ByteBudget>(kBudget);
  }
  // A binary frame of `length` bytes with only its first `sent` bytes of
  // 'a' (masked with a zero key, as the client must). A server that
  // refuses the frame at its header may close before all of them are sent.
  boost::system::error_code send_frame_start(std::size_t length, std::size_t sent) {
    std::string frame = {'\x82', '\xff'};
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
    frame.append(4, '\0');
    frame.append(sent, 'a');
    boost::system::error_code error;
    boost::asio::write(client_.next_layer(), boost::asio::buffer(frame), error);
    return error;
  }
  void send_rest(std::size_t n) { boost::asio::write(client_.next_layer(), boost::asio::buffer(std::string(n, 'a'))); }
  // Until the server has charged at least `n` bytes (it has read as far).
  bool charged(std::size_t n) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(1ms))
      if (budget_->used() >= n) return true;
    return false;
  }
};

TEST_F(LargeFrameBudgetTest, AFrameBeingReadHoldsTheRoomItsHeaderAsked) {
  auto message = std::make_shared<std::promise<WebSocket::Message>>();
  server_->read([message](WebSocket::Message read) { message->set_value(std::move(read)); });
  ASSERT_FALSE(send_frame_start(kFrame, kFirst));
  ASSERT_TRUE(charged(kFirst));
  // What other connections read since cannot take the rest of the frame...
  EXPECT_FALSE(budget_->take(kBudget - kFrame + 1));
  ASSERT_TRUE(budget_->take(kBudget - kFrame));
  // ...so it comes whole, charged once.
  send_rest(kFrame - kFirst);
  auto future = message->get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  auto whole = future.get();
  EXPECT_EQ(whole.kind, WebSocket::Message::Kind::binary);
  EXPECT_EQ(whole.data.size(), kFrame);
  EXPECT_EQ(budget_->used(), kBudget);
  budget_->give(kBudget - kFrame);
  whole.hold.reset();
  EXPECT_EQ(budget_->used(), 0u);
}

TEST_F(LargeFrameBudgetTest, AFrameThatDoesNotFitIsRefusedAtItsFirstBytes) {
  ASSERT_TRUE(budget_->take(kBudget - kFrame + 1));
  auto message = std::make_shared<std::promise<WebSocket::Message>>();
  server_->read([message](WebSocket::Message read) { message->set_value(std::move(read)); });
  // Its first bytes would fit; the frame they start would not.
  (void)send_frame_start(kFrame, kFirst);
  auto future = message->get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get().kind, WebSocket::Message::Kind::failed);
  EXPECT_EQ(budget_->used(), kBudget - kFrame + 1);
}

TEST_F(LargeFrameBudgetTest, AMessageCutOffGivesItsShareBackOnlyOnceItsMemoryIsFreed) {
  auto message = std::make_shared<std::promise<WebSocket::Message>>();
  server_->read([message](WebSocket::Message read) { message->set_value(std::move(read)); });
  ASSERT_FALSE(send_frame_start(kFrame, kFirst));
  ASSERT_TRUE(charged(kFrame));
  // What the budget holds when the message's buffer goes: another
  // connection read on another thread could take what it no longer holds.
  struct Seen {
    const ByteBudget* budget;
    std::atomic<std::size_t> used{SIZE_MAX};
  } seen{budget_.get()};
  kiv::http::testing::LargeFreeWatch watch(kFrame, [](void* context) {
    auto* at = static_cast<Seen*>(context);
    at->used.store(at->budget->used());
  }, &seen);
  boost::system::error_code ignored;
  client_.next_layer().close(ignored);
  auto future = message->get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(seen.used.load(), kFrame);
  EXPECT_EQ(budget_->used(), 0u);
}

}  // namespace
