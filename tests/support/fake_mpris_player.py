#!/usr/bin/python3
"""A media player for tests and the sample player of the private desktop
(--sample: "Morning Light", playing): owns org.mpris.MediaPlayer2.<suffix>
on the session bus (DBUS_SESSION_BUS_ADDRESS) and exports the MPRIS root and
player interfaces. Play, Pause, PlayPause, Next and Previous change its state
and signal PropertiesChanged (with --silent-commands they are never
answered). Prints "ready" once it owns its name."""

import argparse
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

OBJECT = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, OBJECT)
        self.options = options
        self.status = options.status
        self.track = 0
        self.unanswered = []

    def metadata(self):
        o = self.options
        title = o.titles[self.track]
        data = {"mpris:trackid": dbus.ObjectPath(f"/org/kiv/track/{self.track + 1}"),
                "xesam:title": dbus.String(title),
                "xesam:artist": dbus.Array(o.artist or ["Artist"], signature="s"),
                "xesam:album": dbus.String(o.album),
                "mpris:length": dbus.Int64(o.length)}
        return dbus.Dictionary(data, signature="sv")

    def player_properties(self):
        return dbus.Dictionary({
            "PlaybackStatus": dbus.String(self.status),
            "Metadata": self.metadata(),
            "Position": dbus.Int64(self.options.position),
            "Rate": dbus.Double(self.options.rate),
            "CanPlay": True, "CanPause": True, "CanGoNext": True, "CanGoPrevious": True,
            "CanControl": True, "CanSeek": False, "Volume": dbus.Double(1.0),
            "MinimumRate": dbus.Double(1.0), "MaximumRate": dbus.Double(1.0),
        }, signature="sv")

    def root_properties(self):
        props = {"Identity": "kiv fake player", "CanQuit": False, "CanRaise": False,
                 "HasTrackList": False, "SupportedUriSchemes": dbus.Array([], signature="s"),
                 "SupportedMimeTypes": dbus.Array([], signature="s")}
        if self.options.desktop_entry is not None:
            props["DesktopEntry"] = dbus.String(self.options.desktop_entry)
        return dbus.Dictionary(props, signature="sv")

    def all_of(self, interface):
        if interface == PLAYER:
            return self.player_properties()
        if interface == ROOT:
            return self.root_properties()
        raise dbus.exceptions.DBusException(f"no interface {interface}",
                                            name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.all_of(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(f"no property {name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.all_of(interface)

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(ROOT)
    def Raise(self):
        pass

    @dbus.service.method(ROOT)
    def Quit(self):
        pass

    def set_status(self, status):
        if self.options.ignore_commands:
            return
        self.status = status
        self.PropertiesChanged(PLAYER, {"PlaybackStatus": dbus.String(status)}, [])

    def step(self, by):
        if self.options.ignore_commands:
            return
        self.track = (self.track + by) % len(self.options.titles)
        self.PropertiesChanged(PLAYER, {"Metadata": self.metadata()}, [])

    def command(self, action, reply):
        if self.options.silent_commands:
            self.unanswered.append(reply)  # kept, never called
            return
        action()
        reply()

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def Play(self, reply, error):
        self.command(lambda: self.set_status("Playing"), reply)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def Pause(self, reply, error):
        self.command(lambda: self.set_status("Paused"), reply)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def PlayPause(self, reply, error):
        self.command(lambda: self.set_status("Paused" if self.status == "Playing" else "Playing"), reply)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def Stop(self, reply, error):
        self.command(lambda: self.set_status("Stopped"), reply)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def Next(self, reply, error):
        self.command(lambda: self.step(1), reply)

    @dbus.service.method(PLAYER, async_callbacks=("reply", "error"))
    def Previous(self, reply, error):
        self.command(lambda: self.step(-1), reply)

    @dbus.service.method(PLAYER, in_signature="x")
    def Seek(self, offset):
        pass

    @dbus.service.method(PLAYER, in_signature="ox")
    def SetPosition(self, track, position):
        pass

    @dbus.service.method(PLAYER, in_signature="s")
    def OpenUri(self, uri):
        pass


# The sample track; words given after --sample override its own.
SAMPLE = ["--suffix", "kivsample", "--status", "Playing", "--desktop-entry", "music-player",
          "--titles", "Morning Light", "--artist", "The Example Band", "--album", "First Steps",
          "--length", "214000000", "--position", "61000000"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", action="store_true", help="play the sample track")
    parser.add_argument("--suffix", default="kivfake")
    parser.add_argument("--desktop-entry", default="kiv-fake-player")
    parser.add_argument("--status", default="Paused", choices=["Playing", "Paused", "Stopped"])
    parser.add_argument("--titles", nargs="+", default=["Song", "Second Song", "Third Song"])
    parser.add_argument("--artist", action="append")
    parser.add_argument("--album", default="Album")
    parser.add_argument("--length", type=int, default=180_000_000)
    parser.add_argument("--position", type=int, default=12_500_000)
    parser.add_argument("--rate", type=float, default=1.0)
    parser.add_argument("--ignore-commands", action="store_true")
    parser.add_argument("--silent-commands", action="store_true",
                        help="serve the properties but never answer a transport command")
    parser.add_argument("--never-answer", action="store_true",
                        help="own the name but never serve a request")
    argv = sys.argv[1:]
    options = parser.parse_args(SAMPLE + argv if "--sample" in argv else argv)

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, options)
    name = dbus.service.BusName(ROOT + "." + options.suffix, bus, do_not_queue=True)
    print("ready", flush=True)
    if options.never_answer:
        while True:
            time.sleep(3600)
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del name, player


if __name__ == "__main__":
    sys.exit(main())
