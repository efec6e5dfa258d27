#!/usr/bin/python3
"""A GTK3 form of labelled entries: each label names its entry (the
accessibility relation "label for"); the entry "Disabled field" is
insensitive and "Hidden field" is not shown. The "Name" entry has no text of
its own, the others carry their label as placeholder. It prints
"focus <label>" (flushed) each time an entry gains the keyboard focus. The
"Search field" entry takes the focus at start."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

FIELDS = (("Search field", True, True), ("Name", True, True), ("Disabled field", False, True),
          ("Hidden field", True, False))


def main():
    app = Gtk.Application(application_id="org.example.KivForm")

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="KIV Form")
        grid = Gtk.Grid(column_spacing=8, row_spacing=6)
        entries = {}
        for row, (name, sensitive, shown) in enumerate(FIELDS):
            label = Gtk.Label(label=name)
            entry = Gtk.Entry()
            if name != "Name":
                entry.set_placeholder_text(name)
            label.set_mnemonic_widget(entry)
            entry.set_sensitive(sensitive)
            entry.connect("focus-in-event", lambda _widget, _event, n=name: print(f"focus {n}", flush=True) and False)
            for widget in (label, entry):
                widget.set_no_show_all(not shown)
            grid.attach(label, 0, row, 1, 1)
            grid.attach(entry, 1, row, 1, 1)
            entries[name] = entry
        window.add(grid)
        window.show_all()
        entries["Search field"].grab_focus()

    app.connect("activate", activate)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
