#!/usr/bin/python3
"""A GTK 3 window of one text entry in the theme's own colours, focused,
its whole text selected as select-all leaves it (the selection's colours
drawn in a box as high as the text; an entry without the focus draws no
selection), the witness of where its text is: once the window is mapped and
drawn it writes the text's box on the screen (root coordinates, as GTK laid
it out) as JSON to the --report file (written whole, then renamed into
place), and stays until it is ended.

    gtk_entry.py --title T [--dark] [--geometry +X+Y] [--report FILE] TEXT
"""

import argparse
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--geometry", default="+100+100")
    parser.add_argument("--width", type=int, default=420)
    parser.add_argument("--report")
    parser.add_argument("text")
    options = parser.parse_args(argv)

    Gtk.Settings.get_default().set_property("gtk-application-prefer-dark-theme", options.dark)
    window = Gtk.Window(title=options.title)
    window.set_default_size(options.width, -1)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.set_border_width(24)
    entry = Gtk.Entry()
    entry.set_text(options.text)
    box.pack_start(entry, False, False, 0)
    window.add(box)
    window.show_all()
    window.parse_geometry(options.geometry)
    window.connect("destroy", Gtk.main_quit)

    def report():
        layout_x, layout_y = entry.get_layout_offsets()
        _, logical = entry.get_layout().get_pixel_extents()
        # the layout's offsets are the entry's own; the window's origin is
        # the toplevel's
        x, y = entry.translate_coordinates(window, layout_x + logical.x, layout_y + logical.y)
        _, origin_x, origin_y = window.get_window().get_origin()
        text = {"text": entry.get_text(), "x": origin_x + x, "y": origin_y + y, "width": logical.width,
                "height": logical.height}
        if options.report:
            with open(options.report + ".tmp", "w") as out:
                json.dump({"entry": text}, out)
            os.rename(options.report + ".tmp", options.report)
        return False

    def mapped(*_):
        window.disconnect(handler)
        entry.grab_focus()
        entry.select_region(0, -1)
        # Reported once the window is placed and its selections drawn.
        GLib.timeout_add(300, report)
        return False

    handler = window.connect_after("map-event", mapped)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
