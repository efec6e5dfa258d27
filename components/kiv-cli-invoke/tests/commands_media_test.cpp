// The mediaControl.* commands over scripted players: reports, summaries,
// outputs, dry runs and the handlers' own refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/platform/fake_media.hpp"

namespace kiv::cli_invoke::commands::media_control {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::media_macos::MediaCommand;
using kiv::media_macos::NowPlayingOutput;
using kiv::platform::FakeMediaPlayers;
using kiv::platform::MediaPlayerState;

NowPlayingOutput snapshot(bool playing, std::optional<std::string> title, std::optional<std::string> artist = {},
                          std::optional<std::string> source = {}) {
  NowPlayingOutput out;
  out.present = true;
  out.is_playing = playing;
  out.title = std::move(title);
  out.artist = std::move(artist);
  out.source_bundle_id = std::move(source);
  return out;
}

TEST(MediaReport, RowsAndSummaries) {
  struct Case {
    std::string name;
    NowPlayingOutput output;
    Fields report;
    std::string summary;
  };
  NowPlayingOutput full = snapshot(false, "Song", "Artist", "kiv-fake-player");
  full.album = "Album";
  full.elapsed_seconds = 12.5;
  full.duration_seconds = 180.0;
  NowPlayingOutput blanks = snapshot(true, "  ", " ", "\t");
  blanks.album = "";
  std::vector<Case> cases{
      {"nothing playing", NowPlayingOutput{}, {{"State", "nothing playing"}}, "nothing playing"},
      {"everything present",
       full,
       {{"State", "paused"},
        {"Title", "Song"},
        {"Artist", "Artist"},
        {"Album", "Album"},
        {"Source", "kiv-fake-player"},
        {"Elapsed", "12.500 s"},
        {"Duration", "180.000 s"}},
       "paused: Song \u2014 Artist (kiv-fake-player)"},
      {"blank texts", blanks, {{"State", "playing"}, {"Title", "(unknown title)"}}, "playing: (unknown title)"},
      {"blank artist", snapshot(false, "Song", "  ", "app"), {{"State", "paused"}, {"Title", "Song"}, {"Source", "app"}},
       "paused: Song (app)"},
      {"no source", snapshot(true, "Song", "Artist"), {{"State", "playing"}, {"Title", "Song"}, {"Artist", "Artist"}},
       "playing: Song \u2014 Artist"},
      {"absent title", snapshot(true, std::nullopt), {{"State", "playing"}, {"Title", "(unknown title)"}},
       "playing: (unknown title)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields_of(now_playing_report(c.output)), c.report);
    EXPECT_EQ(now_playing_summary(c.output), c.summary);
  }
}

MediaPlayerState song() {
  MediaPlayerState state;
  state.metadata["xesam:title"] = std::string("Song");
  state.metadata["xesam:artist"] = std::vector<std::string>{"Artist"};
  state.metadata["xesam:album"] = std::string("Album");
  state.metadata["mpris:length"] = std::int64_t{180'000'000};
  state.metadata["mpris:trackid"] = std::string("/org/kiv/track/1");
  state.player["Position"] = std::int64_t{12'500'000};
  state.player["Rate"] = 1.0;
  state.desktop_entry = std::string("kiv-fake-player");
  return state;
}

TEST(MediaCommands, NowPlayingOutputAndReport) {
  FakeMediaPlayers players;
  players.add("kivfake", "Paused", song());
  auto outcome = now_playing_body(input_for("mediaControl.nowPlaying"), &players);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->value->dump(),
            R"({"album":"Album","artist":"Artist","content_item_id":"/org/kiv/track/1","duration_seconds":180.0,)"
            R"("elapsed_seconds":12.5,"is_liked":null,"is_playing":false,"playback_rate":1.0,"present":true,)"
            R"("schema_version":"now-playing-v0","source_bundle_id":"kiv-fake-player","supports_like":null,)"
            R"("title":"Song"})");
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"State", "paused"},
                                                  {"Title", "Song"},
                                                  {"Artist", "Artist"},
                                                  {"Album", "Album"},
                                                  {"Source", "kiv-fake-player"},
                                                  {"Elapsed", "12.500 s"},
                                                  {"Duration", "180.000 s"}}));
  EXPECT_TRUE(outcome->artifacts.empty());
}

TEST(MediaCommands, TransportOutputs) {
  struct Case {
    std::string id;
    MediaCommand command;
    std::string status;
    Fields report;
  };
  std::vector<Case> cases{
      {"mediaControl.play", MediaCommand::Play, "Paused",
       {{"Command", "play"},
        {"Verified", "yes"},
        {"Before", "paused: Song \u2014 Artist (kiv-fake-player)"},
        {"After", "playing: Song \u2014 Artist (kiv-fake-player)"}}},
      {"mediaControl.togglePlayPause", MediaCommand::Toggle, "Playing",
       {{"Command", "toggle"},
        {"Verified", "yes"},
        {"Before", "playing: Song \u2014 Artist (kiv-fake-player)"},
        {"After", "paused: Song \u2014 Artist (kiv-fake-player)"}}},
      {"mediaControl.next", MediaCommand::Next, "Stopped",
       {{"Command", "next"}, {"Verified", "no"}, {"Before", "nothing playing"}, {"After", "nothing playing"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeMediaPlayers players;
    players.add("kivfake", c.status, song());
    auto outcome = media_control_body(input_for(c.id), c.command, &players);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(fields_of(*outcome->report), c.report);
    EXPECT_EQ((*outcome->value)["command"], c.report[0].second);
  }

  // A player that ignores the command: not verified, still a success.
  FakeMediaPlayers ignoring;
  ignoring.add("kivfake", "Paused", song()).ignores_commands = true;
  auto unverified = media_control_body(input_for("mediaControl.play"), MediaCommand::Play, &ignoring);
  ASSERT_TRUE(unverified.ok());
  EXPECT_EQ(fields_of(*unverified->report)[1], (std::pair<std::string, std::string>{"Verified", "no"}));
}

TEST(MediaCommands, RefusalsFailuresAndDryRuns) {
  FakeMediaPlayers players;
  players.add("kivfake", "Playing", song());

  InvokeCommandInput read = input_for("mediaControl.nowPlaying");
  read.target = ExecutionTarget::application("x");
  EXPECT_EQ(failure_of(now_playing_body(std::move(read), &players)),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("mediaControl.nowPlaying cannot use --target; the macOS now-playing state is "
                                       "system-wide")));
  InvokeCommandInput next = input_for("mediaControl.next");
  next.target = ExecutionTarget::application("x");
  EXPECT_EQ(failure_of(media_control_body(std::move(next), MediaCommand::Next, &players)),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("mediaControl.next cannot use --target; macOS media controls are system-wide")));

  for (const auto& [id, command] : std::vector<std::pair<std::string, MediaCommand>>{
           {"mediaControl.pause", MediaCommand::Pause}, {"mediaControl.previous", MediaCommand::Previous}}) {
    InvokeCommandInput dry = input_for(id);
    dry.dry_run = true;
    EXPECT_TRUE(is_empty_output(media_control_body(std::move(dry), command, &players)));
  }
  EXPECT_TRUE(players.sent.empty());
  EXPECT_TRUE(players.state_reads.empty());

  players.send_failure = kiv::platform::Error{kiv::platform::ErrorKind::failed, "refused", ""};
  EXPECT_EQ(failure_of(media_control_body(input_for("mediaControl.pause"), MediaCommand::Pause, &players)),
            std::make_pair(FailureCode::CommandFailed,
                           std::string("media command pause failed: MPRIS Pause on org.mpris.MediaPlayer2.kivfake "
                                       "failed: refused; recovery=check that the player takes this command now and "
                                       "retry")));
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::media_control
