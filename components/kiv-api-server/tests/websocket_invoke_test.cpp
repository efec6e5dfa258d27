// The WebSocket invoke transport on a loopback listener, against fake
// Runners, with Beast's WebSocket client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "fakes.hpp"
#include "kiv/api/transport/websocket/v1/websocket.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_server/grpc_frames.hpp"
#include "kiv/api_server/server.hpp"
#include "kiv/http/rpc.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
using kiv::http::Exchange;
namespace ws = kiv::api::transport::websocket::v1;

struct Backend {
  std::promise<void> cancelled;  // at the first cancellation
  std::atomic<bool> cancelled_once{false};
  std::promise<void> held;  // at the first Hold call
  std::atomic<bool> held_once{false};

  void route(const std::shared_ptr<Exchange>& exchange) {
    const auto& path = exchange->head().path;
    kiv::http::Headers grpc{{"content-type", "application/grpc"}};
    if (path == "/t.S/Echo") {
      auto call = std::make_shared<kiv::http::rpc::ServerCall>(exchange, kiv::http::rpc::Limits{});
      auto loop = std::make_shared<std::function<void(kiv::http::rpc::Frame)>>();
      *loop = [call, loop](kiv::http::rpc::Frame frame) {
        if (frame.kind != kiv::http::rpc::Frame::Kind::message) {
          call->finish({});
          *loop = nullptr;
          return;
        }
        call->send("echo:" + frame.bytes);
        call->read(*loop);
      };
      call->read(*loop);
    } else if (path == "/t.S/Compressed") {
      exchange->respond(200, grpc, false);
      exchange->write(*encode_grpc_frame("a") + std::string("\x01\0\0\0\x01z", 6), nullptr);
      exchange->finish({{"grpc-status", "0"}});
    } else if (path == "/t.S/Incomplete") {
      exchange->respond(200, grpc, false);
      exchange->write(std::string("\0\0\0\0\x05" "ab", 7), nullptr);
      exchange->finish({{"grpc-status", "0"}});
    } else if (path == "/t.S/Seventeen") {
      grpc.push_back({"grpc-status", "17"});
      grpc.push_back({"grpc-message", "odd%20code"});
      exchange->respond(200, grpc, true);
    } else if (path == "/t.S/Letter") {
      grpc.push_back({"grpc-status", "4x"});
      exchange->respond(200, grpc, true);
    } else if (path == "/t.S/Hold") {
      exchange->respond(200, grpc, false);
      if (!held_once.exchange(true)) held.set_value();
      exchange->on_cancel([this] {
        if (!cancelled_once.exchange(true)) cancelled.set_value();
      });
    }
  }
};

class WebSocketInvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_->on_admit = [this](const Admission&) -> ControlResult<kiv::daemon::RunnerChannel> { return runner_.channel; };
    kiv::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd.get(), 16);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    kiv::http::ListenerSettings settings;
    settings.tcp_peer_user = true;
    host_.serve_listener(std::move(fd), settings,
                         listener_route(loop_.io, Authenticator::local_owner(::geteuid(), nullptr), control_));
  }
  void TearDown() override { host_.abort(); }

  void connect() {
    client().next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    client().handshake("127.0.0.1", "/apis/kiv/runtime/v1/invoke");
    client().binary(true);
  }
  void send(const ws::ClientMessage& message) { client().write(boost::asio::buffer(kiv::api_proto::encode(message))); }
  ws::ClientMessage open(std::string method) {
    ws::ClientMessage message;
    auto* open = message.mutable_open();
    open->set_service("t.S");
    open->set_method(std::move(method));
    open->set_runner_class("c");
    return message;
  }
  static ws::ClientMessage input(std::string payload) {
    ws::ClientMessage message;
    message.mutable_input()->set_payload(std::move(payload));
    return message;
  }
  static ws::ClientMessage half_close() {
    ws::ClientMessage message;
    message.mutable_half_close();
    return message;
  }
  // Every message until the daemon closes, as "ready", "output:<payload>"
  // and "end:<code>:<message>".
  std::vector<std::string> receive_all() {
    std::vector<std::string> seen;
    for (;;) {
      boost::beast::flat_buffer buffer;
      boost::system::error_code error;
      client().read(buffer, error);
      if (error) break;
      ws::ServerMessage message;
      EXPECT_TRUE(kiv::api_proto::decode(boost::beast::buffers_to_string(buffer.data()), message));
      if (message.has_ready()) seen.push_back("ready");
      if (message.has_output()) seen.push_back("output:" + message.output().payload());
      if (message.has_end())
        seen.push_back("end:" + std::to_string(message.end().grpc_status()) + ":" + message.end().message());
    }
    return seen;
  }

  Loop loop_;
  Backend backend_;
  FakeRunner runner_{loop_.io, [this](std::shared_ptr<Exchange> exchange) { backend_.route(exchange); }};
  std::shared_ptr<FakeControl> control_ = std::make_shared<FakeControl>(loop_.io);
  kiv::http::Host host_{loop_.io};
  std::uint16_t port_ = 0;
  boost::asio::io_context client_io_;
  std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> client_holder_ =
      std::make_unique<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>>(client_io_);
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& client() { return *client_holder_; }
  void fresh_client() {
    client_holder_ = std::make_unique<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>>(client_io_);
  }
};

TEST_F(WebSocketInvokeTest, AUnaryCallIsReadyOutputEnd) {
  connect();
  auto first = open("Echo");
  first.mutable_open()->set_device_id("");
  send(first);
  send(input(""));
  send(half_close());
  EXPECT_EQ(receive_all(), (std::vector<std::string>{"ready", "output:echo:", "end:0:"}));
  auto admitted = control_->admitted();
  ASSERT_EQ(admitted.size(), 1u);
  EXPECT_EQ(admitted[0].route.device_id, std::optional<std::string>(""));
  EXPECT_EQ(admitted[0].route.run_id, std::nullopt);
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(WebSocketInvokeTest, TheRunnersFramesAndStatusesBecomeOutputsAndEnd) {
  struct Row {
    std::string method;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"Compressed", {"ready", "output:a", "end:12:compressed Runner responses are not supported"}},
      {"Incomplete", {"ready", "end:13:Runner returned an incomplete gRPC frame"}},
      {"Seventeen", {"ready", "end:2:odd code"}},
      {"Letter", {"ready", "end:13:invalid digit found in string"}},
      {"List Displays", {"ready", "end:3:invalid gRPC path: invalid uri character"}},
  };
  for (const auto& row : rows) {
    fresh_client();
    connect();
    send(open(row.method));
    send(half_close());
    EXPECT_EQ(receive_all(), row.expected) << row.method;
  }
}

TEST_F(WebSocketInvokeTest, ClientMessagesOutOfOrderEndTheOperation) {
  struct Row {
    std::vector<ws::ClientMessage> after_open;
    std::string end;
  };
  ws::ClientMessage empty;
  ws::ClientMessage cancel;
  cancel.mutable_cancel()->set_reason("bye");
  const Row rows[] = {
      {{half_close(), input("x")}, "end:9:input received after HalfClose"},
      {{half_close(), half_close()}, "end:9:HalfClose may appear only once"},
      {{open("Echo")}, "end:3:Open may appear only once"},
      {{empty}, "end:3:ClientMessage has no message"},
      {{cancel}, "end:1:bye"},
  };
  for (const auto& row : rows) {
    fresh_client();
    connect();
    send(open("Hold"));
    for (const auto& message : row.after_open) send(message);
    auto seen = receive_all();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "ready");
    EXPECT_EQ(seen.back(), row.end);
  }
}

TEST_F(WebSocketInvokeTest, TheFirstMessageMustBeABinaryOpen) {
  connect();
  client().ping("p");
  EXPECT_EQ(receive_all(), (std::vector<std::string>{"end:3:first WebSocket message must be a binary ClientMessage"}));
  fresh_client();
  connect();
  client().write(boost::asio::buffer(std::string()));
  EXPECT_EQ(receive_all(), (std::vector<std::string>{"end:3:first ClientMessage must contain Open"}));
  EXPECT_TRUE(control_->admitted().empty());
}

TEST_F(WebSocketInvokeTest, AClientThatLeavesAfterReadyCancelsTheRunnerCall) {
  connect();
  send(open("Hold"));
  boost::beast::flat_buffer buffer;
  client().read(buffer);  // Ready
  EXPECT_TRUE(control_->permits.wait_for(1));
  // Leaves once the Runner holds the call (Ready does not wait for it).
  ASSERT_EQ(backend_.held.get_future().wait_for(30s), std::future_status::ready);
  client().next_layer().close();
  EXPECT_EQ(backend_.cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(control_->permits.wait_for(0));
}

// An operation whose Run ends meanwhile ends saying why, and the Runner's
// call is cancelled.
TEST_F(WebSocketInvokeTest, AnOperationWhoseRunEndsEndsSayingWhy) {
  const std::string why = "Run r ended (canceled) while the call was under way";
  connect();
  auto hold = open("Hold");
  hold.mutable_open()->set_run_id("r");
  send(hold);
  ASSERT_EQ(backend_.held.get_future().wait_for(30s), std::future_status::ready);
  control_->permits.stop(why);
  EXPECT_EQ(receive_all(), (std::vector<std::string>{"ready", "end:1:" + why}));
  EXPECT_EQ(backend_.cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(control_->permits.wait_for(0));
}

}  // namespace
