// Which origins and hosts count as loopback.
#include <gtest/gtest.h>

#include "kiv/api_server/browser_guard.hpp"

namespace {

using kiv::api_server::is_loopback_authority;
using kiv::api_server::is_loopback_origin;

TEST(BrowserGuardTest, OnlyLoopbackOriginsAreAllowed) {
  for (const char* origin : {"http://localhost", "http://localhost:5000", "https://LocalHost:1", "http://127.0.0.1:1",
                             "http://127.255.3.4", "http://[::1]:8080", "https://[::1]"})
    EXPECT_TRUE(is_loopback_origin(origin)) << origin;
  for (const char* origin : {"null", "http://evil.example", "http://localhost.evil.example", "http://128.0.0.1",
                             "ftp://localhost", "http://localhost/x", "http://localhost:", "http://localhost:port",
                             "http://[::2]", "http://[::ffff:127.0.0.1]", "http://0.0.0.0", "localhost", ""})
    EXPECT_FALSE(is_loopback_origin(origin)) << origin;
}

TEST(BrowserGuardTest, OnlyLoopbackHostsAreAllowed) {
  for (const char* host : {"localhost", "LOCALHOST:9847", "127.0.0.1", "127.0.0.1:80", "[::1]", "[::1]:9847"})
    EXPECT_TRUE(is_loopback_authority(host)) << host;
  for (const char* host : {"rebind.test", "rebind.test:9847", "10.0.0.1", "::1", "localhost.", "127.0.0.1:x"})
    EXPECT_FALSE(is_loopback_authority(host)) << host;
}

}  // namespace
