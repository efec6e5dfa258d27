// Which connection a newcomer at a full listener closes.
#include <gtest/gtest.h>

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
      {"another source's connections inside their grace stay, however many one source holds",
       {place("a", 100ms), place("a", 200ms), place("device", 5ms)}, {"b"}, std::nullopt},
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
    EXPECT_EQ(choose_victim(row.places, row.newcomer, row.route_authenticates, now), row.victim);
  }
}

}  // namespace
