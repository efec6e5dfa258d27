// Transport commands: what is sent to which player, and the verdict read
// from the states before and after.

#include <gtest/gtest.h>

#include "kiv/media_macos/media.hpp"
#include "kiv/platform/fake_media.hpp"

namespace kiv::media_macos {
namespace {

using kiv::platform::FakeMediaPlayers;
using kiv::platform::FakeMediaSend;
using kiv::platform::MediaMethod;
using kiv::platform::MediaPlayerState;

constexpr std::chrono::milliseconds kNoWait{0};

NowPlayingState present(bool playing, std::optional<std::string> title = "Song") {
  NowPlayingState state;
  state.present = true;
  state.is_playing = playing;
  state.title = std::move(title);
  return state;
}

TEST(MediaControl, VerdictFollowsTheCommand) {
  struct Case {
    std::string name;
    MediaCommand command;
    NowPlayingState before, after;
    bool verified;
  };
  NowPlayingState nothing;
  NowPlayingState later = present(true);
  later.elapsed_seconds = 30.0;
  std::vector<Case> cases{
      {"play with nothing present afterwards", MediaCommand::Play, present(false), nothing, false},
      {"play that plays", MediaCommand::Play, present(false), present(true), true},
      {"pause that pauses", MediaCommand::Pause, present(true), present(false), true},
      {"pause with nothing present", MediaCommand::Pause, nothing, nothing, false},
      {"toggle from playing to paused", MediaCommand::Toggle, present(true), present(false), true},
      {"toggle that changed nothing", MediaCommand::Toggle, present(true), present(true), false},
      {"next with only the elapsed time changed", MediaCommand::Next, present(true), later, false},
      {"next from an absent title to a present one", MediaCommand::Next, present(true, std::nullopt), present(true), true},
      {"previous to another title", MediaCommand::Previous, present(true), present(true, "Other"), true},
      {"next with neither present", MediaCommand::Next, nothing, nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = MediaControlOutcome::make(c.command, c.before, c.after);
    EXPECT_EQ(outcome.verified, c.verified);
    EXPECT_EQ(outcome.command, command_name(c.command));
  }
}

TEST(MediaControl, EachCommandCallsItsMethodOnTheChosenPlayer) {
  struct Case {
    MediaCommand command;
    MediaMethod method;
  };
  for (const auto& c : std::vector<Case>{{MediaCommand::Play, MediaMethod::Play},
                                         {MediaCommand::Pause, MediaMethod::Pause},
                                         {MediaCommand::Toggle, MediaMethod::PlayPause},
                                         {MediaCommand::Next, MediaMethod::Next},
                                         {MediaCommand::Previous, MediaMethod::Previous}}) {
    SCOPED_TRACE(std::string(command_name(c.command)));
    FakeMediaPlayers players;
    players.add("a", "Paused");
    auto& playing = players.add("b", "Playing");
    const std::string chosen = playing.unique_name;
    ASSERT_TRUE(control(players, c.command, kNoWait).ok());
    EXPECT_EQ(players.sent, (std::vector<FakeMediaSend>{{chosen, c.method}}));
  }
}

TEST(MediaControl, TheAfterReadIsOfThePlayerThatReceivedTheCommand) {
  FakeMediaPlayers players;
  players.add("a", "Paused", MediaPlayerState{}).titles = {"Other paused"};
  players.add("b", "Playing", MediaPlayerState{}).titles = {"Mine"};
  auto outcome = control(players, MediaCommand::Pause, kNoWait);
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome->verified);
  EXPECT_EQ(outcome->before.title, "Mine");
  EXPECT_EQ(outcome->after.title, "Mine");  // not the other paused player
  EXPECT_EQ(players.players_on_bus[0].status, "Paused");
  EXPECT_EQ(players.state_reads.back(), players.players_on_bus[1].unique_name);

  // A player that leaves the bus reads as nothing playing.
  FakeMediaPlayers leaving;
  leaving.add("gone", "Playing", MediaPlayerState{}).titles = {"Song"};
  leaving.after_send = [](FakeMediaPlayers& p) { p.players_on_bus.clear(); };
  auto left = control(leaving, MediaCommand::Pause, kNoWait);
  ASSERT_TRUE(left.ok());
  EXPECT_FALSE(left->after.present);
  EXPECT_FALSE(left->verified);
}

TEST(MediaControl, WithNothingChosenTheFirstPlayerGetsTheCommand) {
  FakeMediaPlayers players;
  players.add("b", "Stopped");
  players.add("a", "Stopped");
  auto outcome = control(players, MediaCommand::Play, kNoWait);
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->before.present);
  EXPECT_TRUE(outcome->after.present);
  EXPECT_TRUE(outcome->verified);
  ASSERT_EQ(players.sent.size(), 1u);
  EXPECT_EQ(players.sent[0].player, players.players_on_bus[1].unique_name);  // "a" sorts first

  FakeMediaPlayers none;
  auto empty = control(none, MediaCommand::Next, kNoWait);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(none.sent.empty());
  EXPECT_FALSE(empty->verified);
  EXPECT_FALSE(empty->before.present);
  EXPECT_FALSE(empty->after.present);
}

TEST(MediaControl, FailuresStopBeforeOrAtTheSend) {
  FakeMediaPlayers unreadable;
  unreadable.add("a", "Playing");
  unreadable.players_failure = kiv::platform::Error{kiv::platform::ErrorKind::failed, "D-Bus ListNames failed: x", ""};
  EXPECT_FALSE(control(unreadable, MediaCommand::Pause, kNoWait).ok());
  EXPECT_TRUE(unreadable.sent.empty());  // nothing sent after a failed first read

  FakeMediaPlayers refusing;
  refusing.add("x", "Playing");
  refusing.send_failure = kiv::platform::Error{kiv::platform::ErrorKind::failed, "GDBus.Error:org.x.Refused: no", ""};
  auto failed = control(refusing, MediaCommand::Pause, kNoWait);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(),
            "media command pause failed: MPRIS Pause on org.mpris.MediaPlayer2.x failed: "
            "GDBus.Error:org.x.Refused: no; recovery=check that the player takes this command now and retry");

  // A player that does not answer the command is named as such.
  refusing.send_failure = kiv::platform::Error{kiv::platform::ErrorKind::timed_out, "Next: Timeout was reached", ""};
  auto silent = control(refusing, MediaCommand::Next, kNoWait);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().to_string(),
            "media command next failed: player org.mpris.MediaPlayer2.x did not answer MPRIS Next (Next: Timeout was "
            "reached); recovery=retry when the player answers");
}

TEST(MediaControl, OutcomeJsonKeepsItsMemberOrder) {
  auto outcome = MediaControlOutcome::make(MediaCommand::Toggle, present(true), present(false));
  kiv::base::Json json = outcome;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "before", "after", "verified"}));
  EXPECT_EQ(json["command"], "toggle");
  EXPECT_EQ(json["before"]["schema_version"], "now-playing-v0");
  EXPECT_EQ(json["verified"], true);
}

}  // namespace
}  // namespace kiv::media_macos
