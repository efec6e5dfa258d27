#!/usr/bin/python3
"""A GTK 3 window of widgets in given states, described by a JSON file: entries
(text selected, focused, disabled, a placeholder), lists of rows (an icon
beside a label, bold unread rows, a selected row), cells of a list with a
selected row, check boxes, labels beside icons, coloured labels and buttons,
in a theme (light, dark or high-contrast), a font family and size; the caret
does not blink. It stays until it is ended.

    gtk_widgets.py SPEC.json

SPEC: {"title": T, "theme": "light"|"dark"|"contrast", "family": F,
       "points": N, "geometry": "+X+Y", "widgets": [WIDGET, ...]}
WIDGET, by "kind":
  entry   {"text", "selected", "focus", "disabled", "placeholder"}
  check   {"label", "active", "disabled"}
  icon    {"icon", "label"}                 an icon beside a label
  list    {"rows": [{"text", "icon", "bold"}], "selected": index or null}
  cells   {"columns": [...], "rows": [[...]], "selected": index or null}
  label   {"text", "colour", "bold"}
  buttons {"labels": [...]}
  tabs    {"labels": [...], "colour", "bold"}  a notebook's tabs, the first
                                            one open
  calendar {"year", "month" (1-12), "day"}  a month's days under their names
  tree    {"nodes": [{"text", "children": [...]}], "lines"}  a tree view,
                                            expanded, its lines drawn or not
  radios  {"labels": [...], "note"}         radio buttons, the first chosen,
                                            and a dim note below them
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

THEMES = {"light": ("Adwaita", False), "dark": ("Adwaita", True), "contrast": ("HighContrast", False)}


def icon_image(name):
    return Gtk.Image.new_from_icon_name(name, Gtk.IconSize.MENU)


def entry(layout, focus):
    widget = Gtk.Entry()
    widget.set_width_chars(max(24, len(layout.get("text", "")) + 4))
    if layout.get("placeholder"):
        widget.set_placeholder_text(layout["placeholder"])
    widget.set_text(layout.get("text", ""))
    widget.set_sensitive(not layout.get("disabled", False))
    if layout.get("focus") or layout.get("selected"):
        focus.append((widget, layout.get("selected", False)))
    return widget


def check(layout):
    widget = Gtk.CheckButton(label=layout["label"])
    widget.set_active(layout.get("active", False))
    widget.set_sensitive(not layout.get("disabled", False))
    return widget


def icon_label(layout):
    box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
    box.pack_start(icon_image(layout["icon"]), False, False, 0)
    label = Gtk.Label(label=layout["label"])
    label.set_xalign(0)
    box.pack_start(label, False, False, 0)
    return box


def row_list(layout):
    widget = Gtk.ListBox()
    for row in layout["rows"]:
        box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        box.set_border_width(4)
        if row.get("icon"):
            box.pack_start(icon_image(row["icon"]), False, False, 0)
        label = Gtk.Label()
        text = GLib.markup_escape_text(row["text"])
        label.set_markup(f"<b>{text}</b>" if row.get("bold") else text)
        label.set_xalign(0)
        box.pack_start(label, True, True, 0)
        widget.add(box)
    if layout.get("selected") is not None:
        widget.select_row(widget.get_row_at_index(layout["selected"]))
    return widget


def cells(layout):
    columns = layout["columns"]
    store = Gtk.ListStore(*([str] * len(columns)))
    for row in layout["rows"]:
        store.append(row + [""] * (len(columns) - len(row)))
    view = Gtk.TreeView(model=store)
    for i, name in enumerate(columns):
        column = Gtk.TreeViewColumn(name, Gtk.CellRendererText(), text=i)
        column.set_min_width(110)
        view.append_column(column)
    if layout.get("selected") is not None:
        view.get_selection().select_path(Gtk.TreePath(layout["selected"]))
    else:
        view.get_selection().set_mode(Gtk.SelectionMode.NONE)
    view.set_can_focus(False)
    return view


def label(layout):
    widget = Gtk.Label()
    text = GLib.markup_escape_text(layout["text"])
    if layout.get("bold"):
        text = f"<b>{text}</b>"
    if layout.get("colour"):
        text = f"<span foreground='{layout['colour']}'>{text}</span>"
    widget.set_markup(text)
    widget.set_xalign(0)
    return widget


def buttons(layout):
    box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=8)
    for text in layout["labels"]:
        button = Gtk.Button(label=text)
        button.set_can_focus(False)
        box.pack_start(button, False, False, 0)
    return box


def tabs(layout):
    widget = Gtk.Notebook()
    for text in layout["labels"]:
        markup = GLib.markup_escape_text(text)
        if layout.get("bold"):
            markup = f"<b>{markup}</b>"
        if layout.get("colour"):
            markup = f"<span foreground='{layout['colour']}'>{markup}</span>"
        tab = Gtk.Label()
        tab.set_markup(markup)
        page = Gtk.Box()
        page.set_size_request(-1, 8)
        widget.append_page(page, tab)
    widget.set_can_focus(False)
    return widget


def month_calendar(layout):
    widget = Gtk.Calendar()
    widget.select_month(layout["month"] - 1, layout["year"])
    widget.select_day(layout["day"])
    widget.set_can_focus(False)
    return widget


def tree(layout):
    store = Gtk.TreeStore(str)
    for node in layout["nodes"]:
        parent = store.append(None, [node["text"]])
        for child in node.get("children", []):
            store.append(parent, [child])
    view = Gtk.TreeView(model=store)
    view.append_column(Gtk.TreeViewColumn("", Gtk.CellRendererText(), text=0))
    view.set_headers_visible(False)
    view.set_enable_tree_lines(layout.get("lines", False))
    view.expand_all()
    view.get_selection().set_mode(Gtk.SelectionMode.NONE)
    view.set_can_focus(False)
    return view


def radios(layout):
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    first = None
    for text in layout["labels"]:
        button = Gtk.RadioButton.new_with_label_from_widget(first, text)
        button.set_can_focus(False)
        first = first or button
        box.pack_start(button, False, False, 0)
    if layout.get("note"):
        note = Gtk.Label(label=layout["note"])
        note.get_style_context().add_class("dim-label")
        note.set_xalign(0)
        box.pack_start(note, False, False, 0)
    return box


def widget_of(layout, focus):
    kind = layout["kind"]
    if kind == "entry":
        return entry(layout, focus)
    if kind == "check":
        return check(layout)
    if kind == "icon":
        return icon_label(layout)
    if kind == "list":
        return row_list(layout)
    if kind == "cells":
        return cells(layout)
    if kind == "label":
        return label(layout)
    if kind == "buttons":
        return buttons(layout)
    if kind == "tabs":
        return tabs(layout)
    if kind == "calendar":
        return month_calendar(layout)
    if kind == "tree":
        return tree(layout)
    if kind == "radios":
        return radios(layout)
    raise ValueError(kind)


def main(argv):
    with open(argv[0], encoding="utf-8") as f:
        layout = json.load(f)
    theme, dark = THEMES[layout.get("theme", "light")]
    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-theme-name", theme)
    settings.set_property("gtk-application-prefer-dark-theme", dark)
    settings.set_property("gtk-font-name", f"{layout.get('family', 'DejaVu Sans')} {layout.get('points', 10)}")
    settings.set_property("gtk-cursor-blink", False)
    settings.set_property("gtk-entry-select-on-focus", False)

    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=10)
    box.set_border_width(16)
    focus = []
    for item in layout["widgets"]:
        row = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
        row.pack_start(widget_of(item, focus), False, False, 0)
        box.pack_start(row, False, False, 0)
    window = Gtk.Window(title=layout["title"])
    window.add(box)
    window.parse_geometry(layout.get("geometry", "+100+100"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    if focus:
        widget, selected = focus[0]
        widget.grab_focus()
        if selected:
            widget.select_region(0, -1)
        else:
            widget.set_position(-1)
    else:
        window.set_focus(None)
    Gdk.notify_startup_complete()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
