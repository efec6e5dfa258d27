// The raw invoke endpoint against fake Runners that answer in every way a
// Runner can.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "front.hpp"
#include "kiv/api_server/invoke_transports.hpp"
#include "kiv/api_server/server.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
using kiv::http::Exchange;

struct Backend {
  std::mutex mutex;
  std::string body;
  kiv::http::Headers head;
  std::promise<void> held, cancelled;  // a Hold call

  void route(const std::shared_ptr<Exchange>& exchange) {
    const auto& path = exchange->head().path;
    {
      std::lock_guard lock(mutex);
      head = exchange->head().headers;
    }
    auto grpc = kiv::http::Headers{{"content-type", "application/grpc"}};
    auto trailers_only = [&](std::string status, std::string message) {
      auto fields = grpc;
      fields.push_back({"grpc-status", std::move(status)});
      if (!message.empty()) fields.push_back({"grpc-message", std::move(message)});
      exchange->respond(200, std::move(fields), true);
    };
    if (path == "/t.S/Record") {
      auto read = std::make_shared<std::function<void(kiv::http::BodyEvent)>>();
      *read = [this, exchange, read, grpc](kiv::http::BodyEvent event) {
        if (event.kind == kiv::http::BodyEvent::Kind::data) {
          std::lock_guard lock(mutex);
          body += event.data;
          exchange->read_body(*read);
          return;
        }
        exchange->respond(200, grpc, false);
        exchange->write(std::string("\0\0\0\0\x02hi", 7), nullptr);
        exchange->finish({{"grpc-status", "0"}});
        *read = nullptr;
      };
      exchange->read_body(*read);
    } else if (path == "/t.S/Empty") {
      exchange->respond(200, grpc, false);
      exchange->finish({{"grpc-status", "0"}});
    } else if (path == "/t.S/Two") {
      exchange->respond(200, grpc, false);
      exchange->write(std::string("\0\0\0\0\0\0\0\0\0\0", 10), nullptr);
      exchange->finish({{"grpc-status", "0"}});
    } else if (path == "/t.S/Seventeen") {
      trailers_only("17", "seventeen");
    } else if (path == "/t.S/Negative") {
      trailers_only("-1", "negative");
    } else if (path == "/t.S/Letter") {
      trailers_only("1a", "");
    } else if (path == "/t.S/NonAscii") {
      trailers_only("5", "caf\xC3\xA9");
    } else if (path == "/t.S/Missing") {
      exchange->respond(200, grpc, false);
      exchange->finish({});
    } else if (path == "/t.S/Hold") {
      held.set_value();
      exchange->on_cancel([this] { cancelled.set_value(); });
    } else if (path == "/t.S/Huge") {
      exchange->respond(200, grpc, false);
      auto chunks = std::make_shared<int>(17);
      auto send = std::make_shared<std::function<void(bool)>>();
      *send = [exchange, chunks, send](bool taken) {
        if (!taken || (*chunks)-- == 0) {
          *send = nullptr;
          return;
        }
        exchange->write(std::string(16 * 1024 * 1024, 'x'), *send);
      };
      (*send)(true);
    }
  }
};

class RawInvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_->on_admit = [this](const Admission&) -> ControlResult<kiv::daemon::RunnerChannel> { return runner_.channel; };
  }
  Response invoke(std::string method, std::string body, kiv::http::Headers extra = {{"kiv-runner-class", "c"}}) {
    return front_.call({"POST", "/apis/kiv/runtime/v1/invoke/t.S/" + method, std::move(extra)}, std::move(body));
  }

  Loop loop_;
  Backend backend_;
  FakeRunner runner_{loop_.io, [this](std::shared_ptr<Exchange> exchange) { backend_.route(exchange); }};
  std::shared_ptr<FakeControl> control_ = std::make_shared<FakeControl>(loop_.io);
  Front front_{loop_.io, listener_route(loop_.io, Authenticator::local_owner(::geteuid(), nullptr), control_)};
};

TEST_F(RawInvokeTest, AnEmptyBodyIsAnEmptyMessageAndTheAnswerIsItsPayload) {
  auto answer = invoke("Record", "", {{"kiv-runner-class", "c"}, {"authorization", "x"}, {"grpc-timeout", "1S"},
                                      {"content-type", "text/plain"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/protobuf");
  EXPECT_EQ(answer.body, "hi");
  std::lock_guard lock(backend_.mutex);
  EXPECT_EQ(backend_.body, std::string(5, '\0'));
  EXPECT_EQ(kiv::http::find_header(backend_.head, "content-type"), "application/grpc");
  EXPECT_EQ(kiv::http::find_header(backend_.head, "grpc-timeout"), "1S");
  EXPECT_FALSE(kiv::http::find_header(backend_.head, "authorization"));
  EXPECT_FALSE(kiv::http::find_header(backend_.head, "kiv-runner-class"));
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(RawInvokeTest, RunnerAnswersThatAreNoUnaryAnswerAreProblems) {
  struct Row {
    std::string method;
    int status;
    std::string detail;
  };
  const Row rows[] = {
      {"Empty", 502, "Runner returned an invalid unary gRPC frame"},
      {"Two", 502, "Runner returned more or less than one unary response"},
      {"Seventeen", 500, "seventeen"},
      {"Negative", 500, "negative"},
      {"Letter", 502, "invalid digit found in string"},
      {"NonAscii", 404, "Runner operation failed"},
      {"Missing", 502, "Runner response omitted grpc-status"},
      {"Huge", 502, "Runner response exceeds the 268435456-byte limit"},
  };
  for (const auto& row : rows) {
    auto answer = invoke(row.method, "x");
    EXPECT_EQ(answer.status, row.status) << row.method;
    EXPECT_EQ(answer.header("content-type"), "application/problem+json") << row.method;
    EXPECT_NE(answer.body.find("\"detail\":\"" + row.detail + "\""), std::string::npos) << answer.body;
  }
  EXPECT_TRUE(control_->permits.wait_for(0));
}

// A call whose Run ends meanwhile is cut: the Runner's call is cancelled
// and the caller is told why.
TEST_F(RawInvokeTest, ACallWhoseRunEndsIsCutAndToldWhy) {
  const std::string why = "Run r ended (failed) while the call was under way";
  auto stream = front_.open({"POST", "/apis/kiv/runtime/v1/invoke/t.S/Hold", {{"kiv-runner-class", "c"}, {"kiv-run-id", "r"}}},
                            "x");
  ASSERT_EQ(backend_.held.get_future().wait_for(30s), std::future_status::ready);
  control_->permits.stop(why);
  auto answer = Front::read_all(stream);
  EXPECT_EQ(answer.header("content-type"), "application/problem+json");
  EXPECT_NE(answer.body.find("\"detail\":\"" + why + "\""), std::string::npos) << answer.body;
  EXPECT_EQ(backend_.cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(control_->permits.wait_for(0));
}

TEST_F(RawInvokeTest, RequestsTheProxyRefusesAreProblemsWithItsTexts) {
  auto missing = invoke("Record", "", {});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            R"({"detail":"kiv-runner-class metadata is required","status":400,"title":"invalid_argument","type":"urn:kiv:error:invalid_argument"})");
  auto daemon = front_.call({"POST", "/apis/kiv/runtime/v1/invoke/kiv.api.daemon.v1.RunService/ListRuns", {}}, "");
  EXPECT_EQ(daemon.status, 501);
  EXPECT_NE(daemon.body.find("unknown daemon gRPC method"), std::string::npos);
  auto spaced = front_.call({"POST", "/apis/kiv/runtime/v1/invoke/s/List%20Displays", {}}, "");
  EXPECT_EQ(spaced.status, 400);
  EXPECT_NE(spaced.body.find("invalid gRPC method path: invalid uri character"), std::string::npos);
  auto sent = invoke("Record", std::string(kRawRequestLimit + 1, 'x'));
  EXPECT_EQ(sent.status, 413);
  EXPECT_EQ(sent.body,
            R"({"detail":"Protobuf request exceeds the 4194304-byte limit","status":413,"title":"request_too_large","type":"urn:kiv:error:request_too_large"})");
}

}  // namespace
