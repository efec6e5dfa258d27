// The media-services module: where it is looked for, what it answers when it
// cannot load, and its MPRIS client against players on a private bus.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_services_loader.hpp"
#include "desktop_services_proxies.hpp"
#include "mpris_players.hpp"

namespace kiv::platform::linux_x11 {
namespace {

TEST(MediaServicesModule, IsLookedForBesideTheProgramThenInTheBuildTree) {
  auto candidates = media_services_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(candidates[0], (program / ".." / "lib" / "kiv" / kMediaServicesFile).lexically_normal().string());
  EXPECT_EQ(candidates[1], KIV_MEDIA_SERVICES_BUILD_PATH);

  auto table = media_services();
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ((*table)->version, kMediaServicesVersion);
  EXPECT_NE((*table)->make_media_players, nullptr);
}

Result<const MediaServicesTable*> nowhere() {
  return load_media_services({"/nonexistent/one/libkiv-media-services.so", "/nonexistent/two/libkiv-media-services.so"});
}

TEST(MediaServicesModule, WithoutTheModuleEveryCallAnswersTheLoadersFailure) {
  auto players = make_media_players_proxy(nowhere);
  auto listed = players->players();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind, ErrorKind::unavailable);
  EXPECT_TRUE(listed.error().message.starts_with("cannot load the media services module (/nonexistent/one/"))
      << listed.error().message;
  EXPECT_NE(listed.error().message.find("; /nonexistent/two/"), std::string::npos);
  EXPECT_TRUE(listed.error().recovery_hint.starts_with(
      "reinstall kiv so that lib/kiv/libkiv-media-services.so sits beside its bin folder"))
      << listed.error().recovery_hint;
  EXPECT_FALSE(players->state("org.mpris.MediaPlayer2.x").ok());
  EXPECT_FALSE(players->send("org.mpris.MediaPlayer2.x", MediaMethod::Play).ok());
}

TEST(MprisPlayers, WithoutABusNothingIsStarted) {
  char folder_template[] = "/tmp/kiv-mpris-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  std::filesystem::path folder(folder_template);
  auto players = make_mpris_players({"unix:path=" + (folder / "nobus").string(), std::chrono::milliseconds(2000)});
  auto listed = players->players();
  ASSERT_FALSE(listed.ok());
  EXPECT_TRUE(listed.error().message.starts_with("cannot connect to the D-Bus session bus: "))
      << listed.error().message;
  EXPECT_EQ(listed.error().recovery_hint, "start a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS) and retry");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

// An autolaunch address would have GDBus run dbus-launch from PATH: it is
// refused and nothing runs.
TEST(MprisPlayers, AnAutolaunchAddressIsRefusedAndRunsNothing) {
  char folder_template[] = "/tmp/kiv-mpris-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  std::filesystem::path folder(folder_template);
  const std::filesystem::path launcher = folder / "dbus-launch";
  {
    std::ofstream script(launcher);
    script << "#!/bin/sh\ntouch " << (folder / "ran").string() << "\n";
  }
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
  for (const char* address : {"autolaunch:", "unix:path=/nonexistent/kiv;autolaunch:"}) {
    auto listed = make_mpris_players({address, std::chrono::milliseconds(2000)})->players();
    ASSERT_FALSE(listed.ok()) << address;
    EXPECT_EQ(listed.error().message, "cannot connect to the D-Bus session bus: the address " + std::string(address) +
                                          " asks to start a bus (autolaunch), which kiv does not do");
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
  std::filesystem::remove_all(folder);
}

// A private session bus with the test tree's fake player on it.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
  }

  void TearDown() override {
    for (pid_t pid : players_) stop(pid);
    if (daemon_ > 0) stop(daemon_);
  }

  static void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  void start_player(std::vector<std::string> args) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(KIV_FAKE_MPRIS_PLAYER)};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    players_.push_back(pid);
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    ASSERT_EQ(std::string(line), "ready\n");
  }

  std::unique_ptr<MediaPlayers> players() { return make_mpris_players({address_, std::chrono::milliseconds(2000)}); }

  pid_t daemon_ = -1;
  std::vector<pid_t> players_;
  std::string address_;
};

TEST_F(PrivateBus, ListsReadsAndDrivesPlayers) {
  start_player({"--suffix", "bbb", "--status", "Playing"});
  start_player({"--suffix", "aaa", "--never-answer"});
  auto media = players();
  auto listed = media->players();
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].bus_name, "org.mpris.MediaPlayer2.aaa");
  EXPECT_FALSE((*listed)[0].playback_status);
  ASSERT_TRUE((*listed)[0].status_error);
  EXPECT_EQ((*listed)[0].status_error->kind, ErrorKind::timed_out);
  EXPECT_EQ((*listed)[1].bus_name, "org.mpris.MediaPlayer2.bbb");
  EXPECT_EQ((*listed)[1].playback_status, "Playing");
  EXPECT_TRUE((*listed)[1].unique_name.starts_with(":"));

  auto state = media->state((*listed)[1].unique_name);
  ASSERT_TRUE(state.ok()) << state.error().message;
  EXPECT_EQ(state->player.at("PlaybackStatus"), MediaValue(std::string("Playing")));
  EXPECT_EQ(state->player.at("Position"), MediaValue(std::int64_t{12'500'000}));
  EXPECT_EQ(state->player.at("Rate"), MediaValue(1.0));
  EXPECT_EQ(state->player.count("Metadata"), 0u);
  EXPECT_EQ(state->metadata.at("xesam:title"), MediaValue(std::string("Song")));
  EXPECT_EQ(state->metadata.at("xesam:artist"), MediaValue(std::vector<std::string>{"Artist"}));
  EXPECT_EQ(state->metadata.at("mpris:length"), MediaValue(std::int64_t{180'000'000}));
  EXPECT_EQ(state->metadata.at("mpris:trackid"), MediaValue(std::string("/org/kiv/track/1")));
  EXPECT_EQ(state->desktop_entry, MediaValue(std::string("kiv-fake-player")));

  ASSERT_TRUE(media->send((*listed)[1].unique_name, MediaMethod::PlayPause).ok());
  EXPECT_EQ(media->state("org.mpris.MediaPlayer2.bbb")->player.at("PlaybackStatus"),
            MediaValue(std::string("Paused")));

  auto refused = media->send("org.mpris.MediaPlayer2.nobody", MediaMethod::Play);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::not_found);
}

// A listing reads each player's properties with its status: the state read
// that follows is that reading (one round trip fewer), used once; a later
// read, or one after a command, asks the player again.
TEST_F(PrivateBus, AStateReadAfterAListingIsTheListingsReading) {
  start_player({"--suffix", "bbb", "--status", "Playing"});
  auto media = players();
  auto other = players();
  auto listed = media->players();
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_EQ((*listed)[0].playback_status, "Playing");
  ASSERT_TRUE(other->send("org.mpris.MediaPlayer2.bbb", MediaMethod::Pause).ok());

  auto first = media->state((*listed)[0].unique_name);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->player.at("PlaybackStatus"), MediaValue(std::string("Playing")));
  EXPECT_EQ(first->desktop_entry, MediaValue(std::string("kiv-fake-player")));
  auto again = media->state("org.mpris.MediaPlayer2.bbb");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->player.at("PlaybackStatus"), MediaValue(std::string("Paused")));

  ASSERT_TRUE(media->players().ok());
  ASSERT_TRUE(media->send("org.mpris.MediaPlayer2.bbb", MediaMethod::Play).ok());
  EXPECT_EQ(media->state("org.mpris.MediaPlayer2.bbb")->player.at("PlaybackStatus"),
            MediaValue(std::string("Playing")));
}

// A call waiting on a player that never answers holds up no other call of
// the same service (one MCP server serves them all).
TEST_F(PrivateBus, APlayerThatNeverAnswersHoldsUpNoOtherCall) {
  start_player({"--suffix", "bbb", "--status", "Playing"});
  start_player({"--suffix", "aaa", "--never-answer"});
  auto media = make_mpris_players({address_, std::chrono::seconds(120)});
  ASSERT_TRUE(media->state("org.mpris.MediaPlayer2.bbb").ok());  // connected
  std::promise<void> calling;
  auto stuck = std::async(std::launch::async, [&] {
    calling.set_value();
    return media->state("org.mpris.MediaPlayer2.aaa").ok();
  });
  calling.get_future().wait();
  for (int k = 0; k < 5; ++k) {
    auto state = media->state("org.mpris.MediaPlayer2.bbb");
    ASSERT_TRUE(state.ok()) << state.error().message;
    ASSERT_TRUE(media->send("org.mpris.MediaPlayer2.bbb", MediaMethod::PlayPause).ok());
  }
  // Answered while the other call still waits for its player.
  EXPECT_EQ(stuck.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  stop(players_.back());  // the player goes: the waiting call ends
  players_.pop_back();
  EXPECT_FALSE(stuck.get());
}

}  // namespace
}  // namespace kiv::platform::linux_x11
