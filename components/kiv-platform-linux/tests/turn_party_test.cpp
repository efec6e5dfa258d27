// What a waiter for the keyboard makes of the typists in its way: their
// records, their process state, and the limits on how long it waits.

#include "turn_party.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;
using Clock = TurnWatch::Clock;

TEST(TurnPartyTest, ARecordNamesItsProcessAndCallAndReadsBack) {
  TurnParty party = this_party("kiv invoke input.typeText");
  EXPECT_EQ(party.pid, static_cast<unsigned long>(::getpid()));
  EXPECT_GT(party.start, 0u);
  auto read = parse_party(party_record(party));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, party);
  EXPECT_EQ(party_text(party), "process " + std::to_string(::getpid()) + " (kiv invoke input.typeText)");
  // A line break in a label cannot forge another field.
  party.label = "x\npid=1";
  EXPECT_EQ(parse_party(party_record(party))->pid, static_cast<unsigned long>(::getpid()));
  EXPECT_FALSE(parse_party("start=12\nlabel=no pid"));
  EXPECT_FALSE(parse_party("pid=12x"));
}

TEST(TurnPartyTest, ProcStatFieldsAreFoundAfterANameWithSpacesAndParentheses) {
  auto stat = parse_proc_stat("4242 (a) b (c) T 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 98765 1000");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->state, 'T');
  EXPECT_EQ(stat->start, 98765u);
  EXPECT_FALSE(parse_proc_stat("4242 (short) S 1 2"));
}

TEST(TurnPartyTest, AStoppedProcessReadsStoppedOnlyWhileItIsTheOneRecorded) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  TurnParty party = this_party("child");
  party.pid = static_cast<unsigned long>(child);
  // Its start is read as a waiter reads it.
  std::ifstream in("/proc/" + std::to_string(child) + "/stat");
  std::string line;
  std::getline(in, line);
  party.start = parse_proc_stat(line)->start;
  EXPECT_EQ(party_state(party), PartyState::running);
  ::kill(child, SIGSTOP);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);  // the sign that it is stopped
  EXPECT_EQ(party_state(party), PartyState::stopped);
  // Another process under the same number, or another pid space, is not judged.
  TurnParty later = party;
  later.start += 1;
  EXPECT_EQ(party_state(later), PartyState::unknown);
  TurnParty elsewhere = party;
  elsewhere.space = "_KIV_PID_SPACE another host";
  EXPECT_EQ(party_state(elsewhere), PartyState::unknown);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  EXPECT_EQ(party_state(party), PartyState::unknown);
}

TurnWatch::Seen holder(unsigned long window, PartyState state) {
  TurnParty party;
  party.pid = 4242;
  party.host = this_party("").host;
  party.label = "kiv invoke input.typeText";
  return TurnWatch::Seen{window, party, state};
}

TEST(TurnPartyTest, AWaiterTakesTheTurnFromAHolderStoppedTooLongAndGivesUpOnOneThatKeepsIt) {
  struct Case {
    const char* name;
    PartyState state;
    std::chrono::seconds looked;  // how long the waiter looks, every half second
    bool revoked;
    bool given_up;
  };
  const Case cases[] = {
      {"stopped, not yet long enough", PartyState::stopped, kStoppedPartyLimit - 1s, false, false},
      {"stopped long enough", PartyState::stopped, kStoppedPartyLimit, true, false},
      {"running for long", PartyState::running, kHeldTurnLimit - 1s, false, false},
      {"running too long", PartyState::running, kHeldTurnLimit, false, true},
      {"of another host, too long", PartyState::unknown, kHeldTurnLimit, false, true},
      {"stopped for ever is never given up on", PartyState::stopped, kHeldTurnLimit + 10s, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto began = Clock::time_point{} + 1h;
    TurnWatch watch(began);
    TurnWatch::Verdict verdict;
    bool revoked = false;
    for (auto now = began; now <= began + c.looked; now += 500ms) {
      verdict = watch.look(holder(7, c.state), {}, now);
      revoked = revoked || verdict.revoke_holder;
    }
    EXPECT_EQ(revoked, c.revoked);
    EXPECT_EQ(verdict.give_up.has_value(), c.given_up);
    if (verdict.give_up) {
      EXPECT_EQ(*verdict.give_up, "gave up waiting for the keyboard after 60 s: process 4242 "
                                  "(kiv invoke input.typeText) kept its turn all that time");
    }
  }
}

TEST(TurnPartyTest, AContinuedHolderStartsItsStoppedTimeAfresh) {
  const auto began = Clock::time_point{} + 1h;
  TurnWatch watch(began);
  EXPECT_FALSE(watch.look(holder(7, PartyState::stopped), {}, began).revoke_holder);
  EXPECT_FALSE(watch.look(holder(7, PartyState::running), {}, began + 9s).revoke_holder);
  EXPECT_FALSE(watch.look(holder(7, PartyState::stopped), {}, began + 10s).revoke_holder);
  EXPECT_TRUE(watch.look(holder(7, PartyState::stopped), {}, began + 20s).revoke_holder);
  // A new holder's time starts when it is first seen.
  EXPECT_FALSE(watch.look(holder(8, PartyState::running), {}, began + 61s).give_up);
}

TEST(TurnPartyTest, AStoppedWaiterAheadLosesItsPlace) {
  const auto began = Clock::time_point{} + 1h;
  TurnWatch watch(began);
  EXPECT_FALSE(watch.look({}, holder(9, PartyState::stopped), began).drop_ahead);
  EXPECT_TRUE(watch.look({}, holder(9, PartyState::stopped), began + kStoppedPartyLimit).drop_ahead);
}

TEST(TurnPartyTest, AWaiterSaysOnceWhoIsInItsWay) {
  const auto began = Clock::time_point{} + 1h;
  TurnWatch watch(began);
  EXPECT_FALSE(watch.look(holder(7, PartyState::stopped), {}, began + 1s).notice);
  auto said = watch.look(holder(7, PartyState::stopped), {}, began + kWaitNoticeAfter).notice;
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "waiting for the keyboard: process 4242 (kiv invoke input.typeText) has its turn and is "
                   "stopped; a typist stopped for 10 s loses its turn");
  EXPECT_FALSE(watch.look(holder(7, PartyState::stopped), {}, began + 3s).notice);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
