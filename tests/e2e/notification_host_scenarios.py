"""What a user sees of the program on each kind of notification host, scenario by scenario: a
StatusNotifierWatcher on the bus, an area that comes after the program, xfce4-panel's status
tray, and an X11 tray and a watcher on one desktop. Each function takes a Session
(harness/session.py) and raises AssertionError at the first check that does not hold."""
import os
import subprocess
import sys
import time

from harness.poll import read_until, stays, wait_for
from scenario_helpers import (TITLE, check_ended, check_exported_menu, check_menu_states,
                              exported_menu, rows_without_servers)


def scenario_11_dbus_tray(session):
    import dbus  # the system's python3-dbus, as the desktop's hosts use it
    watcher_out = os.path.join(session.run_dir, "tray-watcher.out")
    with open(watcher_out, "wb") as out:
        session.processes.start("tray-watcher", [sys.executable, os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "fake_tray_watcher.py")],
            env=session.desktop.base_env(), stdout=out)
    read = lambda: open(watcher_out).read().split("\n")
    wait_for(lambda: "ready" in read(), 10.0, "the fake tray watcher")
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    line = wait_for(lambda: next((l for l in read() if l.startswith("registered")), None), 10.0,
                    "the icon to register with the watcher")
    _, name, path = line.split()
    session.note(f"the icon registered as {name} {path}")
    # icewm's tray is there too: an X11 icon made besides could still be docking.
    session.check(stays(lambda: program.tray_icon() is None, 0.8),
                  "no X11 icon was docked besides")
    bus = dbus.bus.BusConnection(session.desktop.bus_address)
    item = bus.get_object(name, path)
    props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
    tooltip = props.Get("org.kde.StatusNotifierItem", "ToolTip")
    session.check(str(tooltip[2]) == TITLE, f"its tooltip title is {TITLE!r} ({str(tooltip[2])!r})")
    session.note(f"item Title {str(props.Get('org.kde.StatusNotifierItem', 'Title'))!r}, "
                 f"Status {str(props.Get('org.kde.StatusNotifierItem', 'Status'))!r}")
    sni = dbus.Interface(item, "org.kde.StatusNotifierItem")
    sni.Activate(dbus.Int32(600), dbus.Int32(10))
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the host's activation to show it")
    session.shot("activated")
    session.check(True, "the host's activation showed the window")
    session.desktop.xdotool("mousemove", 700, 300)
    before = {w.id for w in program.popups()}
    sni.ContextMenu(dbus.Int32(700), dbus.Int32(300))
    popup = wait_for(lambda: [w for w in program.popups() if w.id not in before], 10.0,
                     "the menu after the host's context-menu request")[0]
    from harness.session import Menu
    menu = Menu(session, popup, session.desktop.x.pointer(), "context-menu", ("Open", "Exit"))
    check_menu_states(session, menu, open_enabled=False, where="on the host's request")
    session.close_menu(program, menu)
    # Hosts that draw the menu themselves read it from the exported menu object.
    menu_path = str(props.Get("org.kde.StatusNotifierItem", "Menu"))
    items = exported_menu(bus, name, menu_path)
    session.note(f"exported menu at {menu_path}: {items}")
    check_exported_menu(session, items, "the exported menu")
    session.check(not items[0][1], "in it, \"Open\" is disabled while the window is shown")


def _start_fake_watcher(session, name):
    out_path = os.path.join(session.run_dir, f"{name}.out")
    with open(out_path, "wb") as out:
        session.processes.start(name, [sys.executable, os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "fake_tray_watcher.py")],
            env=session.desktop.base_env(), stdout=out)
    return lambda: open(out_path).read().split("\n")


def _started_without_tray(session):
    """The program on a desktop with no notification area: its window shows, no icon docks."""
    program = session.start_program()
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the window shown without a tray")
    session.check(program.tray_icon() is None, "no icon docked while there is no tray")
    return program, window


def scenario_14_late_tray(session):
    """Started before the notification area: the window shows; when an X11 tray starts, and in
    a second run when a StatusNotifierWatcher registers on the bus, the icon appears within 2 s
    and the window stays shown."""
    session.write_server_list(rows_without_servers(session))
    program, window = _started_without_tray(session)
    tray = session.processes.start("trayer", ["trayer", "--edge", "top", "--align", "right",
                                              "--widthtype", "request", "--height", "24"],
                                   env=session.desktop.base_env())
    wait_for(lambda: session.desktop.x.selection_owner("_NET_SYSTEM_TRAY_S0"), 10.0,
             "the tray started late to take its selection")
    came = time.monotonic()
    icon = wait_for(program.tray_icon, 2.0, "the icon within 2 s of the X11 tray")
    session.note(f"the icon docked {time.monotonic() - came:.2f} s after the tray came")
    session.shot("late-x11-tray")
    session.check(program.is_shown_normal(window) and
                  stays(lambda: program.is_shown_normal(window), 0.8),
                  "the window stays shown when the tray comes")
    session.check(icon is not None, "the icon is in the tray that came late")
    session.processes.stop(program.proc)
    session.processes.stop(tray)
    wait_for(lambda: not session.desktop.x.selection_owner("_NET_SYSTEM_TRAY_S0"), 10.0,
             "the tray to go")

    program, window = _started_without_tray(session)
    read = _start_fake_watcher(session, "late-watcher")
    wait_for(lambda: "ready" in read(), 10.0, "the watcher started late")
    came = time.monotonic()
    line = wait_for(lambda: next((l for l in read() if l.startswith("registered")), None), 2.0,
                    "the icon to register within 2 s of the watcher")
    session.note(f"the icon registered {time.monotonic() - came:.2f} s after the watcher: {line}")
    session.check(program.is_shown_normal(window) and
                  stays(lambda: program.is_shown_normal(window), 0.8),
                  "the window stays shown when the watcher comes")
    session.check(program.tray_icon() is None, "no X11 icon was docked besides")


scenario_14_late_tray.without_tray = True


def _new_popups(session, before):
    """Viewable override-redirect windows straight under the root that were not there before,
    of any process: the panel's plugin opens menus of its own."""
    x = session.desktop.x
    found = []
    for child in x.root.query_tree().children:
        info = x.info(child.id)
        if (info and info.viewable and info.override_redirect and info.id not in before
                and info.width > 40 and info.height > 40):
            found.append(info)
    return found


def _colours(screenshot, rect):
    """How many distinct colours the screenshot has in rect (x, y, width, height)."""
    x, y, width, height = rect
    out = subprocess.run(["/usr/bin/convert", screenshot, "-crop", f"{width}x{height}+{x}+{y}",
                          "+repage", "-format", "%k", "info:"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    return int(out)


def scenario_15_sni_host(session):
    """A real StatusNotifierItem host, xfce4-panel's status tray, as the desktop's only
    notification area: the icon registers with the panel's watcher and is drawn in the panel,
    a click on it shows the window, and "Exit" in the menu the panel draws from the exported
    menu ends the program with status 0."""
    from harness.session import Menu
    from harness.xfce_panel import XfcePanel
    panel = XfcePanel(session.desktop, session.processes).start()
    session.check(panel.registered_items() == [], "the panel's watcher starts with no items")
    empty = panel.plugin_window()
    # The plugin may paint after its window is mapped: the count it keeps is the blank one.
    blanks = []
    read_until(lambda: blanks.append(_colours(session.shot("empty-panel"), empty.rect)) or blanks,
               lambda counts: len(counts) >= 2 and counts[-1] == counts[-2], 5.0, interval=0.2)
    blank = blanks[-1]
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    items = wait_for(panel.registered_items, 10.0, "the icon to register with the panel")
    session.check(len(items) == 1 and items[0].endswith("/StatusNotifierItem"),
                  f"one item is registered with the panel's watcher ({items})")
    owner = session.desktop.bus_unix_pid(items[0].split("/", 1)[0])
    session.check(owner == program.pid, f"the registered item is the program's (pid {owner})")
    # The plugin holds the X11 tray's selection too: an X11 icon could still be docking.
    session.check(stays(lambda: program.tray_icon() is None, 0.8),
                  "no X11 icon was docked besides")

    # The panel draws the item's icon pixmap in its plugin: a clock face where it was blank.
    def drawn():
        button = panel.plugin_window()
        return button if _colours(session.shot("registered"), button.rect) > blank + 8 else None
    button = wait_for(drawn, 5.0, "the icon drawn in the panel", interval=0.1)
    session.check(True, f"the icon is drawn in the panel at {button.rect} "
                        f"({_colours(session.shots[-1], button.rect)} colours, {blank} before)")

    hidden = program.main_window()
    session.check(hidden is None or program.stays_hidden(hidden, 0.5),
                  "the window is not shown at start, with the icon in the panel")

    centre = (button.width // 2, button.height // 2)
    session.desktop.xdotool("mousemove", "--window", button.id, *centre, "click", 1)
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the panel's click to show it")
    session.shot("activated")
    session.check(True, "a click on the icon in the panel showed the window")

    before = {child.id for child in session.desktop.x.root.query_tree().children}
    session.desktop.xdotool("mousemove", "--window", button.id, *centre, "click", 3)
    popup = wait_for(lambda: _new_popups(session, before), 10.0, "the panel's menu")[0]
    menu = Menu(session, popup, session.desktop.x.pointer(), "panel-menu", ("Open", "Exit"))
    # The panel's GTK menu writes in dark grey, not black (Qt's reaches 0.9): only the
    # difference between the two items is checked.
    open_ink, exit_ink = menu.ink("Open"), menu.ink("Exit")
    menu.word("Synchronize")
    session.note(f"the panel menu reads {[w.text for w in menu.words]}; "
                 f"ink of Open {open_ink:.2f}, of Exit {exit_ink:.2f}")
    session.check(exit_ink > 0.6 and open_ink < exit_ink - 0.25,
                  "in the panel menu \"Open\" is greyed while the window is shown, "
                  "\"Exit\" is not")
    menu.choose("Exit")
    check_ended(session, program, "Exit in the panel menu")
    wait_for(lambda: panel.registered_items() == [], 5.0, "the item to leave the watcher")
    session.check(True, "the item has left the panel's watcher")
    lingering = panel.stop()
    session.check(not lingering, f"the panel's plugin ended with the panel ({lingering})")


# The panel's plugin also takes the X11 notification area's selection, which the window
# manager's own tray would hold: the window manager runs without one.
scenario_15_sni_host.without_tray = True


# --- both kinds of notification area -------------------------------------------------------------

SNI = "org.kde.StatusNotifierItem"


class BothAreas:
    """An X11 tray (trayer) and a StatusNotifierWatcher with its host (the fake watcher) on one
    desktop, each started and stopped on its own, as a desktop shell brings and takes them."""

    def __init__(self, session):
        self.session = session
        self.tray = None
        self.watcher = None
        self.read = None
        self.watchers = 0

    def start_tray(self):
        self.tray = self.session.processes.start(
            "trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "24"], env=self.session.desktop.base_env())

    def wait_tray(self):
        wait_for(lambda: self.session.desktop.x.selection_owner("_NET_SYSTEM_TRAY_S0"), 10.0,
                 "the X11 tray to take its selection")

    def start_watcher(self, host_after=0):
        self.watchers += 1
        out_path = os.path.join(self.session.run_dir, f"both-watcher-{self.watchers}.out")
        with open(out_path, "wb") as out:
            self.watcher = self.session.processes.start(
                "both-watcher", [sys.executable, os.path.join(
                    os.path.dirname(os.path.abspath(__file__)), "fake_tray_watcher.py"),
                    "--host-after", str(host_after)],
                env=self.session.desktop.base_env(), stdout=out)
        self.read = lambda: open(out_path).read().split("\n")

    def wait_watcher(self):
        wait_for(lambda: "ready" in self.read(), 10.0, "the watcher to own its name")

    def stop_watcher(self):
        self.session.processes.stop(self.watcher)
        wait_for(lambda: not self.session.desktop.bus_has_owner("org.kde.StatusNotifierWatcher"),
                 10.0, "the watcher to leave the bus")
        self.watcher = None

    def stop_tray(self):
        self.session.processes.stop(self.tray)
        wait_for(lambda: not self.session.desktop.x.selection_owner("_NET_SYSTEM_TRAY_S0"), 10.0,
                 "the X11 tray to go")
        self.tray = None

    def stop(self):
        if self.watcher is not None:
            self.stop_watcher()
        if self.tray is not None:
            self.stop_tray()

    def host_answers(self):
        """The watcher's answers, in order, to whether its host has registered."""
        return [line.split()[3] == "True" for line in self.read() if line.startswith("host asked")]

    def item(self, program, timeout=10.0):
        """The program's item, once it has registered with the current watcher."""
        line = wait_for(lambda: next((l for l in self.read() if l.startswith("registered")),
                                     None), timeout, "the icon to register with the watcher")
        _, name, path = line.split()
        owner = self.session.desktop.bus_unix_pid(name)
        self.session.check(owner == program.pid,
                           f"the item {name}{path} is the program's (pid {owner})")
        return name, path


# How the two kinds come: the X11 tray first (GNOME's extension takes its selection as it
# registers its watcher), the watcher first, or both at once.
def _tray_then_watcher(areas):
    areas.start_tray()
    areas.wait_tray()
    areas.start_watcher()
    areas.wait_watcher()


def _watcher_then_tray(areas):
    areas.start_watcher()
    areas.wait_watcher()
    areas.start_tray()
    areas.wait_tray()


def _together(areas):
    areas.start_tray()
    areas.start_watcher()
    areas.wait_tray()
    areas.wait_watcher()


START_ORDERS = [("tray-then-watcher", _tray_then_watcher),
                ("watcher-then-tray", _watcher_then_tray),
                ("together", _together)]


def _hide(session, program):
    window = program.main_window()
    if window is not None and not program.is_hidden(window):
        session.desktop.xdotool("windowminimize", window.id)
        wait_for(lambda: program.stays_hidden(window, 0.3), 10.0, "the window to hide")


def _check_item_works(session, program, name, path, where):
    """What a host gets from the item: its exported menu and an activation that shows the
    window; no X11 icon besides."""
    import dbus
    bus = dbus.bus.BusConnection(session.desktop.bus_address)
    props = dbus.Interface(bus.get_object(name, path), dbus.PROPERTIES_IFACE)
    menu_path = str(props.Get(SNI, "Menu"))
    session.check(menu_path not in ("", "/", "/NO_DBUSMENU"),
                  f"{where}: the item's Menu is an exported menu ({menu_path})")
    check_exported_menu(session, exported_menu(bus, name, menu_path), f"{where}: its menu")
    session.check(stays(lambda: program.tray_icon() is None, 0.5),
                  f"{where}: no X11 icon was docked besides")
    _hide(session, program)
    dbus.Interface(bus.get_object(name, path), SNI).Activate(dbus.Int32(600), dbus.Int32(10))
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, f"{where}: Activate to show it")
    session.check(True, f"{where}: Activate on the item showed the window")
    bus.close()


RUNS_PER_ORDER = 4


def scenario_16_both_areas(session):
    """An X11 tray and a StatusNotifierItem host on one desktop, in every start order: the
    program started before both (a login) makes a D-Bus item that exports its menu and answers
    Activate, RUNS_PER_ORDER times per order; started after the watcher, the same. With the
    host gone and the X11 tray left, the item stays, and when a host comes back it registers
    again with its menu. A host that registers after the program saw the X11 tray alone, but
    before Qt made the icon, gets the same item."""
    session.write_server_list(rows_without_servers(session))
    runs = 0
    for order, bring in START_ORDERS:
        for run in range(1, RUNS_PER_ORDER + 1):
            where = f"{order} {run}"
            program, _ = _started_without_tray(session)
            areas = BothAreas(session)
            bring(areas)
            name, path = areas.item(program)
            _check_item_works(session, program, name, path, where)
            session.check(session.processes.stop(program.proc) == 0,
                          f"{where}: the program ended with status 0")
            areas.stop()
            runs += 1
    session.note(f"{runs} starts before both areas came: the item, its menu and Activate "
                 "worked in every one")

    areas = BothAreas(session)
    areas.start_watcher()
    areas.wait_watcher()
    program = session.start_program()
    name, path = areas.item(program)
    areas.start_tray()
    areas.wait_tray()
    _check_item_works(session, program, name, path, "started after the watcher")

    areas.stop_watcher()
    session.check(stays(lambda: not program.ended() and program.tray_icon() is None, 0.8),
                  "the host gone, the X11 tray left: the program runs on with its item")
    session.shot("host-gone")
    areas.start_watcher()
    areas.wait_watcher()
    name, path = areas.item(program)
    _check_item_works(session, program, name, path, "the host back")
    session.check(session.processes.stop(program.proc) == 0, "the program ended with status 0")
    areas.stop()

    # The host registers while the program starts, with the X11 tray already there: the program
    # asks twice (the window's first showing, the icon's adding), then Qt, as it makes the icon.
    for host_after, where in HOST_AFTER:
        areas = BothAreas(session)
        areas.start_tray()
        areas.wait_tray()
        areas.start_watcher(host_after=host_after)
        areas.wait_watcher()
        program = session.start_program()
        name, path = areas.item(program)
        session.note(f"{where}: the watcher answered {areas.host_answers()}")
        _check_item_works(session, program, name, path, where)
        session.check(session.processes.stop(program.proc) == 0,
                      f"{where}: the program ended with status 0")
        areas.stop()


HOST_AFTER = [(1, "the host seen as the icon is added"),
              (2, "the host seen by Qt alone, after the program saw the X11 tray alone")]


# The desktop's notification areas are the test's own: the window manager runs without a tray.
scenario_16_both_areas.without_tray = True


SCENARIOS = {
    11: ("dbus-tray", scenario_11_dbus_tray),
    14: ("late-tray", scenario_14_late_tray),
    15: ("sni-host", scenario_15_sni_host),
    16: ("both-areas", scenario_16_both_areas),
}
