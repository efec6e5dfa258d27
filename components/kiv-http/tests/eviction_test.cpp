// Which connection a newcomer at a full listener closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eviction.hpp"

namespace {

using namespace kiv::http::detail;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point now = Clock::time_point(1h);

// Opened and last active `ago`.
PlaceHolder place(std::string_view source, Clock::duration ago) {
  PlaceHolder holder;
  holder.source = source;
  holder.opened = now - ago;
  holder.last_active = now - ago;
  return holder;
}

PlaceHolder answered(PlaceHolder holder) {
  holder.answered = true;
  return holder;
}

PlaceHolder owed(PlaceHolder holder, bool stalled) {
  holder.owing = true;
  holder.stalled = stalled;
  holder.busy = true;
  return holder;
}

PlaceHolder known(PlaceHolder holder) {
  holder.known = true;
  return holder;
}

PlaceHolder trusted(PlaceHolder holder, bool busy) {
  holder.trusted = true;
  holder.busy = busy;
  return holder;
}

TEST(Eviction, ANewcomerTakesThePlaceOfTheRightConnection) {
  struct Row {
    const char* name;
    std::vector<PlaceHolder> places;
    Newcomer newcomer;
    std::optional<std::size_t> victim;
    bool route_authenticates = true;
  };
  const Row rows[] = {
      {"another source's connection inside its grace stays, the newcomer goes",
       {place("device", 5ms)}, {"attacker"}, std::nullopt},
      {"another source's connection inside its grace stays while its source holds no more than one over the newcomer's",
       {place("a", 100ms), place("device", 5ms), place("b", 200ms)}, {"b"}, 2},
      {"a source holding two more than the newcomer's gives up its oldest, inside its grace too",
       {place("a", 100ms), place("a", 200ms), place("device", 5ms)}, {"b"}, 1},
      {"past its grace, the oldest goes, whoever it is",
       {place("device", 5ms), place("b", 1500ms), place("c", 3s)}, {"a"}, 2},
      {"one answered already has no grace",
       {place("device", 5ms), answered(place("b", 50ms))}, {"a"}, 1},
      {"an answer owed and stalled goes first, inside its grace too",
       {place("b", 3s), owed(place("c", 10ms), true)}, {"a"}, 1},
      {"an answer owed that still moves goes after the quiet ones",
       {owed(place("c", 5s), false), place("b", 2s)}, {"a"}, 1},
      {"an answer owed that still moves keeps its grace",
       {owed(place("c", 10ms), false)}, {"a"}, std::nullopt},
      {"a source makes room among its own connections inside their grace",
       {place("device", 5ms), place("a", 20ms), place("a", 10ms)}, {"a"}, 1},
      {"a source that authenticated lately takes an unknown one's place inside its grace",
       {place("a", 10ms), place("b", 20ms)}, {"device", true}, 1},
      {"but not that of another known source",
       {known(place("other device", 10ms))}, {"device", true}, std::nullopt},
      {"a refused connection goes before all",
       {owed(place("b", 3s), true), [] { auto p = place("c", 1ms); p.refused = true; return p; }()}, {"a"}, 1},
      {"one held for a call stays",
       {[] { auto p = owed(place("b", 3s), true); p.held = true; return p; }()}, {"a"}, std::nullopt},
      {"an authenticated one with a call under way stays, an idle one goes",
       {trusted(place("o", 5s), true), trusted(place("o", 1s), false)}, {"o"}, 1},
      {"where nobody authenticates, an owed answer keeps its place",
       {owed(place("b", 5s), true), place("c", 2s)}, {"a"}, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(choose_victim(row.places, row.newcomer, 256, row.route_authenticates, now), row.victim);
  }
}

// A connection inside its grace from `address` (IPv4 text, or "user U at
// A" on loopback), with its groups as the host names them.
struct Peer {
  std::string source, net24, net16, user;
  SourceGroups groups() const { return {source, net24, net16, user}; }
};

Peer network(std::string address) {
  auto third = address.rfind('.');
  auto second = address.rfind('.', third - 1);
  return {address, address.substr(0, third) + ".0/24", address.substr(0, second) + ".0.0/16", ""};
}

Peer loopback(int uid, std::string address) {
  auto user = "user " + std::to_string(uid);
  auto net = network(address);
  return {user + " at " + net.source, user + " at " + net.net24, user + " at " + net.net16, user};
}

TEST(Eviction, SourcesAndTheirNetworksHoldTheirSharesOfThePlaces) {
  // Sixteen places: a source holds 2 while others need them, a /24 4, a /16
  // and a user 8.
  constexpr std::size_t kCapacity = 16;
  struct Row {
    const char* name;
    std::vector<Peer> peers;  // oldest first, each 10 ms younger than the one before
    std::size_t known;        // this many of the first peers authenticated lately
    Peer newcomer;
    bool newcomer_known;
    std::optional<std::size_t> victim;
  };
  auto flood = [](Peer device, std::vector<Peer> flooders) {
    flooders.insert(flooders.begin(), std::move(device));
    return flooders;
  };
  auto many = [](int count, auto make) {
    std::vector<Peer> peers;
    for (int n = 0; n < count; ++n) peers.push_back(make(n));
    return peers;
  };
  auto one_host = [](int) { return network("10.1.1.1"); };
  auto a16 = [](int n) { return network("10.1." + std::to_string(n) + ".7"); };
  auto local_user = [](int n) { return loopback(1001, "127." + std::to_string(n + 1) + ".0.1"); };
  const Row rows[] = {
      {"one host past its share closes its own oldest, not the Device's older one",
       flood(network("10.9.9.9"), many(15, one_host)), 0, network("10.1.1.1"), false, 1},
      {"a Device new to the daemon takes the oldest place of a host past its share",
       many(16, one_host), 0, network("10.9.9.9"), false, 0},
      {"a /16 past its share makes room in itself, not in another /16",
       flood(network("10.9.9.9"), many(15, a16)), 0, network("10.1.77.7"), false, 1},
      {"a Device of another /16 takes a place of the /16 past its share",
       many(16, a16), 0, network("10.9.9.9"), false, 0},
      {"inside the /16 past its share, a Device that authenticated keeps its place",
       flood(network("10.1.200.1"), many(15, a16)), 1, network("10.1.77.7"), false, 1},
      {"a Device that authenticated takes the place of a flooder of its own /16",
       many(16, a16), 0, network("10.1.200.1"), true, 0},
      {"a local user past half of the places makes room among its own",
       flood(loopback(1000, "127.0.0.1"), many(15, local_user)), 0, loopback(1001, "127.99.0.1"), false, 1},
      {"a newcomer of another local user takes a place of the user past half",
       many(16, local_user), 0, loopback(1000, "127.0.0.1"), false, 0},
      {"sources within their shares keep their places inside their grace",
       many(16, [](int n) { return network("10." + std::to_string(n) + ".0.1"); }), 0, network("10.99.0.1"), false,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PlaceHolder> places;
    for (std::size_t i = 0; i < row.peers.size(); ++i) {
      auto holder = place(row.peers[i].source, 900ms - 10ms * static_cast<int>(i));
      holder.groups = row.peers[i].groups();
      holder.known = i < row.known;
      places.push_back(holder);
    }
    Newcomer newcomer{row.newcomer.source, row.newcomer_known, row.newcomer.groups()};
    EXPECT_EQ(choose_victim(places, newcomer, kCapacity, true, now), row.victim);
  }
}

}  // namespace
