// The capability client against an in-process fake Runner behind a Unix
// socket.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include "kiv/api/driver/v1/display.grpc.pb.h"
#include "kiv/api/driver/v1/text_recognition.grpc.pb.h"
#include "kiv/client/runner/runner_client.hpp"

namespace {

using namespace kiv::client::runner;

class FakeRunner final : public pb::DisplayService::Service, public pb::TextRecognitionService::Service {
 public:
  ::grpc::Status ListDisplays(::grpc::ServerContext* context, const pb::ListDisplaysRequest*,
                              pb::ListDisplaysResponse* response) override {
    for (const auto& [key, value] : context->client_metadata()) {
      if (key == "kiv-runner-class") runner_class = std::string(value.data(), value.size());
    }
    // Both calls of the concurrency test wait for each other.
    arrived.fetch_add(1);
    for (int i = 0; i < 30'000 && arrived.load() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* display = response->add_displays();
    display->set_display_id("1");
    display->mutable_frame()->set_width(10);
    return ::grpc::Status::OK;
  }

  ::grpc::Status FindWindowText(::grpc::ServerContext*, const pb::FindWindowTextRequest* request,
                                pb::FindWindowTextResponse* response) override {
    window_id = request->window().window_id();
    response->mutable_window()->mutable_ref()->set_window_id("fresh");
    response->mutable_window()->mutable_frame();
    auto* capture = response->mutable_capture();
    capture->mutable_image()->set_width(1);
    capture->mutable_image()->set_height(1);
    capture->mutable_image()->set_data(std::string(4, '\0'));
    capture->mutable_bounds();
    return ::grpc::Status::OK;
  }

  std::atomic<int> arrived{0};
  int expected = 1;
  std::string runner_class;
  std::string window_id;
};

class RunnerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kiv-runner-client-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::string path = (folder_ / "d.sock").string();
    ::grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + path, ::grpc::InsecureServerCredentials());
    builder.RegisterService(static_cast<pb::DisplayService::Service*>(&runner_));
    builder.RegisterService(static_cast<pb::TextRecognitionService::Service*>(&runner_));
    server_ = builder.BuildAndStart();
    auto endpoint = api::ConnectEndpoint::from_str("unix://" + path);
    auto client = api::Client::connect(endpoint.value());
    ASSERT_TRUE(client.ok()) << client.error().to_string();
    client_ = std::move(client).value();
  }
  void TearDown() override {
    server_->Shutdown();
    std::filesystem::remove_all(folder_);
  }

  RunnerClient runner_client(std::string runner_class = "kiv.core.local") {
    return RunnerClient::make(*client_, {std::move(runner_class), std::nullopt, std::nullopt}).value();
  }

  FakeRunner runner_;
  std::filesystem::path folder_;
  std::unique_ptr<::grpc::Server> server_;
  std::optional<api::Client> client_;
};

TEST_F(RunnerClientTest, RefusesABlankRunnerClass) {
  for (const char* blank : {"", "   "}) {
    auto made = RunnerClient::make(*client_, {blank, std::nullopt, std::nullopt});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().to_string(), "Runner request is invalid: Runner route must include runner_class");
  }
  auto spaced = RunnerClient::make(*client_, {" kiv.core.local ", std::nullopt, std::nullopt});
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->route().runner_class, " kiv.core.local ");
}

TEST_F(RunnerClientTest, SubClientOutlivesItsRunnerClient) {
  std::optional<DisplaysClient> displays;
  {
    RunnerClient client = runner_client(" kiv.core.local ");
    displays = client.displays();
  }
  auto listed = displays->list();
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_EQ(listed->displays.size(), 1u);
  EXPECT_EQ(runner_.runner_class, " kiv.core.local ");
}

TEST_F(RunnerClientTest, ConcurrentOperationsOnCopiesBothComplete) {
  runner_.expected = 2;
  RunnerClient client = runner_client();
  std::optional<CapabilityResult<dc::ObservedDisplays>> first;
  std::optional<CapabilityResult<dc::ObservedDisplays>> second;
  std::thread a([&, copy = client] { first.emplace(copy.displays().list()); });
  std::thread b([&, copy = client] { second.emplace(copy.displays().list()); });
  a.join();
  b.join();
  EXPECT_TRUE(first->ok());
  EXPECT_TRUE(second->ok());
  EXPECT_EQ(runner_.arrived.load(), 2);
}

TEST_F(RunnerClientTest, BoundWindowSendsItsReferenceAsGiven) {
  WindowsClient windows = runner_client().windows();
  dc::Window blank;
  blank.reference.id = "   ";
  auto refused = windows.bind(blank);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "Runner response is invalid: listed Window omitted WindowRef id");
  dc::Window listed;
  listed.reference.id = " 12 ";
  listed.title = "kept";
  auto bound = windows.bind(listed);
  ASSERT_TRUE(bound.ok());
  auto found = bound->find_text("OK");
  ASSERT_TRUE(found.ok()) << found.error().to_string();
  EXPECT_EQ(runner_.window_id, " 12 ");
  EXPECT_EQ(found->window.reference.id, "fresh");
  EXPECT_EQ(bound->window().title, "kept");
}

TEST_F(RunnerClientTest, UnservedMethodsAreStatusErrors) {
  auto captured = runner_client().displays().capture(std::nullopt);
  ASSERT_FALSE(captured.ok());
  EXPECT_EQ(captured.error().kind(), CapabilityError::Kind::Status);
  EXPECT_TRUE(captured.error().to_string().starts_with(
      "Runner capability RPC failed: code: 'Operation is not implemented or not supported'"))
      << captured.error().to_string();
}

}  // namespace
