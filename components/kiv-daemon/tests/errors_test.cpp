// The interface values: error texts and codes, callers, endpoint forms.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "kiv/daemon/control.hpp"
#include "kiv/daemon/endpoints.hpp"

namespace {

using namespace kiv::daemon;
using kiv::http::rpc::Code;

TEST(ControlErrorTest, TextsAndCodes) {
  struct Case {
    ControlError error;
    const char* text;
    Code code;
  };
  const Case cases[] = {
      {ControlError::identity_generation_failed("x"), "failed to generate control-plane identity: x", Code::internal},
      {ControlError::invalid_argument("Run outcome is required"),
       "invalid control-plane argument: Run outcome is required", Code::invalid_argument},
      {ControlError::unknown_device("d"), "unknown Device: d", Code::invalid_argument},
      {ControlError::unknown_run("r"), "unknown Run: r", Code::not_found},
      {ControlError::unknown_runner("n"), "unknown Runner: n", Code::not_found},
      {ControlError::no_runner_provider("nope"), "no RunnerProvider is registered for RunnerClass: nope",
       Code::unimplemented},
      {ControlError::runner_operation_failed("failed to start Runner: y"),
       "Runner operation failed: failed to start Runner: y", Code::unavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    auto status = map_control_error(c.error);
    EXPECT_EQ(status.code, c.code) << c.text;
    EXPECT_EQ(status.message, c.text);
    EXPECT_FALSE(status.details);
    EXPECT_TRUE(status.metadata.empty());
  }
}

TEST(PairingErrorTest, TextsAndCodes) {
  struct Case {
    PairingError error;
    const char* text;
    Code code;
  };
  const Case cases[] = {
      {PairingError::not_configured(), "pairing is not configured", Code::unimplemented},
      {PairingError::invalid_request("pair_id must not be empty"),
       "pairing request is invalid: pair_id must not be empty", Code::invalid_argument},
      {PairingError::invalid_token(), "pairing token is invalid, expired, or has already been consumed",
       Code::unauthenticated},
      {PairingError::device_not_found("lab"), "paired Device was not found: lab", Code::not_found},
      {PairingError::ambiguous_selector("\"lab\"; candidate IDs: a, b"),
       "paired Device selector is ambiguous: \"lab\"; candidate IDs: a, b", Code::failed_precondition},
      {PairingError::credential_not_active(), "Device credential is not paired or has been revoked",
       Code::unauthenticated},
      {PairingError::persistence_failed("disk"), "pairing persistence failed: disk", Code::internal},
      {PairingError::not_permitted(), "pairing administration is reserved for the local owner",
       Code::permission_denied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    auto status = pairing_status(c.error);
    EXPECT_EQ(status.code, c.code) << c.text;
    EXPECT_EQ(status.message, c.text);
  }
}

TEST(CallerIdTest, FormsAndComparison) {
  EXPECT_EQ(CallerId::local_owner().str(), "local-owner");
  EXPECT_TRUE(CallerId::local_owner().is_local_owner());
  EXPECT_EQ(CallerId::paired_device("p1").str(), "paired-device:p1");
  EXPECT_FALSE(CallerId::paired_device("p1").is_local_owner());
  EXPECT_EQ(CallerId::from_text("paired-device:p1"), CallerId::paired_device("p1"));
  EXPECT_NE(CallerId::paired_device("p1"), CallerId::paired_device("P1"));
  EXPECT_EQ(CallerId::from_text("local-owner"), CallerId::local_owner());
  EXPECT_FALSE(CallerId::from_text("Local-Owner"));
  EXPECT_FALSE(CallerId::from_text("someone"));
}

sockaddr_in6 v6(const char* text, std::uint16_t port, std::uint32_t scope = 0) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_scope_id = scope;
  inet_pton(AF_INET6, text, &a.sin6_addr);
  return a;
}

TEST(EndpointsTest, BoundTextForms) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(9847);
  inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
  EXPECT_EQ(socket_address_text(reinterpret_cast<sockaddr*>(&v4), sizeof v4), "127.0.0.1:9847");
  auto loop6 = v6("::1", 9847);
  EXPECT_EQ(socket_address_text(reinterpret_cast<sockaddr*>(&loop6), sizeof loop6), "[::1]:9847");
  auto mapped = v6("::ffff:1.2.3.4", 80);
  EXPECT_EQ(socket_address_text(reinterpret_cast<sockaddr*>(&mapped), sizeof mapped), "[::ffff:1.2.3.4]:80");
  auto compatible = v6("::102:304", 80);
  EXPECT_EQ(socket_address_text(reinterpret_cast<sockaddr*>(&compatible), sizeof compatible), "[::102:304]:80");
  auto scoped = v6("fe80::1", 80, 2);
  EXPECT_EQ(socket_address_text(reinterpret_cast<sockaddr*>(&scoped), sizeof scoped), "[fe80::1%2]:80");
  sockaddr un{};
  un.sa_family = AF_UNIX;
  EXPECT_FALSE(socket_address_text(&un, sizeof un));

  EXPECT_EQ(BoundEndpoint::loopback("127.0.0.1:9847").to_string(), "http://127.0.0.1:9847");
  EXPECT_EQ(BoundEndpoint::remote("[::]:9847").to_string(), "http://[::]:9847");
  EXPECT_EQ(BoundEndpoint::unix_socket("/run/kiv.sock").to_string(), "unix:///run/kiv.sock");
}

TEST(EndpointsTest, DiscoveryPrefersUnixThenLoopbackNeverRemote) {
  auto remote = BoundEndpoint::remote("0.0.0.0:1");
  auto loop1 = BoundEndpoint::loopback("127.0.0.1:1");
  auto loop2 = BoundEndpoint::loopback("127.0.0.1:2");
  auto unix1 = BoundEndpoint::unix_socket("/a.sock");
  auto unix2 = BoundEndpoint::unix_socket("/b.sock");
  EXPECT_EQ(discovery_endpoint({remote, loop1, unix1, unix2}), unix1);
  EXPECT_EQ(discovery_endpoint({remote, loop2, loop1}), loop2);
  EXPECT_EQ(discovery_endpoint({remote}), std::nullopt);
  EXPECT_EQ(discovery_endpoint({}), std::nullopt);
}

}  // namespace
