#!/usr/bin/python3
"""A GTK 3 window with a list of rows in columns (a tree view with its
headers), as a file manager or a system monitor shows numbers and units,
in GTK's own theme (light, or dark with --dark), optionally with a label
above it and buttons below it; it stays until it is ended.

    gtk_table.py --title T [--dark] [--points N] [--geometry +X+Y]
        [--note TEXT] [--button LABEL]... COLUMN,COLUMN,... CELL|CELL|... ...
"""

import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--points", type=int, default=10)
    parser.add_argument("--geometry", default="+100+100")
    parser.add_argument("--note")
    parser.add_argument("--button", action="append", default=[])
    parser.add_argument("columns")
    parser.add_argument("rows", nargs="*")
    options = parser.parse_args(argv)

    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-application-prefer-dark-theme", options.dark)
    settings.set_property("gtk-font-name", f"DejaVu Sans {options.points}")
    columns = options.columns.split(",")
    store = Gtk.ListStore(*([str] * len(columns)))
    for row in options.rows:
        cells = row.split("|")
        store.append(cells + [""] * (len(columns) - len(cells)))
    view = Gtk.TreeView(model=store)
    for i, name in enumerate(columns):
        cell = Gtk.CellRendererText()
        # numbers stand right in their column, as a monitor shows them
        if i > 0:
            cell.set_property("xalign", 1.0)
        column = Gtk.TreeViewColumn(name, cell, text=i)
        column.set_min_width(90)
        view.append_column(column)
    view.get_selection().set_mode(Gtk.SelectionMode.NONE)

    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    box.set_border_width(16)
    if options.note:
        note = Gtk.Label(label=options.note)
        note.set_xalign(0)
        box.pack_start(note, False, False, 0)
    box.pack_start(view, True, True, 0)
    if options.button:
        buttons = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=8)
        for label in options.button:
            buttons.pack_end(Gtk.Button(label=label), False, False, 0)
        box.pack_start(buttons, False, False, 0)
    window = Gtk.Window(title=options.title)
    window.add(box)
    window.parse_geometry(options.geometry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gdk.notify_startup_complete()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
