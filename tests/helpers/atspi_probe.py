#!/usr/bin/python3
"""Reads and works an application's windows through AT-SPI, as assistive
technology does, for the end-to-end tests.

    atspi_probe.py tree PID
        prints, as one JSON object, the accessible tree of the application
        whose process is PID: every node with its role, name, the text it
        shows (for text objects), the addresses it links to, the keyboard
        shortcut of its action (for menu items), its height in pixels (for
        scroll panes, viewports, their content and text) and children.
    atspi_probe.py act PID ROLE NAME
        performs the first action (GTK's "click") of the first object with
        that role and name, and prints "done".
    atspi_probe.py focus PID
        prints, as one JSON object, the object that has the keyboard focus
        (the innermost focused one, or the selected item of an open menu):
        its role, name and whether it is expanded or checked; null when
        nothing has the focus.

Each command waits up to ten seconds for the application and the object to
appear; it exits with 1 when they do not. The accessibility bus is the one
AT_SPI_BUS_ADDRESS names, so a test's probe never reads another test's
applications.
"""
import functools
import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

WAIT_SECONDS = 10
# Trees of windows are small; this keeps a broken one from running forever.
MAX_NODES = 20000


# libatspi lists the registry's applications once per process, when it first
# makes the desktop, and gives up on the registry after 800 ms by default; a
# list missed then stays empty however long the probe waits. So the probe
# asks the registry itself, with a generous timeout, until the application
# is listed, and only then lets libatspi make the desktop.
REGISTRY = "org.a11y.atspi.Registry"
REGISTRY_ROOT = "/org/a11y/atspi/accessible/root"
CALL_TIMEOUT_MS = 5000
Atspi.set_timeout(CALL_TIMEOUT_MS, 15000)


@functools.cache
def accessibility_bus():
    return Gio.DBusConnection.new_for_address_sync(
        os.environ["AT_SPI_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def registered(pid):
    """Whether the registry lists an application of process PID."""
    bus = accessibility_bus()
    try:
        children = bus.call_sync(REGISTRY, REGISTRY_ROOT, "org.a11y.atspi.Accessible", "GetChildren", None,
                                 GLib.VariantType("(a(so))"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS,
                                 None).unpack()[0]
    except GLib.Error:
        return False
    for name, _ in children:
        try:
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                  GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS,
                                  None).unpack()[0]
        except GLib.Error:
            continue
        if owner == pid:
            return True
    return False


def application(pid):
    if not registered(pid):
        return None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def interfaces(node):
    try:
        return node.get_interfaces()
    except GLib.Error:
        return []


def text_of(node):
    if "Text" not in interfaces(node):
        return None
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except GLib.Error:
        return None


def walk(node, visit, budget):
    if budget[0] <= 0 or node is None:
        return
    budget[0] -= 1
    visit(node)
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        walk(child, visit, budget)


def links_of(node):
    if "Hypertext" not in interfaces(node):
        return []
    uris = []
    try:
        for i in range(Atspi.Hypertext.get_n_links(node)):
            link = Atspi.Hypertext.get_link(node, i)
            for k in range(link.get_n_anchors()):
                uris.append(link.get_uri(k))
    except GLib.Error:
        pass
    return uris


def shortcut_of(node):
    """The accelerator of an object's action, as GTK writes it."""
    if "Action" not in interfaces(node):
        return ""
    try:
        if Atspi.Action.get_n_actions(node) == 0:
            return ""
        # "mnemonic;sequence;shortcut"
        return (Atspi.Action.get_key_binding(node, 0) or "").split(";")[-1]
    except GLib.Error:
        return ""


# The roles whose size the tests weigh: panes that scroll, and what they hold
# (a viewport's content too).
SIZED_ROLES = ("scroll pane", "viewport", "text")


def height_of(node):
    try:
        sized = node.get_role_name() in SIZED_ROLES
        if not sized:
            parent = node.get_parent()
            sized = parent is not None and parent.get_role_name() == "viewport"
        if not sized or "Component" not in interfaces(node):
            return None
        return Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW).height
    except GLib.Error:
        return None


def describe(node, budget):
    if budget[0] <= 0 or node is None:
        return None
    budget[0] -= 1
    try:
        entry = {"role": node.get_role_name(), "name": node.get_name() or ""}
    except GLib.Error:
        return None
    text = text_of(node)
    if text:
        entry["text"] = text
    links = links_of(node)
    if links:
        entry["links"] = links
    shortcut = shortcut_of(node)
    if shortcut:
        entry["shortcut"] = shortcut
    height = height_of(node)
    if height is not None:
        entry["height"] = height
    children = []
    try:
        count = node.get_child_count()
    except GLib.Error:
        count = 0
    for i in range(count):
        try:
            child = describe(node.get_child_at_index(i), budget)
        except GLib.Error:
            child = None
        if child is not None:
            children.append(child)
    if children:
        entry["children"] = children
    return entry


def until(find):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = find()
        if found is not None or time.monotonic() >= deadline:
            return found
        time.sleep(0.2)


def find_object(pid, role, name):
    app = application(pid)
    if app is None:
        return None
    found = []

    def visit(node):
        try:
            if not found and node.get_role_name() == role and (node.get_name() or "") == name:
                found.append(node)
        except GLib.Error:
            pass

    walk(app, visit, [MAX_NODES])
    return found[0] if found else None


def act(node):
    # GTK's buttons, toggles and menu items have one action, "click".
    if "Action" not in interfaces(node) or Atspi.Action.get_n_actions(node) == 0:
        return False
    return Atspi.Action.do_action(node, 0)


def focused(pid):
    app = application(pid)
    if app is None:
        return None
    found = []

    menu = []

    def visit(node):
        try:
            states = node.get_state_set()
            if states.contains(Atspi.StateType.FOCUSED):
                found.append(node)
            elif (node.get_role_name() == "menu item" and states.contains(Atspi.StateType.SELECTED)
                  and states.contains(Atspi.StateType.SHOWING)):
                menu.append(node)
        except GLib.Error:
            pass

    walk(app, visit, [MAX_NODES])
    # While a menu is open, its selected item has the keyboard, as screen
    # readers take it.
    found = menu or found
    if not found:
        return None
    node = found[-1]
    states = node.get_state_set()
    return {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "expanded": states.contains(Atspi.StateType.EXPANDED),
        "checked": states.contains(Atspi.StateType.CHECKED),
    }


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        pid = int(argv[2])
        app = until(lambda: application(pid))
        if app is None:
            print("no application with process %d" % pid, file=sys.stderr)
            return 1
        print(json.dumps(describe(app, [MAX_NODES])))
        return 0
    if len(argv) == 5 and argv[1] == "act":
        pid, role, name = int(argv[2]), argv[3], argv[4]
        node = until(lambda: find_object(pid, role, name))
        if node is None:
            print("no %s named %r" % (role, name), file=sys.stderr)
            return 1
        if not act(node):
            print("the %s named %r has no action" % (role, name), file=sys.stderr)
            return 1
        print("done")
        return 0
    if len(argv) == 3 and argv[1] == "focus":
        pid = int(argv[2])
        if until(lambda: application(pid)) is None:
            print("no application with process %d" % pid, file=sys.stderr)
            return 1
        print(json.dumps(focused(pid)))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
