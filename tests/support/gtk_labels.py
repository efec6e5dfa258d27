#!/usr/bin/python3
"""A GTK 3 window of labels in given colours, the witness of where its texts
are: once the window is mapped and drawn it writes the labels' boxes on the screen
(root coordinates, as GTK allocated them) as JSON to the --report file
(written whole, then renamed into place), and stays until it is ended.

    gtk_labels.py --title T --fg '#cccccc' --bg '#2b2b2b' --points 12 \
        [--family F] [--bar COLOUR] [--geometry +X+Y] [--report FILE] LABEL...

With --bar each label stands on a bar of that colour as wide as the
window, 2 px of it above and below its text (an editor's warning bar).
"""

import argparse
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    parser.add_argument("--fg", default="#cccccc")
    parser.add_argument("--bg", default="#2b2b2b")
    parser.add_argument("--points", type=int, default=12)
    parser.add_argument("--family", default="DejaVu Sans")
    parser.add_argument("--bar")
    parser.add_argument("--geometry", default="+100+100")
    parser.add_argument("--width", type=int, default=360)
    parser.add_argument("--report")
    parser.add_argument("labels", nargs="+")
    options = parser.parse_args(argv)

    css = Gtk.CssProvider()
    css.load_from_data((
        f"window, box {{ background-color: {options.bg}; }}\n"
        f"label {{ color: {options.fg}; font-family: '{options.family}'; font-size: {options.points}pt; }}\n"
        + (f"label {{ background-color: {options.bar}; padding: 2px 6px; }}\n" if options.bar else "")
    ).encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window = Gtk.Window(title=options.title)
    window.set_default_size(options.width, -1)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=14)
    box.set_border_width(24)
    labels = []
    for text in options.labels:
        label = Gtk.Label(label=text)
        label.set_xalign(0)
        box.pack_start(label, False, False, 0)
        labels.append(label)
    window.add(box)
    window.parse_geometry(options.geometry)
    window.connect("destroy", Gtk.main_quit)

    def report():
        boxes = []
        for label in labels:
            layout_x, layout_y = label.get_layout_offsets()
            _, logical = label.get_layout().get_pixel_extents()
            _, origin_x, origin_y = label.get_window().get_origin()
            left = origin_x + layout_x + logical.x
            top = origin_y + layout_y + logical.y
            boxes.append({"text": label.get_text(), "x": left, "y": top,
                          "width": logical.width, "height": logical.height})
        if options.report:
            with open(options.report + ".tmp", "w") as out:
                json.dump({"labels": boxes}, out)
            os.rename(options.report + ".tmp", options.report)
        return False

    def mapped(*_):
        window.disconnect(handler)
        # Reported once the window is placed and its first frame drawn.
        GLib.timeout_add(300, report)
        return False

    handler = window.connect_after("map-event", mapped)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
