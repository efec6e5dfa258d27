#!/usr/bin/python3
"""A GTK 3 window showing a text file in a text view, wrapped, in a given
font, its caret hidden. It stays until it is ended.

    gtk_text_page.py TITLE "FAMILY SIZE" FILE
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Pango  # noqa: E402


def main(title, font, path):
    window = Gtk.Window(title=title)
    window.set_default_size(1100, 600)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    view.set_cursor_visible(False)
    view.set_left_margin(12)
    view.set_top_margin(8)
    view.override_font(Pango.FontDescription(font))
    with open(path, encoding="utf-8") as text:
        view.get_buffer().set_text(text.read())
    scrolled = Gtk.ScrolledWindow()
    scrolled.add(view)
    window.add(scrolled)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(*sys.argv[1:4])
