#include <gtest/gtest.h>

#include "kiv/api_client/protocol/grpc/client/client.hpp"

namespace {

using namespace kiv::api_client::protocol::grpc::client;

MetadataValue value(std::string_view text) { return *MetadataValue::from_text(text); }

std::vector<std::pair<std::string, std::string>> texts(const Metadata& metadata) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, entry] : metadata) out.emplace_back(key, entry.text());
  return out;
}

TEST(MetadataValue, AcceptsOnlyVisibleAsciiAndSpace) {
  EXPECT_TRUE(is_valid_metadata_value(""));
  EXPECT_TRUE(is_valid_metadata_value(" a~ "));
  for (const std::string& bad : std::vector<std::string>{"a\nb", "a\tb", "\x7f", "\xc3\xa9", std::string("a\0b", 3), "\x1f"}) {
    EXPECT_FALSE(is_valid_metadata_value(bad)) << bad;
  }
  MetadataValue secret = value("Bearer c0ffee");
  EXPECT_EQ(secret.debug(), "\"Bearer c0ffee\"");
  secret.set_sensitive(true);
  EXPECT_EQ(secret.debug(), "Sensitive");
  MetadataValue copy = secret;
  EXPECT_TRUE(copy.sensitive());
  auto bearer = bearer_value("c0ffee");
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->text(), "Bearer c0ffee");
  EXPECT_EQ(bearer->debug(), "Sensitive");
  EXPECT_FALSE(bearer_value("c0\nffee"));
}

TEST(RunnerRouteInterceptor, RefusesRoutesInTheirOrder) {
  struct Case {
    RunnerRoute route;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"", std::nullopt, "a\nb"}, "Runner route must include runner_class"},
      {{"   ", std::nullopt, std::nullopt}, "Runner route must include runner_class"},
      {{"\xe2\x80\x83", std::nullopt, std::nullopt}, "Runner route must include runner_class"},
      {{"kiv.core.local", std::nullopt, "a\nb"}, "kiv-run-id is not valid gRPC metadata"},
      {{"kiv.core.local", "\t", "a\nb"}, "kiv-device-id is not valid gRPC metadata"},
      {{"kiv.core.local\x01", std::nullopt, std::nullopt}, "kiv-runner-class is not valid gRPC metadata"},
  };
  for (const Case& c : cases) {
    auto made = RunnerRouteInterceptor::make(c.route);
    ASSERT_FALSE(made.ok()) << c.message;
    EXPECT_EQ(made.error().error_code(), ::grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(made.error().error_message(), c.message);
  }
}

TEST(RunnerRouteInterceptor, StampsTheRouteThenTheAuthorization) {
  auto made = RunnerRouteInterceptor::make({" kiv.core.local ", "", "R"});
  ASSERT_TRUE(made.ok());
  made->set_authorization(bearer_value("c0ffee"));
  Metadata request = {{"authorization", value("Bearer old")}, {"x-other", value("1")}};
  ASSERT_TRUE(made->call(request).ok());
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(texts(request), (Pairs{{"x-other", "1"},
                                   {"kiv-device-id", ""},
                                   {"kiv-run-id", "R"},
                                   {"kiv-runner-class", " kiv.core.local "},
                                   {"authorization", "Bearer c0ffee"}}));
  EXPECT_TRUE(request.back().second.sensitive());

  auto class_only = RunnerRouteInterceptor::make({"kiv.core.local", std::nullopt, std::nullopt});
  Metadata plain;
  ASSERT_TRUE(class_only->call(plain).ok());
  EXPECT_EQ(texts(plain), (Pairs{{"kiv-runner-class", "kiv.core.local"}}));
}

TEST(RunnerRouteInterceptor, RefusesRequestsCarryingRouteMetadata) {
  auto made = RunnerRouteInterceptor::make({"kiv.core.local", "D", "R"});
  ASSERT_TRUE(made.ok());
  struct Case {
    Metadata request;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"kiv-runner-class", value("x")}}, "kiv-runner-class metadata is already present"},
      {{{"kiv-runner-class", value("x")}, {"kiv-run-id", value("y")}}, "kiv-run-id metadata is already present"},
      {{{"kiv-run-id", value("y")}, {"kiv-device-id", value("z")}}, "kiv-device-id metadata is already present"},
  };
  for (Case c : cases) {
    Metadata before = c.request;
    auto called = made->call(c.request);
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().error_code(), ::grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(called.error().error_message(), c.message);
    EXPECT_EQ(c.request, before);
  }
}

TEST(AuthorizationInterceptor, ReplacesOrLeavesTheRequest) {
  Metadata request = {{"authorization", value("Bearer mine")}};
  AuthorizationInterceptor(std::nullopt).call(request);
  EXPECT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].second.text(), "Bearer mine");
  AuthorizationInterceptor(bearer_value("c0ffee")).call(request);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].second.text(), "Bearer c0ffee");
}

TEST(Client, RefusesConnectionsBeforeTouchingTheNetwork) {
  auto paired = Client::connect_paired({"http://127.0.0.1:9", "c0\nffee"});
  ASSERT_FALSE(paired.ok());
  EXPECT_EQ(paired.error().to_string(), "authorization is not valid gRPC metadata");
  for (const char* uri : {"https://127.0.0.1:9", "unix:///tmp/x.sock", "127.0.0.1:9", "http://"}) {
    auto refused = Client::connect_paired({uri, "c0ffee"});
    ASSERT_FALSE(refused.ok()) << uri;
    EXPECT_EQ(refused.error().to_string(), "invalid URI");
  }
  auto missing = Client::connect(*ConnectEndpoint::from_str("unix:///nonexistent-kiv-dir/d.sock"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(),
            "transport error: cannot connect to /nonexistent-kiv-dir/d.sock: No such file or directory");
}

TEST(Client, MapsAReplyWithoutMessage) {
  auto mapped = unary_status(::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "No message returned for unary request"));
  EXPECT_EQ(mapped.error_code(), ::grpc::StatusCode::INTERNAL);
  EXPECT_EQ(mapped.error_message(), "Missing response message.");
  auto kept = unary_status(::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "not here"));
  EXPECT_EQ(kept.error_message(), "not here");
}

}  // namespace
