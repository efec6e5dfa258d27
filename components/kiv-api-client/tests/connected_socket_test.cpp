// Clients on one end of a socket pair, a gRPC C++ server on the other.
// Every call carries a deadline, so a fault fails the test instead of
// hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_posix.h>

#include "kiv/api/daemon/v1/run.grpc.pb.h"
#include "kiv/api/driver/v1/display.grpc.pb.h"
#include "kiv/api_client/protocol/grpc/client/client.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/run.hpp"

namespace {

using namespace kiv::api_client::protocol::grpc::client;
namespace daemon = kiv::api::daemon::v1;
namespace driver = kiv::api::driver::v1;

std::chrono::system_clock::time_point soon() { return std::chrono::system_clock::now() + std::chrono::seconds(20); }

struct Seen {
  std::string authority;
  std::multimap<std::string, std::string> metadata;
};

Seen seen_of(const ::grpc::ServerContext& context) {
  ::grpc::string_ref authority = context.ExperimentalGetAuthority();
  Seen seen{std::string(authority.data(), authority.size()), {}};
  for (const auto& [key, value] : context.client_metadata()) {
    seen.metadata.emplace(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  return seen;
}

class FakeDaemon final : public daemon::RunService::Service, public driver::DisplayService::Service {
 public:
  ::grpc::Status ListRuns(::grpc::ServerContext* context, const daemon::ListRunsRequest*,
                          daemon::ListRunsResponse* response) override {
    record(*context);
    response->add_runs()->mutable_ref()->set_run_id("R1");
    return ::grpc::Status::OK;
  }
  ::grpc::Status ListDisplays(::grpc::ServerContext* context, const driver::ListDisplaysRequest*,
                              driver::ListDisplaysResponse* response) override {
    record(*context);
    response->add_displays()->set_display_id("1");
    return ::grpc::Status::OK;
  }

  Seen last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void record(const ::grpc::ServerContext& context) {
    std::lock_guard lock(mutex_);
    last_ = seen_of(context);
  }
  std::mutex mutex_;
  Seen last_;
};

class ConnectedSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ours_ = pair[0];
    theirs_ = pair[1];
  }
  void TearDown() override {
    if (server_) server_->Shutdown(soon());
    if (ours_ >= 0) ::close(ours_);
    if (theirs_ >= 0) ::close(theirs_);
  }

  // The gRPC C++ server takes the other end over.
  void serve() {
    ::grpc::ServerBuilder builder;
    builder.RegisterService(static_cast<daemon::RunService::Service*>(&fake_));
    builder.RegisterService(static_cast<driver::DisplayService::Service*>(&fake_));
    server_ = builder.BuildAndStart();
    ASSERT_TRUE(server_);
    // gRPC's server reads the descriptor as it is: a blocking one stalls its
    // poller in a read until the peer writes again.
    ASSERT_EQ(::fcntl(theirs_, F_SETFL, ::fcntl(theirs_, F_GETFL) | O_NONBLOCK), 0);
    ::grpc::AddInsecureChannelFromFd(server_.get(), theirs_);
    theirs_ = -1;
  }

  Client client() {
    auto made = Client::from_connected_socket(ours_);
    EXPECT_TRUE(made.ok()) << made.error().to_string();
    return made->with_deadline(soon());
  }

  int ours_ = -1;
  int theirs_ = -1;
  FakeDaemon fake_;
  std::unique_ptr<::grpc::Server> server_;
};

TEST_F(ConnectedSocketTest, DaemonCallsGoOverThePairWithTheLocalAuthority) {
  serve();
  Client plain = client();
  // The caller's own descriptor stays open and its own.
  EXPECT_EQ(::fcntl(ours_, F_GETFD), FD_CLOEXEC);
  ::close(ours_);
  ours_ = -1;
  for (int round = 0; round < 2; ++round) {
    auto runs = plain.runs().list_runs();
    ASSERT_TRUE(runs.ok()) << runs.error().error_message();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().ref().run_id(), "R1");
  }
  Seen seen = fake_.last();
  EXPECT_EQ(seen.authority, "localhost");
  EXPECT_EQ(seen.metadata.count("authorization"), 0u);
}

TEST_F(ConnectedSocketTest, RoutedCallsCarryTheRoute) {
  serve();
  auto transport = client().routed_transport({"kiv.core.local", "", "R"});
  ASSERT_TRUE(transport.ok()) << transport.error().error_message();
  driver::DisplayService::Stub stub(transport->channel());
  ::grpc::ClientContext context;
  ASSERT_TRUE(transport->prepare(context));
  driver::ListDisplaysResponse response;
  ::grpc::Status status = stub.ListDisplays(&context, driver::ListDisplaysRequest{}, &response);
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(response.displays(0).display_id(), "1");
  Seen seen = fake_.last();
  EXPECT_EQ(seen.authority, "localhost");
  auto value = [&](const std::string& key) {
    auto found = seen.metadata.find(key);
    return found == seen.metadata.end() ? std::string("<absent>") : found->second;
  };
  EXPECT_EQ(value("kiv-runner-class"), "kiv.core.local");
  EXPECT_EQ(value("kiv-device-id"), "");
  EXPECT_EQ(value("kiv-run-id"), "R");
}

TEST_F(ConnectedSocketTest, APeerThatNeverAnswersEndsAtTheDeadline) {
  // Nobody reads the other end: the call waits until its deadline.
  auto made = Client::from_connected_socket(ours_);
  ASSERT_TRUE(made.ok());
  Client bounded = made->with_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(300));
  auto runs = bounded.runs().list_runs();
  ASSERT_FALSE(runs.ok());
  EXPECT_EQ(runs.error().error_code(), ::grpc::StatusCode::DEADLINE_EXCEEDED);
  // Routed driver calls end by the same deadline.
  auto transport = bounded.routed_transport({"kiv.core.local", std::nullopt, std::nullopt});
  ASSERT_TRUE(transport.ok());
  ::grpc::ClientContext context;
  ASSERT_TRUE(transport->prepare(context));
  driver::ListDisplaysResponse response;
  ::grpc::Status status =
      driver::DisplayService::Stub(transport->channel()).ListDisplays(&context, driver::ListDisplaysRequest{}, &response);
  EXPECT_EQ(status.error_code(), ::grpc::StatusCode::DEADLINE_EXCEEDED);
}

TEST_F(ConnectedSocketTest, AClosedPeerFailsTheCall) {
  auto made = Client::from_connected_socket(ours_);
  ASSERT_TRUE(made.ok());
  ::close(theirs_);
  theirs_ = -1;
  auto runs = made->with_deadline(soon()).runs().list_runs();
  ASSERT_FALSE(runs.ok());
  EXPECT_EQ(runs.error().error_code(), ::grpc::StatusCode::UNAVAILABLE) << runs.error().error_message();
}

TEST(ConnectedSocket, RefusesWhatIsNotAConnectedStreamSocket) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  int datagram = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(datagram, 0);
  int closed = ::dup(pipe_ends[0]);
  ::close(closed);
  struct Case {
    int fd;
    std::string text;
  };
  const std::vector<Case> cases = {
      {-1, "transport error: cannot use descriptor -1: Bad file descriptor"},
      {closed, "transport error: cannot use descriptor " + std::to_string(closed) + ": Bad file descriptor"},
      {pipe_ends[0],
       "transport error: cannot use descriptor " + std::to_string(pipe_ends[0]) + ": Socket operation on non-socket"},
      {datagram, "transport error: cannot use descriptor " + std::to_string(datagram) + ": not a stream socket"},
  };
  for (const Case& c : cases) {
    auto made = Client::from_connected_socket(c.fd);
    ASSERT_FALSE(made.ok()) << c.text;
    EXPECT_EQ(made.error().to_string(), c.text);
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(datagram);
}

}  // namespace
