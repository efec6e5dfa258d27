// The REST gateway on a listener's whole route over a fake Control.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "front.hpp"
#include "kiv/api_server/rest_gateway.hpp"
#include "kiv/api_server/server.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;

class RestGatewayTest : public ::testing::Test {
 protected:
  Response get(std::string path) { return front_.call({"GET", std::move(path), {}}); }
  Response post(std::string path, std::string body, std::string type = "application/json") {
    kiv::http::Headers headers;
    if (!type.empty()) headers.push_back({"content-type", std::move(type)});
    return front_.call({"POST", std::move(path), std::move(headers)}, std::move(body));
  }

  Loop loop_;
  std::shared_ptr<FakeControl> control_ = std::make_shared<FakeControl>(loop_.io);
  Front front_{loop_.io, listener_route(loop_.io, Authenticator::local_owner(::geteuid(), nullptr), control_)};
};

TEST_F(RestGatewayTest, DiscoveryAndHealthAnswerJson) {
  auto health = get("/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.header("content-type"), "application/json");
  EXPECT_EQ(health.body, R"({"status":1})");
  EXPECT_EQ(get("/apis").body, R"({"namespaces":[{"name":"kiv"}]})");
  EXPECT_EQ(get("/apis/kiv?namespace=other").body,
            R"({"namespace":"kiv","groups":[{"name":"daemon","versions":["v1"]},{"name":"runtime","versions":["v1"]}]})");
  EXPECT_EQ(get("/apis/%6Biv/daemon/v1").body,
            R"({"namespace":"kiv","group":"daemon","version":"v1","resources":[{"name":"devices","kind":"Device","operations":["API_RESOURCE_OPERATION_LIST","API_RESOURCE_OPERATION_GET"]}]})");
  auto other = get("/apis/other");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, R"({"detail":"unknown API namespace","status":404,"title":"not_found","type":"urn:kiv:error:not_found"})");
}

TEST_F(RestGatewayTest, RoutingRejectionsArePlainText) {
  auto query = get("/health?x=1");
  EXPECT_EQ(query.status, 400);
  EXPECT_EQ(query.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(query.body, "Failed to deserialize query string: x: unknown field `x`, there are no fields");
  EXPECT_EQ(get("/apis/kiv?group=x").body,
            "Failed to deserialize query string: group: unknown field `group`, expected `namespace`");
  auto utf8 = get("/apis/%FF");
  EXPECT_EQ(utf8.status, 400);
  EXPECT_EQ(utf8.body, "Invalid URL: Invalid UTF-8 in `namespace`");

  auto method = post("/health", "");
  EXPECT_EQ(method.status, 405);
  EXPECT_EQ(method.header("allow"), "GET");
  EXPECT_EQ(method.header("content-type"), "application/problem+json");
  EXPECT_EQ(method.body, R"({"detail":"POST is not served at /health; it serves GET","status":405,)"
                         R"("title":"method_not_allowed","type":"urn:kiv:error:method_not_allowed"})");
  EXPECT_EQ(get("/apis/kiv/runtime/v1/runs:get").header("allow"), "POST");
  EXPECT_EQ(post("/apis/kiv", "{}").header("allow"), "GET");

  for (std::string type : {"text/plain", "", "application/jsonx", "json"}) {
    auto refused = post("/apis/kiv/runtime/v1/runs:get", "{}", type);
    EXPECT_EQ(refused.status, 415) << type;
    EXPECT_EQ(refused.body, "Expected request with `Content-Type: application/json`") << type;
  }
  EXPECT_EQ(post("/apis/kiv/runtime/v1/runs:get", "", "application/json; charset=utf-8").status, 400);
  EXPECT_TRUE(post("/apis/kiv/runtime/v1/runs:get", "", "application/json")
                  .body.starts_with("Failed to parse the request body as JSON: "));
  EXPECT_EQ(post("/apis/kiv/runtime/v1/runs:get", "{} x").status, 400);
  auto unknown = post("/apis/kiv/runtime/v1/runs:get", R"({"run":{},"x":1})", "application/problem+json");
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(unknown.body,
            "Failed to deserialize the JSON body into the target type: unknown field `x`, expected `run` at line 1 column 13");
  EXPECT_EQ(post("/apis/kiv/runtime/v1/runs:get", R"({"run":{},"run":{}})").body,
            "Failed to deserialize the JSON body into the target type: duplicate field `run` at line 1 column 15");
  auto large = post("/apis/kiv/runtime/v1/runs:get", std::string(kiv::api_server::rest::kJsonBodyLimit + 1, ' '));
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body, "Failed to buffer the request body: length limit exceeded");
  auto exact = post("/apis/kiv/runtime/v1/runs:get", std::string(kiv::api_server::rest::kJsonBodyLimit, ' '));
  EXPECT_EQ(exact.status, 400);
  EXPECT_TRUE(exact.body.starts_with("Failed to parse the request body as JSON: "));
  EXPECT_TRUE(control_->recorded().empty());
}

TEST_F(RestGatewayTest, AdapterFailuresAreProblemDocuments) {
  auto missing = post("/apis/kiv/runtime/v1/runs:get", "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"detail":"run is required","status":400,"title":"invalid_argument","type":"urn:kiv:error:invalid_argument"})");
  auto array = post("/apis/kiv/runtime/v1/runs:stop", R"([{"runId":"r1"},"RUN_OUTCOME_SUCCEEDED"])");
  EXPECT_EQ(array.status, 404);
  EXPECT_EQ(array.body, R"({"detail":"unknown Run: r1","status":404,"title":"not_found","type":"urn:kiv:error:not_found"})");
  auto pairing = post("/apis/kiv/daemon/v1/pairing/tokens", "{}");
  EXPECT_EQ(pairing.status, 501);
  EXPECT_NE(pairing.body.find("\"detail\":\"pairing is not configured\""), std::string::npos);
  EXPECT_EQ(control_->recorded(), (std::vector<std::string>{"stop_run local-owner"}));
}

// The lease header is read the same way on both roads: the REST route and
// the gRPC method hand the control plane the same lease, or give the same
// refusal without creating anything.
TEST_F(RestGatewayTest, TheRunLeaseIsReadAsTheGrpcMethodReadsIt) {
  const std::string refused = "invalid control-plane argument: kiv-run-lease must be a whole number of seconds from 5 to 3600";
  struct Case {
    std::vector<std::string> values;
    std::string note;  // what the control plane was asked; none when refused
    std::string detail;
  };
  const std::vector<Case> cases = {
      {{}, "create_run local-owner", "invalid control-plane argument: not scripted"},
      {{"5"}, "create_run local-owner lease 5", "invalid control-plane argument: not scripted"},
      {{"3600"}, "create_run local-owner lease 3600", "invalid control-plane argument: not scripted"},
      {{"4"}, "", refused},
      {{"3601"}, "", refused},
      {{"abc"}, "", refused},
      {{""}, "", refused},
      {{"5", "5"}, "", "invalid control-plane argument: kiv-run-lease must be given at most once"},
  };
  for (const auto& c : cases) {
    kiv::http::Headers lease;
    for (const auto& value : c.values) lease.push_back({"kiv-run-lease", value});
    kiv::http::Headers json{{"content-type", "application/json"}};
    json.insert(json.end(), lease.begin(), lease.end());
    auto before = control_->recorded().size();
    auto rest = front_.call({"POST", "/apis/kiv/runtime/v1/runs", json}, "{}");
    auto grpc = front_.call(grpc_post("/kiv.api.daemon.v1.RunService/CreateRun", lease), grpc_frame(""));
    const auto label = ::testing::PrintToString(c.values);
    EXPECT_EQ(rest.status, 400) << label;
    EXPECT_EQ(rest.body, R"({"detail":")" + c.detail + R"(","status":400,"title":"invalid_argument","type":"urn:kiv:error:invalid_argument"})")
        << label;
    EXPECT_EQ(grpc.header("grpc-status"), "3") << label;
    EXPECT_EQ(grpc.header("grpc-message"), kiv::http::rpc::percent_encode(c.detail)) << label;
    auto recorded = control_->recorded();
    std::vector<std::string> asked(recorded.begin() + static_cast<std::ptrdiff_t>(before), recorded.end());
    const std::vector<std::string> expected =
        c.note.empty() ? std::vector<std::string>() : std::vector<std::string>{c.note, c.note};
    EXPECT_EQ(asked, expected) << label;
  }
}

}  // namespace
