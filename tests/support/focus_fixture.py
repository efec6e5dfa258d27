#!/usr/bin/python3
"""A GTK3 application with two entries known only by their placeholders,
"Search" and "Email". It prints "focus <placeholder>" (flushed) each time an
entry gains the keyboard focus, and "text <placeholder> <text>" for each
entry when its window closes or on SIGUSR1. The first entry takes the focus
at start."""

import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    app = Gtk.Application(application_id="org.example.KivFocus")
    entries = []

    def report_texts(*_):
        for entry in entries:
            print(f"text {entry.get_placeholder_text()} {entry.get_text()}", flush=True)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="KIV Focus")
        window.set_default_size(360, 120)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        for placeholder in ("Search", "Email"):
            entry = Gtk.Entry()
            entry.set_placeholder_text(placeholder)
            entry.connect("focus-in-event",
                          lambda widget, _event: print(f"focus {widget.get_placeholder_text()}", flush=True) and False)
            box.pack_start(entry, False, False, 0)
            entries.append(entry)
        window.add(box)
        window.connect("delete-event", lambda *_: report_texts() or False)
        window.show_all()
        entries[0].grab_focus()

    app.connect("activate", activate)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: report_texts() or True)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
