// The sources that authenticated, and whom a connection comes from.
#include <gtest/gtest.h>

#include <string>

#include "connection_source.hpp"
#include "kiv/http/known_sources.hpp"

namespace {

using kiv::http::KnownSources;
using namespace std::chrono_literals;

const KnownSources::Clock::time_point t0 = KnownSources::Clock::time_point(std::chrono::seconds(1'800'000'000));

TEST(KnownSources, BoundedTheLeastRecentGoFirst) {
  KnownSources sources;
  int saves = 0;
  sources.on_change([&] { ++saves; });
  for (std::size_t n = 0; n < KnownSources::kMost + 2; ++n)
    sources.remember("10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256), t0 + std::chrono::seconds(n));
  EXPECT_EQ(sources.size(), KnownSources::kMost);
  EXPECT_FALSE(sources.known("10.0.0.0", t0 + 1h));
  EXPECT_FALSE(sources.known("10.0.0.1", t0 + 1h));
  EXPECT_TRUE(sources.known("10.0.0.2", t0 + 1h));
  EXPECT_EQ(saves, static_cast<int>(KnownSources::kMost + 2));
  // Seen again within the refresh time: nothing worth writing.
  sources.remember("10.0.0.2", t0 + 2h);
  sources.remember("10.0.0.2", t0 + 2h + 10min);
  EXPECT_EQ(saves, static_cast<int>(KnownSources::kMost + 3));
  // Forgotten after its life.
  EXPECT_FALSE(sources.known("10.0.0.3", t0 + KnownSources::kLife + 1h));
}

TEST(KnownSources, TextRoundTripSkipsWhatItCannotTake) {
  KnownSources sources;
  sources.remember("user 1000 at 127.0.0.1", t0);
  sources.remember("2001:db8:1:2::/64", t0 + 5s);
  EXPECT_EQ(sources.text(), "1800000000 user 1000 at 127.0.0.1\n1800000005 2001:db8:1:2::/64\n");
  KnownSources read;
  read.load(sources.text() +
                "garbage\n"                                    // no time
                "12x 10.0.0.1\n"                               // not a number
                "1800000000 \n"                                // no source
                "1800000000 " + std::string(200, 'a') + "\n"   // too long
                "1000 10.0.0.2\n"                              // past its life
                "1900000000 10.0.0.3\n"                        // from a clock far ahead
                "1800000001 10.0.0.4",                         // the last line needs no newline
            t0 + 1min);
  EXPECT_EQ(read.size(), 3u);
  EXPECT_TRUE(read.known("user 1000 at 127.0.0.1", t0 + 1min));
  EXPECT_TRUE(read.known("2001:db8:1:2::/64", t0 + 1min));
  EXPECT_TRUE(read.known("10.0.0.4", t0 + 1min));
}

TEST(ConnectionSource, GroupsByKindOfPeer) {
  using kiv::http::Peer;
  auto tcp = [](std::string address, std::optional<uid_t> user = std::nullopt) {
    Peer peer;
    peer.kind = Peer::Kind::tcp;
    peer.address = std::move(address);
    peer.tcp_uid = user;
    return peer;
  };
  Peer unix_peer;
  unix_peer.kind = Peer::Kind::unix_user;
  unix_peer.uid = 1000;
  struct Row {
    Peer peer;
    std::array<std::string, 4> groups;
  };
  const Row rows[] = {
      {tcp("192.0.2.77"), {"192.0.2.77", "192.0.2.0/24", "192.0.0.0/16", ""}},
      {tcp("::ffff:192.0.2.77"), {"192.0.2.77", "192.0.2.0/24", "192.0.0.0/16", ""}},
      {tcp("2001:db8:aaaa:bbbb:1:2:3:4"), {"2001:db8:aaaa:bbbb::/64", "2001:db8:aaaa::/48", "2001:db8::/32", ""}},
      {tcp("127.1.2.3", 1000),
       {"user 1000 at 127.1.2.3", "user 1000 at 127.1.2.0/24", "user 1000 at 127.1.0.0/16", "user 1000"}},
      {tcp("::1", 0), {"user 0 at ::1", "", "", "user 0"}},
      {unix_peer, {"user 1000", "", "", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.peer.address);
    EXPECT_EQ(kiv::http::detail::connection_source(row.peer, -1).groups, row.groups);
  }
}

}  // namespace
