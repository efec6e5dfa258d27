// Authentication by listener kind: bearer parsing, Unix peers, the
// requirement table and the middleware's answers.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "front.hpp"
#include "kiv/api_server/authentication.hpp"
#include "kiv/api_server/grpc_request.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
using kiv::http::rpc::Code;

kiv::http::Peer unix_peer(uid_t uid) {
  kiv::http::Peer peer;
  peer.kind = kiv::http::Peer::Kind::unix_user;
  peer.uid = uid;
  return peer;
}

TEST(AuthenticationTest, BearerValuesAreParsedExactly) {
  FakePairing pairing;
  pairing.on_authenticate = [](std::string credential) -> PairingResult<CallerId> {
    if (credential == "good") return CallerId::paired_device("p1");
    if (credential == "broken") return kiv::base::err(PairingError::persistence_failed("disk"));
    return kiv::base::err(PairingError::credential_not_active());
  };
  struct Row {
    std::optional<std::string> header;
    Code code;
    std::string message;
  };
  const Row rows[] = {
      {std::nullopt, Code::unauthenticated, "paired Device bearer required"},
      {"bearer good", Code::unauthenticated, "paired Device bearer required"},
      {"Bearer ", Code::unauthenticated, "paired Device bearer required"},
      {"Bearergood", Code::unauthenticated, "paired Device bearer required"},
      {"Bearer g\x80od", Code::unauthenticated, "paired Device bearer required"},
      {"Bearer nope", Code::unauthenticated, "Device bearer is not an active paired credential"},
      {"Bearer broken", Code::internal, "paired-device authentication store failed"},
  };
  for (const auto& row : rows) {
    auto result = authenticate_bearer(pairing, row.header);
    ASSERT_FALSE(result) << row.header.value_or("<none>");
    EXPECT_EQ(result.error().code, row.code) << row.header.value_or("<none>");
    EXPECT_EQ(result.error().message, row.message) << row.header.value_or("<none>");
  }
  auto good = authenticate_bearer(pairing, std::string_view("Bearer good"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->str(), "paired-device:p1");
  pairing.credentials_seen.clear();
  (void)authenticate_bearer(pairing, std::string_view("Bearer  x\t"));
  EXPECT_EQ(pairing.credentials_seen, (std::vector<std::string>{" x\t"}));
}

TEST(AuthenticationTest, UnixPeersMustBeTheOwner) {
  auto owner = Authenticator::unix_peer(1000, nullptr);
  EXPECT_EQ(owner.authenticate_peer(unix_peer(1000))->str(), "local-owner");
  for (auto peer : {unix_peer(0), kiv::http::Peer{}}) {
    auto refused = owner.authenticate_peer(peer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::permission_denied);
    EXPECT_EQ(refused.error().message, "Unix peer credentials do not match the API server owner");
  }
}

TEST(AuthenticationTest, LoopbackPeersMustBeTheOwnerByTheSocketTable) {
  auto owner = Authenticator::local_owner(1000, nullptr);
  auto tcp = [](std::optional<uid_t> uid, std::string failure = {}) {
    kiv::http::Peer peer = owner_tcp_peer();
    peer.tcp_uid = uid;
    peer.tcp_uid_failure = std::move(failure);
    return peer;
  };
  EXPECT_EQ(owner.authenticate_peer(tcp(1000))->str(), "local-owner");
  struct Row {
    kiv::http::Peer peer;
    std::string message;
  };
  const std::string other = "loopback peer credentials do not match the API server owner";
  const Row rows[] = {
      {tcp(1001), other},
      {tcp(0), other},
      {tcp(std::nullopt, "no socket was found"), "loopback peer credentials are unavailable: no socket was found"},
      {unix_peer(1000), other},
      {kiv::http::Peer{}, other},
  };
  for (const auto& row : rows) {
    auto refused = owner.authenticate_peer(row.peer);
    ASSERT_FALSE(refused) << row.message;
    EXPECT_EQ(refused.error().code, Code::permission_denied);
    EXPECT_EQ(refused.error().message, row.message);
  }
}

TEST(AuthenticationTest, AWebSocketIsTheCallerOfItsUpgradeElseOfItsOpenCredential) {
  auto pairing = std::make_shared<FakePairing>();
  pairing->on_authenticate = [](std::string credential) -> PairingResult<CallerId> {
    if (credential == "good") return CallerId::paired_device("p1");
    return kiv::base::err(PairingError::credential_not_active());
  };
  const CallerId owner = CallerId::local_owner();
  EXPECT_EQ(Authenticator::local_owner(::geteuid(), pairing).authenticate_websocket(&owner, "nope")->str(), "local-owner");
  EXPECT_EQ(Authenticator::unix_peer(0, pairing).authenticate_websocket(&owner, "nope")->str(), "local-owner");
  EXPECT_EQ(Authenticator::local_owner(::geteuid(), pairing).authenticate_websocket(nullptr, "good")->str(), "paired-device:p1");
  auto refused = Authenticator::bearer(pairing).authenticate_websocket(nullptr, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Device bearer is not an active paired credential");
  EXPECT_EQ(pairing->credentials_seen, (std::vector<std::string>{"good", ""}));
  auto unpaired = Authenticator::local_owner(::geteuid(), nullptr).authenticate_websocket(nullptr, "good");
  ASSERT_FALSE(unpaired);
  EXPECT_EQ(unpaired.error().message, "paired Device bearer required");
}

TEST(AuthenticationTest, OnlyAnUpgradeToWebsocketIsAWebSocketUpgrade) {
  auto head_with = [](kiv::http::Headers headers) {
    kiv::http::RequestHead head;
    head.headers = std::move(headers);
    return head;
  };
  EXPECT_TRUE(is_websocket_upgrade(head_with({{"upgrade", "WebSocket"}})));
  EXPECT_TRUE(is_websocket_upgrade(head_with({{"upgrade", "websocket"}, {"connection", "close"}})));
  EXPECT_FALSE(is_websocket_upgrade(head_with({{"upgrade", "websocket, foo"}})));
  EXPECT_FALSE(is_websocket_upgrade(head_with({{"upgrade", " websocket"}})));
  EXPECT_FALSE(is_websocket_upgrade(head_with({{"connection", "upgrade"}})));
}

TEST(AuthenticationDeathTest, ARequirementRegisteredTwiceStopsTheProcess) {
  EXPECT_DEATH(
      {
        RequirementBuilder builder;
        builder.add("POST", "/health", Requirement::Public);
        builder.add("POST", "/health", Requirement::Caller);
      },
      "authentication requirement registered twice for POST /health");
}

// The middleware over a route that answers with the caller it was given.
class MiddlewareTest : public ::testing::Test {
 protected:
  kiv::http::Route echo_caller() {
    return [](std::shared_ptr<kiv::http::Exchange> exchange) {
      auto who = caller(exchange->extensions());
      std::string text = who ? who->str() : "none";
      exchange->respond(200, {{"x-caller", text}}, true);
    };
  }
  Middleware middleware(Authenticator authenticator) {
    RequirementBuilder builder;
    builder.add("GET", "/apis/kiv/runtime/v1/invoke", Requirement::WebSocket);
    builder.add("GET", "/health", Requirement::Public);
    return std::move(builder).build(std::move(authenticator));
  }

  Loop loop_;
  std::shared_ptr<FakePairing> pairing_ = std::make_shared<FakePairing>();
};

TEST_F(MiddlewareTest, RequirementsMatchMethodAndPathExactly) {
  auto table = middleware(Authenticator::local_owner(::geteuid(), nullptr));
  auto requirement = [&](std::string method, std::string path) {
    kiv::http::RequestHead head;
    head.method = std::move(method);
    head.path = std::move(path);
    return table.requirement(head);
  };
  EXPECT_EQ(requirement("GET", "/health"), Requirement::Public);
  EXPECT_EQ(requirement("GET", "/health/"), Requirement::Caller);
  EXPECT_EQ(requirement("GET", "/Health"), Requirement::Caller);
  EXPECT_EQ(requirement("HEAD", "/health"), Requirement::Caller);
  EXPECT_EQ(requirement("GET", "/apis/kiv/runtime/v1/invoke"), Requirement::WebSocket);
}

TEST_F(MiddlewareTest, ABearerListenerAnswersInTheCallersProtocol) {
  pairing_->on_authenticate = [](std::string credential) -> PairingResult<CallerId> {
    if (credential == "good") return CallerId::paired_device("p1");
    return kiv::base::err(PairingError::credential_not_active());
  };
  Front front(loop_.io, middleware(Authenticator::bearer(pairing_)).wrap(echo_caller()));

  auto problem = front.call({"GET", "/apis/kiv/daemon/v1/devices", {}});
  EXPECT_EQ(problem.status, 401);
  EXPECT_EQ(problem.header("content-type"), "application/problem+json");
  EXPECT_EQ(problem.body,
            R"({"detail":"paired Device bearer required","status":401,"title":"unauthenticated","type":"urn:kiv:error:unauthenticated"})");

  auto grpc = front.call(grpc_post("/kiv.api.driver.v1.DisplayService/ListDisplays", {{"authorization", "Bearer nope"}}));
  EXPECT_EQ(grpc.status, 200);
  EXPECT_EQ(grpc.header("grpc-status"), "16");
  EXPECT_EQ(grpc.header("grpc-message"), "Device bearer is not an active paired credential");

  auto plain_get = front.call({"GET", "/apis/kiv/runtime/v1/invoke", {}});
  EXPECT_EQ(plain_get.status, 401);
  EXPECT_EQ(front.call({"GET", "/health", {}}).header("x-caller"), "none");
  EXPECT_EQ(front.call({"GET", "/x", {{"authorization", "Bearer good"}}}).header("x-caller"), "paired-device:p1");
}

TEST_F(MiddlewareTest, TheCallerReplacesAnyTheRequestCarried) {
  Front front(loop_.io, [inner = middleware(Authenticator::local_owner(::geteuid(), nullptr)).wrap(echo_caller())](
                            std::shared_ptr<kiv::http::Exchange> exchange) {
    exchange->extensions().insert(CallerId::paired_device("forged"));
    inner(exchange);
  });
  EXPECT_EQ(front.call({"GET", "/x", {}}).header("x-caller"), "local-owner");
}

// A refused peer's connection closes after its answer: the next call on it
// goes nowhere, while a connection of its own gets the public calls.
TEST_F(MiddlewareTest, AUnixListenerRefusesOtherUsers) {
  auto route = middleware(Authenticator::unix_peer(::getuid() + 1, nullptr)).wrap(echo_caller());
  Front other(loop_.io, route, unix_peer(::getuid()));
  auto refused = other.call({"GET", "/apis/kiv/daemon/v1/devices", {}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body,
            R"({"detail":"Unix peer credentials do not match the API server owner","status":403,"title":"permission_denied","type":"urn:kiv:error:permission_denied"})");
  EXPECT_TRUE(other.call({"GET", "/health", {}}).failure);
  EXPECT_EQ(Front(loop_.io, route, unix_peer(::getuid())).call({"GET", "/health", {}}).status, 200);
}

TEST_F(MiddlewareTest, ALoopbackPeerOfAnotherUserNeedsAPairedCredential) {
  pairing_->on_authenticate = [](std::string credential) -> PairingResult<CallerId> {
    if (credential == "good") return CallerId::paired_device("p1");
    return kiv::base::err(PairingError::credential_not_active());
  };
  kiv::http::Peer stranger = owner_tcp_peer();
  stranger.tcp_uid = ::geteuid() + 1;
  auto paired = middleware(Authenticator::local_owner(::geteuid(), pairing_)).wrap(echo_caller());
  auto unpaired = middleware(Authenticator::local_owner(::geteuid(), nullptr)).wrap(echo_caller());
  // Each call on a connection of its own: a refused one closes.
  auto call = [&](const kiv::http::Route& route, kiv::http::OutgoingRequest request) {
    return Front(loop_.io, route, stranger).call(std::move(request));
  };
  const std::string refusal =
      R"({"detail":"loopback peer credentials do not match the API server owner","status":403,"title":"permission_denied","type":"urn:kiv:error:permission_denied"})";
  for (const auto* route : {&paired, &unpaired}) {
    auto refused = call(*route, {"GET", "/apis/kiv/daemon/v1/devices", {}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, refusal);
    EXPECT_EQ(call(*route, {"GET", "/health", {}}).status, 200);
  }
  EXPECT_EQ(call(paired, {"GET", "/x", {{"authorization", "Bearer good"}}}).header("x-caller"), "paired-device:p1");
  auto revoked = call(paired, {"GET", "/x", {{"authorization", "Bearer nope"}}});
  EXPECT_EQ(revoked.status, 401);
  EXPECT_NE(revoked.body.find("Device bearer is not an active paired credential"), std::string::npos);
  EXPECT_EQ(call(unpaired, {"GET", "/x", {{"authorization", "Bearer good"}}}).body, refusal);
}

TEST(GrpcRequestTest, OnlyFourHeadersAndTheRunLeasePassOnAsMetadata) {
  kiv::http::Headers headers{{"Authorization", "Bearer a"}, {"user-agent", "first"},  {"user-agent", "second"},
                             {"x-forwarded-for", "\x80"},   {"x-real-ip", "1.2.3.4"}, {"cookie", "c"},
                             {"kiv-runner-class", "x"},     {"content-type", "application/json"},
                             {"Kiv-Run-Lease", "5"},        {"kiv-run-lease", "\x80"}};
  auto request = build_grpc_request(std::string("message"), headers, std::nullopt);
  EXPECT_EQ(request.metadata.fields(),
            (kiv::http::Headers{{"authorization", "Bearer a"}, {"user-agent", "first"}, {"x-real-ip", "1.2.3.4"},
                                {"kiv-run-lease", "5"}, {"kiv-run-lease", "\x80"}}));
  EXPECT_EQ(request.extensions.get<CallerId>(), nullptr);
  auto with_caller = build_grpc_request(std::string(), {}, CallerId::local_owner());
  ASSERT_NE(with_caller.extensions.get<CallerId>(), nullptr);
  EXPECT_EQ(with_caller.extensions.get<CallerId>()->str(), "local-owner");
}

}  // namespace
