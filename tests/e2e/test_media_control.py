"""The mediaControl.* commands against fake MPRIS players on a private
session bus, checked with playerctl; without a bus; and what they never do:
start a bus, write under HOME or run another program."""

import os
import subprocess
import unittest

import programs
from desktop_witness import DesktopCommandTest
from media_bus import SessionBus

NOTHING = {"schema_version": "now-playing-v0", "present": False, "is_playing": False,
           "source_bundle_id": None, "title": None, "artist": None, "album": None,
           "duration_seconds": None, "elapsed_seconds": None, "playback_rate": None,
           "content_item_id": None, "supports_like": None, "is_liked": None}
SUMMARY = "Song \u2014 Artist (kiv-fake-player)"


class MediaTest(DesktopCommandTest):
    desktop_options = None

    def setUp(self):
        super().setUp()
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.bus = SessionBus()
        self.addCleanup(self.bus.stop)
        self.env = self.bus.env(self.env)
        self.kiv_home = self.tmp / "home" / "home"

    def tearDown(self):
        # Nothing is installed or cached for the user.
        self.assertEqual(os.listdir(self.kiv_home), [])

    def playerctl(self, *args):
        """The witness, with a home of its own so that kiv's stays its own."""
        env = dict(self.env, HOME=str(self.tmp / "witness-home"))
        result = subprocess.run(["playerctl", *args], env=env, capture_output=True, text=True, timeout=30)
        return result.stdout.strip()

    def rows(self, *args):
        return [line.strip() for line in self.kiv_human(*args) if line.strip()]


class NowPlayingTest(MediaTest):
    def test_a_paused_player_as_playerctl_sees_it(self):
        self.bus.player()
        self.assertEqual(self.rows("mediaControl.nowPlaying"), [
            "State: paused", "Title: Song", "Artist: Artist", "Album: Album", "Source: kiv-fake-player",
            "Elapsed: 12.500 s", "Duration: 180.000 s"])
        result = self.kiv_json("mediaControl.nowPlaying")["result"]
        self.assertEqual(result, dict(NOTHING, present=True, source_bundle_id="kiv-fake-player", title="Song",
                                      artist="Artist", album="Album", duration_seconds=180.0,
                                      elapsed_seconds=12.5, playback_rate=1.0,
                                      content_item_id="/org/kiv/track/1"))
        raw = self.kiv("mediaControl.nowPlaying", "--json").stdout.decode()
        for text in ('"elapsed_seconds": 12.5', '"duration_seconds": 180.0', '"playback_rate": 1.0'):
            self.assertIn(text, raw)
        self.assertEqual(self.playerctl("status"), "Paused")
        self.assertEqual(self.playerctl("metadata", "title"), result["title"])
        self.assertEqual(self.playerctl("metadata", "artist"), result["artist"])
        self.assertEqual(self.playerctl("metadata", "album"), result["album"])
        self.assertEqual(int(self.playerctl("metadata", "mpris:length")), result["duration_seconds"] * 1_000_000)
        self.assertEqual(float(self.playerctl("position")), result["elapsed_seconds"])

        self.playerctl("play")
        self.assertEqual(self.rows("mediaControl.nowPlaying")[0], "State: playing")
        self.assertTrue(self.kiv_json("mediaControl.nowPlaying")["result"]["is_playing"])

    def test_a_title_that_would_reorder_the_terminal_is_escaped(self):
        title = "Song \u202ekcart\u2066 x\u2069"
        self.bus.player("--titles", title)
        self.assertEqual(self.rows("mediaControl.nowPlaying")[1], "Title: Song \\u{202e}kcart\\u{2066} x\\u{2069}")
        self.assertEqual(self.kiv_json("mediaControl.nowPlaying")["result"]["title"], title)

    def test_nothing_on_the_bus(self):
        self.assertEqual(self.rows("mediaControl.nowPlaying"), ["State: nothing playing"])
        self.assertEqual(self.kiv_json("mediaControl.nowPlaying")["result"], NOTHING)
        self.assertEqual(self.rows("mediaControl.next"), [
            "Command: next", "Verified: no", "Before: nothing playing", "After: nothing playing"])

    def test_the_playing_player_is_chosen_and_only_it_is_paused(self):
        self.bus.player("--suffix", "aaa", "--desktop-entry", "first", "--titles", "First")
        self.bus.player("--suffix", "bbb", "--desktop-entry", "second", "--titles", "Second", "--status", "Playing")
        self.assertEqual(self.kiv_json("mediaControl.nowPlaying")["result"]["title"], "Second")
        self.assertEqual(self.rows("mediaControl.pause"), [
            "Command: pause", "Verified: yes", "Before: playing: Second \u2014 Artist (second)",
            "After: paused: Second \u2014 Artist (second)"])
        self.assertEqual(self.playerctl("-p", "bbb", "status"), "Paused")
        self.assertEqual(self.playerctl("-p", "aaa", "status"), "Paused")
        self.assertEqual(self.playerctl("-p", "aaa", "metadata", "title"), "First")

    def test_a_stopped_player_is_nothing_playing_until_play_starts_it(self):
        self.bus.player("--status", "Stopped")
        self.assertEqual(self.rows("mediaControl.nowPlaying"), ["State: nothing playing"])
        self.assertEqual(self.rows("mediaControl.play"), [
            "Command: play", "Verified: yes", "Before: nothing playing", "After: playing: " + SUMMARY])
        self.assertEqual(self.playerctl("status"), "Playing")

    def test_a_player_that_never_answers_is_skipped(self):
        self.bus.player("--suffix", "aaa", "--never-answer")
        self.bus.player("--suffix", "bbb", "--desktop-entry", "answers")
        result = self.kiv_json("mediaControl.nowPlaying")["result"]
        self.assertEqual((result["present"], result["source_bundle_id"]), (True, "answers"))


class TransportTest(MediaTest):
    def test_play_toggle_next_as_playerctl_sees_them(self):
        self.bus.player()
        self.assertEqual(self.rows("mediaControl.play"), [
            "Command: play", "Verified: yes", "Before: paused: " + SUMMARY, "After: playing: " + SUMMARY])
        self.assertEqual(self.playerctl("status"), "Playing")

        rows = self.rows("mediaControl.togglePlayPause")
        self.assertEqual(rows[:2], ["Command: toggle", "Verified: yes"])
        self.assertTrue(rows[2].startswith("Before: playing: "), rows)
        self.assertTrue(rows[3].startswith("After: paused: "), rows)
        self.assertEqual(self.playerctl("status"), "Paused")

        outcome = self.kiv_json("mediaControl.next")["result"]
        self.assertEqual(list(outcome), sorted(["command", "before", "after", "verified"]))
        self.assertEqual((outcome["command"], outcome["verified"]), ("next", True))
        self.assertEqual(outcome["after"]["title"], "Second Song")
        self.assertEqual(self.playerctl("metadata", "title"), "Second Song")
        self.assertEqual(self.rows("mediaControl.previous")[:2], ["Command: previous", "Verified: yes"])
        self.assertEqual(self.playerctl("metadata", "title"), "Song")

    def test_a_player_that_ignores_commands_is_not_verified(self):
        self.bus.player("--ignore-commands")
        self.assertEqual(self.rows("mediaControl.play"), [
            "Command: play", "Verified: no", "Before: paused: " + SUMMARY, "After: paused: " + SUMMARY])
        self.assertEqual(self.playerctl("status"), "Paused")

    def test_a_player_that_does_not_answer_the_command_is_named(self):
        self.bus.player("--silent-commands")
        document = self.kiv_json("mediaControl.pause", returncode=1)
        self.assertEqual(document["failure_details"]["code"], "command_failed")
        failure = document["failure"]
        self.assertTrue(failure.startswith("media command pause failed: player org.mpris.MediaPlayer2.kivfake did "
                                           "not answer MPRIS Pause ("), failure)
        self.assertTrue(failure.endswith("); recovery=retry when the player answers"), failure)
        self.assertEqual(self.playerctl("status"), "Paused")

    def test_refusals_and_dry_runs(self):
        self.bus.player()
        document = self.kiv_json("mediaControl.pause", "--target", "app:x", returncode=1)
        self.assert_failure(document, "mediaControl.pause", "mediaControl.pause forbids --target",
                            code="invalid_target")
        self.assertIsNone(self.kiv_json("mediaControl.play", "--dry-run")["result"])
        self.assertEqual(self.playerctl("status"), "Paused")


class WithoutBusTest(DesktopCommandTest):
    desktop_options = None

    def assert_no_bus(self, env):
        document = self.kiv_json("mediaControl.nowPlaying", returncode=1, env=env)
        self.assertEqual(document["failure_details"]["code"], "command_failed")
        self.assertTrue(document["failure"].startswith(
            "macos now-playing read failed: cannot connect to the D-Bus session bus: "), document["failure"])
        self.assertIn("; recovery=", document["failure"])

    def test_an_address_without_a_bus(self):
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + str(self.tmp / "nobus"))
        self.assert_no_bus(env)
        self.assertFalse((self.tmp / "nobus").exists())

    def test_no_address_and_no_bus_socket_starts_no_bus(self):
        env = dict(self.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.assert_no_bus(env)
        self.assertNotIn("bus", os.listdir(env["XDG_RUNTIME_DIR"]))
        self.assertEqual(os.listdir(env["HOME"]), [])


class NothingRunsTest(MediaTest):
    def execs(self, *args, env=None):
        programs.require("strace")
        log = self.tmp / "strace.log"
        cmd = ["strace", "-f", "-qq", "-o", str(log), "-e", "trace=execve", os.environ["KIV_BIN"],
               "invoke", *args, "--store-root", str(self.tmp / "store")]
        subprocess.run(cmd, env=env or self.env, cwd=self.work, capture_output=True, timeout=60)
        lines = [line for line in log.read_text().splitlines() if "execve(" in line]
        return lines

    def test_only_kiv_itself_is_executed(self):
        self.bus.player()
        no_bus = dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + str(self.tmp / "nobus"))
        for args, env in [(["mediaControl.nowPlaying"], None), (["mediaControl.play"], None),
                          (["mediaControl.nowPlaying"], no_bus)]:
            with self.subTest(args=args, bus=env is None):
                lines = self.execs(*args, env=env)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(os.environ["KIV_BIN"], lines[0])


if __name__ == "__main__":
    unittest.main()
