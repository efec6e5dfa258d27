// HTTP/2 client sessions and the unary call against the host's own server on
// the other end of a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "grpc/health/v1/health.pb.h"
#include "kiv/http/client.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/rpc.hpp"
#include "kiv/http/rpc_calls.hpp"
#include "kiv/http/rpc_client.hpp"

namespace {

using namespace kiv::http;
using namespace std::chrono_literals;
using kiv::base::UniqueFd;

// A server route with a few methods, each answering one way.
struct Backend {
  std::atomic<int> cancelled{0};

  void route(const std::shared_ptr<Exchange>& exchange) {
    const auto& path = exchange->head().path;
    auto call = std::make_shared<rpc::ServerCall>(exchange, rpc::Limits{});
    if (path == "/t.S/Echo") {
      call->read([call](rpc::Frame frame) {
        call->send_headers({{"x-echo", std::string(call->metadata().get("x-in").value_or(""))}});
        call->send(frame.bytes);
        rpc::Status ok;
        ok.metadata = {{"x-trailer", "t"}};
        call->finish(ok);
      });
    } else if (path == "/t.S/Fail") {
      rpc::Status status = rpc::Status::with(rpc::Code::failed_precondition, "player \xC3\xA9 at 100%");
      status.details = std::string("\x10\x00", 2);
      call->finish(status);
    } else if (path == "/t.S/Big") {
      call->send(std::string(2 * 1024 * 1024, 'x'));
      call->finish({});
    } else if (path == "/t.S/Exhausted") {
      using Unary = rpc::UnaryCall<grpc::health::v1::HealthCheckRequest, grpc::health::v1::HealthCheckResponse>;
      rpc::run_unary<grpc::health::v1::HealthCheckRequest, grpc::health::v1::HealthCheckResponse>(
          call, [](Unary) { throw std::bad_alloc(); });
    } else if (path == "/t.S/ExhaustedStream") {
      using Bidi = rpc::BidiCall<grpc::health::v1::HealthCheckRequest, grpc::health::v1::HealthCheckResponse>;
      rpc::run_bidirectional<grpc::health::v1::HealthCheckRequest, grpc::health::v1::HealthCheckResponse>(
          call, [](Bidi bidi) {
            bidi.read([](rpc::StreamItem<grpc::health::v1::HealthCheckRequest>) { throw std::bad_alloc(); });
          });
    } else if (path == "/t.S/Never") {
      exchange->on_cancel([this, call] { ++cancelled; });
    } else {
      rpc::answer_unknown_method(*exchange);
    }
  }
};

class ClientSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    server_end_ = UniqueFd(pair[0]);
    client_end_ = UniqueFd(pair[1]);
    host_ = std::make_unique<Host>(io_);
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (session_) session_->close();
    host_->abort();
    work_.reset();
    thread_.join();
  }

  void serve() {
    ListenerSettings settings;
    settings.http1 = false;
    host_->serve_connection(std::move(server_end_), settings,
                            [this](std::shared_ptr<Exchange> exchange) { backend_.route(exchange); }, Peer{},
                            [this](std::optional<std::string> failure) { server_finished_.set_value(std::move(failure)); });
  }
  void connect() {
    session_ = ClientSession::start(io_, std::move(client_end_), {},
                                    [this](std::string reason) { ended_.set_value(std::move(reason)); });
  }

  rpc::UnaryResult call(std::string path, std::string request, rpc::CallOptions options = {}) {
    std::promise<rpc::UnaryResult> done;
    rpc::unary_call(session_, std::move(path), std::move(request), std::move(options),
                    [&done](rpc::UnaryResult result) { done.set_value(std::move(result)); });
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::unique_ptr<Host> host_;
  std::thread thread_;
  UniqueFd server_end_, client_end_;
  Backend backend_;
  std::shared_ptr<ClientSession> session_;
  std::promise<std::string> ended_;
  std::promise<std::optional<std::string>> server_finished_;
};

TEST_F(ClientSessionTest, UnaryCallsGiveMessagesStatusesAndMetadata) {
  serve();
  connect();
  rpc::CallOptions with_metadata;
  with_metadata.metadata = {{"x-in", "hello"}};
  auto echo = call("/t.S/Echo", "payload", with_metadata);
  EXPECT_TRUE(echo.status.ok()) << echo.status.message;
  EXPECT_EQ(echo.message, "payload");
  EXPECT_EQ(find_header(echo.headers, "x-echo"), "hello");
  EXPECT_EQ(echo.status.metadata, (Headers{{"x-trailer", "t"}}));

  auto empty = call("/t.S/Echo", "");
  EXPECT_TRUE(empty.status.ok());
  EXPECT_EQ(empty.message, "");

  auto failed = call("/t.S/Fail", "");
  EXPECT_EQ(failed.status.code, rpc::Code::failed_precondition);
  EXPECT_EQ(failed.status.message, "player \xC3\xA9 at 100%");
  EXPECT_EQ(failed.status.details, std::string("\x10\x00", 2));

  auto unknown = call("/t.S/Nothing", "");
  EXPECT_EQ(unknown.status.code, rpc::Code::unimplemented);
  EXPECT_EQ(unknown.status.message, "");

  rpc::CallOptions small;
  small.decoding_limit = 1024 * 1024;
  auto big = call("/t.S/Big", "", small);
  EXPECT_EQ(big.status.code, rpc::Code::resource_exhausted);
  EXPECT_EQ(big.status.message,
            "Error, decoded message length too large: found 2097152 bytes, the limit is: 1048576 bytes");
  auto allowed = call("/t.S/Big", "", rpc::CallOptions{{}, std::nullopt, 4 * 1024 * 1024});
  EXPECT_TRUE(allowed.status.ok());
  EXPECT_EQ(allowed.message.size(), 2u * 1024 * 1024);
}

// A handler whose allocation fails, in the request's own read or a later
// one, answers the call saying so; the connection serves the next call.
TEST_F(ClientSessionTest, AHandlerOutOfMemoryAnswersTheCall) {
  serve();
  connect();
  for (const char* path : {"/t.S/Exhausted", "/t.S/ExhaustedStream"}) {
    auto exhausted = call(path, "");
    EXPECT_EQ(exhausted.status.code, rpc::Code::resource_exhausted) << path;
    EXPECT_EQ(exhausted.status.message, "the server ran out of memory serving the call") << path;
    EXPECT_TRUE(call("/t.S/Echo", "after").status.ok()) << path;
  }
}

TEST_F(ClientSessionTest, ADeadlineCancelsTheCallOnTheServer) {
  serve();
  connect();
  rpc::CallOptions options;
  options.deadline = 100ms;
  auto result = call("/t.S/Never", "", options);
  EXPECT_EQ(result.status.code, rpc::Code::deadline_exceeded);
  for (int i = 0; i < 3000 && backend_.cancelled == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(backend_.cancelled, 1);
  EXPECT_TRUE(call("/t.S/Echo", "again").status.ok());
}

TEST_F(ClientSessionTest, MoreCallsThanTheServerTakesAtOnceAreAllAnswered) {
  serve();
  connect();
  constexpr int kCalls = 600;  // the server allows 256 streams at once
  std::vector<std::promise<rpc::UnaryResult>> done(kCalls);
  for (int i = 0; i < kCalls; ++i)
    rpc::unary_call(session_, "/t.S/Echo", std::to_string(i), {},
                    [&done, i](rpc::UnaryResult result) { done[i].set_value(std::move(result)); });
  for (int i = 0; i < kCalls; ++i) {
    auto future = done[i].get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready) << i;
    auto result = future.get();
    EXPECT_TRUE(result.status.ok()) << i << ": " << result.status.message;
    EXPECT_EQ(result.message, std::to_string(i));
  }
}

TEST_F(ClientSessionTest, ReadinessWaitsForTheSettingsAndTimesOutOnASilentPeer) {
  connect();  // nobody serves the other end
  std::promise<std::optional<std::string>> silent;
  session_->when_ready(100ms, [&](std::optional<std::string> failure) { silent.set_value(failure); });
  EXPECT_EQ(silent.get_future().get(), "timed out waiting for the HTTP/2 settings");
  serve();
  std::promise<std::optional<std::string>> ready;
  session_->when_ready(30s, [&](std::optional<std::string> failure) { ready.set_value(failure); });
  EXPECT_EQ(ready.get_future().get(), std::nullopt);
}

TEST_F(ClientSessionTest, TheEndOfTheConnectionFailsOpenStreamsAndTellsTheOwner) {
  serve();
  connect();
  std::promise<rpc::UnaryResult> pending;
  rpc::unary_call(session_, "/t.S/Never", "", {}, [&](rpc::UnaryResult result) { pending.set_value(std::move(result)); });
  host_->abort();
  auto result = pending.get_future().get();
  EXPECT_EQ(result.status.code, rpc::Code::unavailable);
  auto reason = ended_.get_future().get();
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(session_->ended(), reason);
  // A call on the ended session fails at once with the same reason.
  auto later = call("/t.S/Echo", "x");
  EXPECT_EQ(later.status.code, rpc::Code::unavailable);
  EXPECT_EQ(later.status.message, reason);
}

TEST_F(ClientSessionTest, ClosingTheSessionClosesTheSocket) {
  serve();
  connect();
  EXPECT_TRUE(call("/t.S/Echo", "x").status.ok());
  session_->close();
  auto finished = server_finished_.get_future();
  ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(finished.get(), std::nullopt);  // served, then ended: no failure
  EXPECT_EQ(ended_.get_future().get(), "session closed");
}

TEST_F(ClientSessionTest, APingIsAnsweredByALivePeerAndNotByAnEndedSession) {
  serve();
  connect();
  auto ping = [this] {
    std::promise<bool> answered;
    session_->ping([&answered](bool yes) { answered.set_value(yes); });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  };
  EXPECT_TRUE(ping());
  EXPECT_TRUE(ping());
  // Closed with a reason: the open streams and later ones fail with it.
  std::promise<rpc::UnaryResult> pending;
  rpc::unary_call(session_, "/t.S/Never", "", {}, [&](rpc::UnaryResult result) { pending.set_value(std::move(result)); });
  EXPECT_TRUE(ping());  // the call is at the server
  session_->close("the peer stopped answering");
  EXPECT_EQ(pending.get_future().get().status.message, "the peer stopped answering");
  EXPECT_EQ(session_->ended(), "the peer stopped answering");
  EXPECT_FALSE(ping());
}

std::string h2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  std::string frame{static_cast<char>(payload.size() >> 16), static_cast<char>(payload.size() >> 8),
                    static_cast<char>(payload.size()), static_cast<char>(type), static_cast<char>(flags),
                    static_cast<char>(stream >> 24), static_cast<char>(stream >> 16), static_cast<char>(stream >> 8),
                    static_cast<char>(stream)};
  return frame.append(payload);
}

// Reads the client's preface and frames up to its request's HEADERS.
void read_up_to_request_headers(int server_end) {
  std::string in;
  char buffer[4096];
  std::size_t at = 24;
  for (bool headers = false; !headers;) {
    ssize_t n = ::recv(server_end, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    in.append(buffer, static_cast<std::size_t>(n));
    while (!headers && in.size() >= at + 9) {
      std::size_t length = (std::size_t{static_cast<unsigned char>(in[at])} << 16) |
                           (std::size_t{static_cast<unsigned char>(in[at + 1])} << 8) |
                           static_cast<unsigned char>(in[at + 2]);
      if (in.size() < at + 9 + length) break;
      headers = in[at + 3] == 1;
      at += 9 + length;
    }
  }
}

// An answer whose head, body and trailers arrive in one read reaches a
// reader of the rest in one hand-over, every field with it (a proxy then
// writes it on in one piece, not its head first).
TEST_F(ClientSessionTest, AnAnswerThatArrivesInOneReadIsHandedOverWhole) {
  connect();
  auto stream = session_->open({"GET", "/x", {}});
  stream->finish({});
  std::promise<std::vector<ResponseEvent>> first;
  stream->read_rest([&first](std::vector<ResponseEvent> events) { first.set_value(std::move(events)); });
  read_up_to_request_headers(server_end_.get());
  std::string answer = h2_frame(4, 0, 0, "") + h2_frame(4, 1, 0, "") +
                       h2_frame(1, 4, 1, std::string("\x88\x00\x06x-head\x01h", 11)) + h2_frame(0, 0, 1, "body") +
                       h2_frame(1, 5, 1, std::string("\x00\x06x-tail\x01t", 10));
  ASSERT_EQ(::send(server_end_.get(), answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));

  auto future = first.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  auto events = future.get();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ResponseEvent::Kind::head);
  EXPECT_EQ(events[0].status, 200);
  EXPECT_FALSE(events[0].ended);
  EXPECT_EQ(find_header(events[0].headers, "x-head"), "h");
  EXPECT_EQ(events[1].kind, ResponseEvent::Kind::data);
  EXPECT_EQ(events[1].data, "body");
  EXPECT_EQ(events[2].kind, ResponseEvent::Kind::end);
  EXPECT_EQ(find_header(events[2].headers, "x-tail"), "t");
}

// A server that answered and stopped reading before the client's last
// writes: the answer, longer than one read, is read whole all the same.
TEST_F(ClientSessionTest, AnAnswerSentBeforeThePeerStoppedReadingIsReadWhole) {
  connect();
  auto stream = session_->open({"GET", "/x", {}});
  stream->finish({});
  read_up_to_request_headers(server_end_.get());
  ASSERT_EQ(::shutdown(server_end_.get(), SHUT_RD), 0);
  const std::string body(100 * 1024, 'b');
  std::string answer = h2_frame(4, 0, 0, "") + h2_frame(4, 1, 0, "") + h2_frame(1, 4, 1, "\x88");
  for (std::size_t offset = 0; offset < body.size(); offset += 16384) {
    bool last = offset + 16384 >= body.size();
    answer += h2_frame(0, last ? 1 : 0, 1, std::string_view(body).substr(offset, 16384));
  }
  int room = 1 << 20;
  ::setsockopt(server_end_.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ASSERT_EQ(::send(server_end_.get(), answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));

  int status = 0;
  std::string received;
  std::optional<std::string> failure;
  for (bool done = false; !done;) {
    std::promise<ResponseEvent> next;
    stream->read([&next](ResponseEvent event) { next.set_value(std::move(event)); });
    auto event = next.get_future().get();
    switch (event.kind) {
      case ResponseEvent::Kind::head: status = event.status; done = event.ended; break;
      case ResponseEvent::Kind::data: received += event.data; break;
      case ResponseEvent::Kind::end: done = true; break;
      case ResponseEvent::Kind::failed: failure = event.error; done = true; break;
    }
  }
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(received.size(), body.size());
  // Then the session ends with what stopped its writing.
  auto ended = ended_.get_future();
  ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ended.get(), "Broken pipe (os error 32)");
}

TEST_F(ClientSessionTest, ADescriptorThatIsNoSocketIsReportedWithTheSystemsText) {
  // A regular file would read as always ready: it is not served.
  char path[] = "/tmp/kiv-http-host-XXXXXX";
  UniqueFd file(::mkstemp(path));
  ASSERT_TRUE(file);
  ::unlink(path);
  std::promise<std::optional<std::string>> finished;
  host_->serve_connection(std::move(file), ListenerSettings{}, [](std::shared_ptr<Exchange>) {}, Peer{},
                          [&](std::optional<std::string> failure) { finished.set_value(std::move(failure)); });
  auto future = finished.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::optional<std::string>("Socket operation on non-socket (os error 88)"));
  EXPECT_EQ(host_->open_connections(), 0u);
}

}  // namespace
