#!/usr/bin/python3
"""A GTK 3 window whose menu bar holds one menu of items with their
accelerators (Ctrl+X and so on); F10 pressed in the window opens it, as a
user would.

    gtk_menu.py --title T [--geometry +X+Y] MENU ITEM=ACCELERATOR...
"""

import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    parser.add_argument("--geometry", default="+100+100")
    parser.add_argument("menu")
    parser.add_argument("items", nargs="+", help="LABEL=ACCELERATOR, such as Cut=<Control>x")
    options = parser.parse_args(argv)

    window = Gtk.Window(title=options.title)
    window.set_default_size(420, 260)
    accelerators = Gtk.AccelGroup()
    window.add_accel_group(accelerators)
    bar = Gtk.MenuBar()
    top = Gtk.MenuItem(label=options.menu)
    menu = Gtk.Menu()
    menu.set_accel_group(accelerators)
    for item in options.items:
        label, _, accelerator = item.partition("=")
        entry = Gtk.MenuItem(label=label)
        key, modifiers = Gtk.accelerator_parse(accelerator)
        entry.add_accelerator("activate", accelerators, key, modifiers, Gtk.AccelFlags.VISIBLE)
        menu.append(entry)
    top.set_submenu(menu)
    bar.append(top)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(bar, False, False, 0)
    window.add(box)
    box.show_all()
    window.parse_geometry(options.geometry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
