// The now-playing state over scripted players: which player is chosen, and
// how its MPRIS properties become the state and its JSON form.

#include <gtest/gtest.h>

#include "kiv/media_macos/media.hpp"
#include "kiv/platform/fake_media.hpp"

namespace kiv::media_macos {
namespace {

using kiv::platform::FakeMediaPlayers;
using kiv::platform::MediaPlayerState;
using kiv::platform::MediaValue;

MediaPlayerState song(std::string title, MediaValue artist = std::vector<std::string>{"Artist"}) {
  MediaPlayerState state;
  state.metadata["xesam:title"] = std::move(title);
  state.metadata["xesam:artist"] = std::move(artist);
  return state;
}

NowPlayingState read(FakeMediaPlayers& players) {
  auto state = now_playing(players);
  EXPECT_TRUE(state.ok()) << (state.ok() ? "" : state.error().to_string());
  return state.ok() ? *state : NowPlayingState{};
}

TEST(MediaNowPlaying, NothingOrOnlyStoppedPlayersIsNotPresent) {
  FakeMediaPlayers none;
  EXPECT_EQ(read(none), NowPlayingState{});
  const std::string expected =
      R"({"schema_version":"now-playing-v0","present":false,"is_playing":false,"source_bundle_id":null,)"
      R"("title":null,"artist":null,"album":null,"duration_seconds":null,"elapsed_seconds":null,)"
      R"("playback_rate":null,"content_item_id":null,"supports_like":null,"is_liked":null})";
  EXPECT_EQ(kiv::base::Json(build_now_playing_output(read(none))).dump(), expected);

  FakeMediaPlayers stopped;
  stopped.add("a", "Stopped", song("Song"));
  stopped.add("b", "Stopped", song("Other"));
  EXPECT_EQ(read(stopped), NowPlayingState{});
}

TEST(MediaNowPlaying, APausedPlayerWithoutMetadata) {
  FakeMediaPlayers players;
  MediaPlayerState bare;
  bare.desktop_entry = std::string("x");
  players.add("vlc", "Paused", bare);
  NowPlayingState expected;
  expected.present = true;
  expected.source_bundle_id = "x";
  EXPECT_EQ(read(players), expected);
}

TEST(MediaNowPlaying, ChoiceOfPlayer) {
  struct Case {
    std::string name;
    std::function<void(FakeMediaPlayers&)> script;
    std::optional<std::string> chosen_title;
  };
  std::vector<Case> cases{
      {"playing wins over paused whatever the names",
       [](FakeMediaPlayers& p) {
         p.add("a", "Paused", song("First"));
         p.add("b", "Playing", song("Second"));
       },
       "Second"},
      {"of two playing players the first by name",
       [](FakeMediaPlayers& p) {
         p.add("zz", "Playing", song("Last"));
         p.add("aa", "Playing", song("First"));
       },
       "First"},
      {"paused when none plays",
       [](FakeMediaPlayers& p) {
         p.add("a", "Stopped", song("Stopped"));
         p.add("b", "Paused", song("Paused"));
       },
       "Paused"},
      {"playerctld is never chosen",
       [](FakeMediaPlayers& p) {
         p.add("playerctld", "Playing", song("Mirror"));
         p.add("spot", "Paused", song("Real"));
       },
       "Real"},
      {"a player whose read times out is left out",
       [](FakeMediaPlayers& p) {
         p.add("a", "Playing", song("Hung")).status_times_out = true;
         p.add("b", "Paused", song("Answers"));
       },
       "Answers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMediaPlayers players;
    c.script(players);
    EXPECT_EQ(read(players).title, c.chosen_title);
  }
}

TEST(MediaNowPlaying, AConnectionWithTwoNamesCountsOnceUnderItsFirst) {
  FakeMediaPlayers players;
  auto& twice = players.add("b.instance2", "Paused", song("Twice"));
  twice.bus_names.push_back(std::string(kiv::platform::kMprisPrefix) + "a");
  auto state = read(players);
  EXPECT_EQ(state.source_bundle_id, "a");  // named after its first name

  // Counted once: `play` with nothing playing goes to it once, under that name.
  players.players_on_bus[0].status = "Stopped";
  auto outcome = control(players, MediaCommand::Play, std::chrono::milliseconds(0));
  ASSERT_TRUE(outcome.ok());
  ASSERT_EQ(players.sent.size(), 1u);
  EXPECT_EQ(players.sent[0].player, players.players_on_bus[0].unique_name);
  EXPECT_EQ(outcome->after.source_bundle_id, "a");
}

TEST(MediaNowPlaying, PropertiesMapToTheState) {
  struct Case {
    std::string name;
    std::function<void(MediaPlayerState&)> change;
    std::function<void(NowPlayingState&)> expect;
  };
  std::vector<Case> cases{
      {"artists are joined", [](MediaPlayerState& s) { s.metadata["xesam:artist"] = std::vector<std::string>{"A", "B"}; },
       [](NowPlayingState& e) { e.artist = "A, B"; }},
      {"a single artist string is taken as it is", [](MediaPlayerState& s) { s.metadata["xesam:artist"] = std::string("Solo"); },
       [](NowPlayingState& e) { e.artist = "Solo"; }},
      {"length and position are microseconds",
       [](MediaPlayerState& s) {
         s.metadata["mpris:length"] = std::int64_t{180'000'000};
         s.player["Position"] = std::int64_t{12'500'000};
         s.player["Rate"] = 1.0;
       },
       [](NowPlayingState& e) {
         e.duration_seconds = 180.0;
         e.elapsed_seconds = 12.5;
         e.playback_rate = 1.0;
       }},
      {"the NoTrack id is absent",
       [](MediaPlayerState& s) { s.metadata["mpris:trackid"] = std::string("/org/mpris/MediaPlayer2/TrackList/NoTrack"); },
       [](NowPlayingState&) {}},
      {"a track id is the content id", [](MediaPlayerState& s) { s.metadata["mpris:trackid"] = std::string("/org/kiv/track/1"); },
       [](NowPlayingState& e) { e.content_item_id = "/org/kiv/track/1"; }},
      {"a title that is a number is absent", [](MediaPlayerState& s) { s.metadata["xesam:title"] = std::int64_t{7}; },
       [](NowPlayingState& e) { e.title.reset(); }},
      {"unknown keys are ignored, album read",
       [](MediaPlayerState& s) {
         s.metadata["xesam:album"] = std::string("Album");
         s.metadata["xesam:genre"] = std::vector<std::string>{"Rock"};
         s.player["Shuffle"] = true;
       },
       [](NowPlayingState& e) { e.album = "Album"; }},
      {"a desktop entry names the source", [](MediaPlayerState& s) { s.desktop_entry = std::string("kiv-fake-player"); },
       [](NowPlayingState& e) { e.source_bundle_id = "kiv-fake-player"; }},
      {"an empty desktop entry falls back to the name",
       [](MediaPlayerState& s) { s.desktop_entry = std::string(""); }, [](NowPlayingState&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaPlayerState properties = song("Song");
    c.change(properties);
    FakeMediaPlayers players;
    players.add("fake.player", "Playing", properties);
    NowPlayingState expected;
    expected.present = true;
    expected.is_playing = true;
    expected.source_bundle_id = "fake.player";
    expected.title = "Song";
    expected.artist = "Artist";
    c.expect(expected);
    EXPECT_EQ(read(players), expected);
  }
}

TEST(MediaNowPlaying, FailuresKeepTheirTextsAndRecoveries) {
  FakeMediaPlayers players;
  players.players_failure = kiv::platform::Error{kiv::platform::ErrorKind::unavailable,
                                                 "cannot connect to the D-Bus session bus: no such file",
                                                 "start a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS) and retry"};
  auto failed = now_playing(players);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(),
            "macos now-playing read failed: cannot connect to the D-Bus session bus: no such file; "
            "recovery=start a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS) and retry");

  players.players_failure = kiv::platform::Error{kiv::platform::ErrorKind::failed, "D-Bus ListNames failed: boom", ""};
  EXPECT_EQ(now_playing(players).error().to_string(),
            "macos now-playing read failed: D-Bus ListNames failed: boom; recovery=retry the now-playing read");

  EXPECT_EQ(MediaError{MediaError::UnsupportedPlatform{}}.to_string(), "now-playing read is only available on macOS");
  EXPECT_EQ(MediaError::native("m", "r").to_string(), "macos now-playing read failed: m; recovery=r");
}

}  // namespace
}  // namespace kiv::media_macos
