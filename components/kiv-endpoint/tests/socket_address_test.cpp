#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/endpoint/socket_address.hpp"

namespace {

using kiv::endpoint::IpAddress;
using kiv::endpoint::parse_ip_address;
using kiv::endpoint::parse_socket_address;

struct Case {
  std::string input;
  std::optional<std::string> printed;  // nothing: refused
  bool loopback = false;
};

TEST(SocketAddress, ReadsOnlyIpAndPortAndPrintsTheCanonicalText) {
  const std::vector<Case> cases = {
      {"0.0.0.0:9847", "0.0.0.0:9847"},
      {"127.0.0.1:9847", "127.0.0.1:9847", true},
      {"127.255.0.9:0", "127.255.0.9:0", true},
      {"255.255.255.255:65535", "255.255.255.255:65535"},
      {"1.2.3.4:0080", "1.2.3.4:80"},
      {"[::]:9847", "[::]:9847"},
      {"[::1]:9847", "[::1]:9847", true},
      {"[0:0:0:0:0:0:0:1]:1", "[::1]:1", true},
      {"[2001:DB8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1"},
      {"[2001:db8:0:1:1:1:1:1]:1", "[2001:db8:0:1:1:1:1:1]:1"},
      {"[1:0:0:2:0:0:0:3]:1", "[1:0:0:2::3]:1"},
      {"[1:0:0:2:0:0:3:4]:1", "[1::2:0:0:3:4]:1"},
      {"[0001:0002::]:1", "[1:2::]:1"},
      {"[::ffff:192.0.2.1]:1", "[::ffff:192.0.2.1]:1"},
      {"[::ffff:c000:0201]:1", "[::ffff:192.0.2.1]:1"},
      {"[::ffff:127.0.0.1]:1", "[::ffff:127.0.0.1]:1"},
      {"[::192.0.2.1]:1", "[::c000:201]:1"},
      {"[fe80::1%3]:1", "[fe80::1]:1"},
      {"localhost:9847", std::nullopt},
      {"127.0.0.1:9847/", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:+1", std::nullopt},
      {"127.0.0.1: 1", std::nullopt},
      {"01.2.3.4:1", std::nullopt},
      {"1.2.3:1", std::nullopt},
      {"1.2.3.4.5:1", std::nullopt},
      {"256.0.0.1:1", std::nullopt},
      {" 1.2.3.4:1", std::nullopt},
      {"::1:80", std::nullopt},
      {"[::1]", std::nullopt},
      {"[::1]:", std::nullopt},
      {"[::1]:80 ", std::nullopt},
      {"[1.2.3.4]:80", std::nullopt},
      {"[fe80::1%eth0]:1", std::nullopt},
      {"[fe80::1%]:1", std::nullopt},
      {"[1::2::3]:1", std::nullopt},
      {"[12345::]:1", std::nullopt},
      {"[::1:80", std::nullopt},
      {std::string("1.2.3.4\0:1", 10), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_socket_address(c.input);
    if (!c.printed) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), "invalid socket address syntax");
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->to_string(), *c.printed);
    EXPECT_EQ(parsed->ip.is_loopback(), c.loopback);
  }
}

TEST(IpAddress, ReadsBareLiteralsOnly) {
  const std::vector<Case> cases = {
      {"1.2.3.4", "1.2.3.4"},
      {"127.0.0.1", "127.0.0.1", true},
      {"::", "::"},
      {"0:0::1", "::1", true},
      {"::FFFF:10.0.0.1", "::ffff:10.0.0.1"},
      {"[::1]", std::nullopt},
      {"1.2.3.4:80", std::nullopt},
      {"localhost", std::nullopt},
      {"fe80::1%1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_ip_address(c.input);
    if (!c.printed) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), "invalid IP address syntax");
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->to_string(), *c.printed);
    EXPECT_EQ(parsed->is_loopback(), c.loopback);
    EXPECT_EQ(parsed->family, c.input.find(':') == std::string::npos ? IpAddress::Family::V4 : IpAddress::Family::V6);
  }
}

}  // namespace
