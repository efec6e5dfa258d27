#include <gtest/gtest.h>

#include "kiv/endpoint/connect_endpoint.hpp"

namespace {

using kiv::endpoint::ConnectEndpoint;

struct Case {
  std::string input;
  std::string expected;  // the printed endpoint, or the error's text
  bool ok;
};

TEST(ConnectEndpoint, ParsesAndPrintsOrRefusesExactly) {
  const std::vector<Case> cases = {
      {"unix:///tmp/kiv.sock", "unix:///tmp/kiv.sock", true},
      {"unix:///tmp/a b?c#d", "unix:///tmp/a b?c#d", true},
      {"unix://tmp/kiv.sock", "Unix endpoint path must be absolute: unix://tmp/kiv.sock", false},
      {"unix://", "Unix endpoint path must be absolute: unix://", false},
      {"UNIX:///tmp/kiv.sock", "unsupported KIV API endpoint scheme: UNIX", false},
      {"npipe://./pipe/kiv-daemon_1.0", "unsupported KIV API endpoint scheme: npipe", false},
      {"npipe://server/pipe/name", "unsupported KIV API endpoint scheme: npipe", false},
      {"npipe://./pipe/", "invalid Windows named-pipe endpoint: npipe://./pipe/", false},
      {"npipe://./pipe/a b", "invalid Windows named-pipe endpoint: npipe://./pipe/a b", false},
      {"npipe://./pipe/\xc3\xa9", "invalid Windows named-pipe endpoint: npipe://./pipe/\xc3\xa9", false},
      {"http://127.0.0.1:9847", "http://127.0.0.1:9847", true},
      {"http://127.0.0.1:9847/", "http://127.0.0.1:9847", true},
      {"http://localhost", "http://localhost", true},
      {"HTTP://LocalHost:9847/", "http://LocalHost:9847", true},
      {"http://user:pw@host:1", "http://user:pw@host:1", true},
      {"http://[::1]:9847", "http://[::1]:9847", true},
      {"https://127.0.0.1:9847", "unsupported KIV API endpoint scheme: https", false},
      {"HTTPS://x", "unsupported KIV API endpoint scheme: https", false},
      {"ftp://x", "unsupported KIV API endpoint scheme: ftp", false},
      {"127.0.0.1:9847", "unsupported KIV API endpoint scheme: ", false},
      {"localhost:9847", "unsupported KIV API endpoint scheme: ", false},
      {"/tmp/kiv.sock", "unsupported KIV API endpoint scheme: ", false},
      {"http://127.0.0.1:9847/api", "invalid KIV API endpoint URI: TCP endpoint must not include a path or query", false},
      {"http://127.0.0.1:9847?x=1", "invalid KIV API endpoint URI: TCP endpoint must not include a path or query", false},
      {"http://127.0.0.1:9847/?", "invalid KIV API endpoint URI: TCP endpoint must not include a path or query", false},
      {"http://", "invalid KIV API endpoint URI: TCP endpoint omitted host", false},
      {"http://:9847", "invalid KIV API endpoint URI: TCP endpoint omitted host", false},
      {"", "invalid KIV API endpoint URI: empty string", false},
      {" http://x", "invalid KIV API endpoint URI: invalid uri character", false},
      {"http://x\n", "invalid KIV API endpoint URI: invalid uri character", false},
      {"http://h\xc3\xa9", "invalid KIV API endpoint URI: invalid uri character", false},
      {"http://host:99999", "invalid KIV API endpoint URI: invalid port", false},
      {"http://host:x", "invalid KIV API endpoint URI: invalid port", false},
      {"http://a@b@c", "invalid KIV API endpoint URI: invalid authority", false},
      {"http://[::1", "invalid KIV API endpoint URI: invalid authority", false},
      {"1http://x", "invalid KIV API endpoint URI: invalid format", false},
      {"a:b:c", "invalid KIV API endpoint URI: invalid authority", false},
      {"http://" + std::string(65'534 - 7, 'a'), "http://" + std::string(65'534 - 7, 'a'), true},
      {"http://" + std::string(65'535 - 7, 'a'), "invalid KIV API endpoint URI: uri too long", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    auto parsed = ConnectEndpoint::from_str(c.input);
    ASSERT_EQ(parsed.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error().to_string(), c.expected);
      continue;
    }
    EXPECT_EQ(parsed->to_string(), c.expected);
    auto again = ConnectEndpoint::from_str(parsed->to_string());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), parsed.value());
  }
}

TEST(ConnectEndpoint, KeepsTheFormsApart) {
  auto unix_endpoint = ConnectEndpoint::from_str("unix:///tmp/kiv.sock");
  ASSERT_TRUE(unix_endpoint.ok());
  ASSERT_NE(unix_endpoint->unix_socket(), nullptr);
  EXPECT_EQ(unix_endpoint->unix_socket()->path, "/tmp/kiv.sock");
  auto tcp = ConnectEndpoint::from_str("http://u@h:1/");
  ASSERT_TRUE(tcp.ok());
  ASSERT_NE(tcp->tcp(), nullptr);
  EXPECT_EQ(tcp->tcp()->authority.host_port(), "h:1");
  EXPECT_EQ(tcp->tcp()->authority.userinfo, "u");
}

}  // namespace
