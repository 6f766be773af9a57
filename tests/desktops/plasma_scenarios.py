"""What a user of KDE Plasma sees of the program's icon, scenario by scenario: the real shell,
panel and watcher (plasma_desktop.py), the program as built on the same display and bus. Each
function takes a PlasmaRun (run_plasma.py) and raises AssertionError at the first check that
does not hold."""
import os
import signal

import dbus

from harness.poll import read_until, stays, wait_for
from harness.program import GUARD_LIBRARY_NAME, Program
from harness.session import Menu
from plasma_desktop import (Adopted, autostart_entry, centre, expose_host, processes_in,
                            tray_icon_box)
from notification_host_scenarios import _hide, _new_popups
from scenario_helpers import (SUCCESS_PREFIX, ClockLogWatch, _clock_set_after_run,
                              _panel1_starting, check_ended, check_exported_menu, exported_menu,
                              program_wait, rows_without_servers)

SNI = "org.kde.StatusNotifierItem"


# --- the item, as the watcher and the panel have it -------------------------------------------

class Item:
    """The program's StatusNotifierItem: its bus name and path as registered with the watcher."""

    def __init__(self, run, name, path):
        self.run, self.name, self.path = run, name, path
        self.bus = dbus.bus.BusConnection(run.desktop.bus_address)

    def prop(self, key):
        props = dbus.Interface(self.bus.get_object(self.name, self.path), dbus.PROPERTIES_IFACE)
        return props.Get(SNI, key)

    def menu(self):
        """The exported menu as a host reads it: (label, enabled, type) per item."""
        menu_path = str(self.prop("Menu"))
        self.run.check(menu_path not in ("", "/", "/NO_DBUSMENU"),
                       f"the item's Menu is an exported menu ({menu_path})")
        return exported_menu(self.bus, self.name, menu_path)

    def close(self):
        self.bus.close()


def registered_item(run, program, timeout=15.0):
    """The program's item once the watcher lists it: registered by the program's unique bus
    name, and the only item there."""
    items = wait_for(run.shell.registered_items, timeout, "the icon to register with kded5")
    run.check(len(items) == 1, f"one item is registered with the watcher ({items})")
    name, path = items[0].split("/", 1)
    run.check(name.startswith(":"), f"it is registered by its unique bus name ({name})")
    owner = run.desktop.bus_unix_pid(name)
    run.check(owner == program.pid, f"the item {items[0]} is the program's (pid {owner})")
    return Item(run, name, "/" + path)


def icon_in_panel(run, label):
    """Where the panel draws the program's icon, once it does."""
    box = wait_for(lambda: _icon_now(run, label), 15.0,
                   "the program's icon drawn in the panel's system tray", interval=0.2)
    run.note(f"the icon is drawn in the panel at {box}")
    return box


def _icon_now(run, label):
    """The icon in the panel as it is now; None when there is no panel or no icon in it."""
    panel = run.shell.panel()
    return tray_icon_box(run.shot(label), panel) if panel else None


def click_icon(run, box, button):
    run.desktop.xdotool("mousemove", *centre(box), "click", button)


def show_by_click(run, program, box):
    """A single left click on the icon in the panel, Plasma's activation, shows the window."""
    click_icon(run, box, 1)
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the panel's click to show it")
    return window


def panel_menu(run, box, label):
    """Right-clicks the icon; returns the menu plasmashell draws from the exported menu."""
    x = run.desktop.x
    # plasmashell maps the same menu window again on the next right click.
    before = {child.id for child in x.root.query_tree().children if _viewable(run, child.id)}
    click_icon(run, box, 3)
    popup = wait_for(lambda: _new_popups(run, before), 10.0, "the panel's menu")[0]
    return Menu(run, popup, x.pointer(), label, ("Open", "Synchronize", "Exit"))


def check_panel_menu(run, menu, open_enabled, where):
    """The panel's menu reads Open, Synchronize !, Exit; Open is greyed while the window shows."""
    open_ink, exit_ink = menu.ink("Open"), menu.ink("Exit")
    run.note(f"the panel menu {where} reads {[w.text for w in menu.words]}; "
             f"ink of Open {open_ink:.2f}, of Exit {exit_ink:.2f}")
    run.check(exit_ink > 0.6, f"\"Exit\" is enabled in the panel menu {where}")
    if open_enabled:
        run.check(open_ink > exit_ink - 0.15, f"\"Open\" is enabled in the panel menu {where}")
    else:
        run.check(open_ink < exit_ink - 0.25,
                  f"\"Open\" is greyed in the panel menu {where}")


def close_panel_menu(run, menu):
    run.desktop.xdotool("key", "Escape")
    wait_for(lambda: not _viewable(run, menu.window.id), 5.0, "the panel's menu to close")


def _viewable(run, wid):
    info = run.desktop.x.info(wid)
    return info is not None and info.viewable


def started_with_icon(run):
    """The program started in the running session: its item, and its icon in the panel."""
    run.write_server_list(rows_without_servers(run))
    program = run.start_program()
    item = registered_item(run, program)
    return program, item, icon_in_panel(run, "icon")


# --- the scenarios -----------------------------------------------------------------------------

# The menu in both states of the window: Open is greyed while it is shown.
MENU_STATES = [("with the window shown", False), ("with the window hidden", True)]


def scenario_panel(run):
    """The icon appears in the panel with the window hidden; a click shows the window; the
    panel's menu (the screen, and the exported menu over D-Bus) holds Open / Synchronize ! /
    Exit with Open greyed while the window shows; Exit there ends the program with status 0 and
    the item leaves the watcher and the panel."""
    run.shell.start()
    run.check(run.shell.registered_items() == [], "the watcher starts with no items")
    program, item, box = started_with_icon(run)
    hidden = program.main_window()
    run.check(hidden is None or program.stays_hidden(hidden, 0.8),
              "the window is not shown at start, with the icon in the panel")
    # xembedsniproxy holds the X11 tray: an X11 icon made besides would be a second item.
    run.check(program.tray_icon() is None and
              stays(lambda: len(run.shell.registered_items()) == 1, 1.0),
              "no X11 icon docked besides (xembedsniproxy registered no second item)")

    show_by_click(run, program, box)
    run.shot("activated")
    run.check(True, "a single click on the icon in the panel showed the window")

    for where, open_enabled in MENU_STATES:
        if open_enabled:
            _hide(run, program)
        menu = panel_menu(run, box, f"panel-menu-{'hidden' if open_enabled else 'shown'}")
        check_panel_menu(run, menu, open_enabled, where)
        # The program sets its items' states as the menu is about to show (the panel asks it
        # with AboutToShow before drawing): read while the panel's menu is open.
        items = read_until(item.menu, lambda items: items[0][1] == open_enabled, 3.0)
        check_exported_menu(run, items, f"the exported menu {where}")
        run.check(items[0][1] == open_enabled,
                  f"in it, \"Open\" is {'enabled' if open_enabled else 'disabled'} {where}")
        close_panel_menu(run, menu)

    menu = panel_menu(run, box, "panel-menu-exit")
    menu.choose("Exit")
    check_ended(run, program, "Exit in the panel menu")
    wait_for(lambda: run.shell.registered_items() == [], 5.0, "the item to leave the watcher")
    run.check(True, "the item has left the watcher")
    gone = read_until(lambda: _icon_now(run, "panel-after-exit"), lambda found: found is None,
                      5.0)
    run.check(gone is None, f"the icon has left the panel ({gone})")
    item.close()


def scenario_synchronize(run):
    """"Synchronize !" in the panel's menu runs a synchronization: a server refused (leap
    indicator 3), then chronyd 10 s ahead, whose time is set."""
    li3 = run.fake_server(0, "li3")
    chrony = run.chronyd(1, faketime="+10s")
    run.note(f"chronyd under libfaketime +10s reads {chrony.offset():+.3f} s against this machine")
    run.shell.start()
    run.write_server_list([("Leap 3", li3.address), ("chronyd +10 s", chrony.address)])
    program = run.start_program()
    item = registered_item(run, program)
    box = icon_in_panel(run, "icon")
    menu = panel_menu(run, box, "panel-menu")
    watch = ClockLogWatch(program.clock_log)
    try:
        menu.choose("Synchronize")
        entry, ahead, _ = _clock_set_after_run(run, program, watch, 0.0, 25.0)
    finally:
        watch.stop()
    run.check(abs(ahead - 10.0) <= 0.020,
              f"the clock was set {ahead:+.4f} s from the real time (10 s ahead, within 20 ms)")
    asked = read_until(lambda: len(li3.requests()), lambda count: count >= 1, 5.0)
    run.check(asked == 1, f"the refused server was asked once first ({asked})")
    show_by_click(run, program, box)
    panel = program_wait(program, lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                         "the success text in panel 1")
    run.shot("synchronized")
    run.check(True, f"the window reads {panel!r}")
    item.close()


# What is killed and started again: the shell (the panel and its host), and kded5 (the watcher).
RESTARTS = [("plasmashell", "the panel"), ("kded", "kded5, the watcher")]


def scenario_restart(run):
    """The panel killed and started again, then the watcher: each time the icon comes back in
    the panel with its menu, and a click on it shows the window."""
    run.shell.start()
    program, item, box = started_with_icon(run)
    for daemon, what in RESTARTS:
        _hide(run, program)
        item.close()
        run.shell.kill_daemon(daemon)
        gone = read_until(lambda: _icon_now(run, f"{daemon}-killed"), lambda box: box is None,
                          10.0)
        run.check(gone is None, f"{what} killed: no icon of the program in a panel ({gone})")
        run.check(not program.ended(), f"{what} killed: the program runs on")
        run.shell.start_daemon(daemon)
        item = registered_item(run, program)
        box = icon_in_panel(run, f"back-after-{daemon}")
        check_exported_menu(run, item.menu(), f"{what} back: the exported menu")
        menu = panel_menu(run, box, f"panel-menu-after-{daemon}")
        check_panel_menu(run, menu, True, f"after {what} came back")
        close_panel_menu(run, menu)
        show_by_click(run, program, box)
        run.check(True, f"{what} back: a click on the icon showed the window")
    run.check(run.processes.stop(program.proc) == 0, "the program ended with status 0")
    item.close()


LOGIN_RACE_RUNS = 10

# Where the program starts in a login, and whether its window shows until the panel comes: the
# window manager is up (ksmserver starts kwin first) and the rest of the session comes after the
# program, which finds no notification area and shows its window; or kded5 is up too, whose
# watcher answers that a host is registered before any is (plasmashell not there yet), so the
# program makes its item at once and keeps the window hidden.
LOGIN_ORDERS = [
    ("before kded5 and plasmashell", ["kglobalaccel", "kactivitymanagerd", "kwin"],
     ["kded", "plasmashell", "xembedsniproxy"], True),
    ("after kded5, before plasmashell", ["kglobalaccel", "kactivitymanagerd", "kwin", "kded"],
     ["plasmashell", "xembedsniproxy"], False),
]


def _before_the_panel(run, program, window_shown, where):
    if window_shown:
        window = wait_for(program.main_window, 10.0, "the main window")
        wait_for(lambda: program.is_shown_normal(window), 10.0,
                 f"{where}: the window shown while there is no notification area")
    else:
        wait_for(run.shell.registered_items, 10.0, f"{where}: the item registered with kded5")
        window = program.main_window()
        run.check(window is None or program.stays_hidden(window, 0.8),
                  f"{where}: the window stays hidden, the item registered before the panel")


def scenario_login_race(run):
    """The program started before Plasma's shell, LOGIN_RACE_RUNS times in a row for each order
    of LOGIN_ORDERS: each time its item exports its menu (not /NO_DBUSMENU) and a click on the
    icon in the panel shows the window."""
    run.write_server_list(rows_without_servers(run))
    for order, before, after, window_shown in LOGIN_ORDERS:
        good = 0
        for attempt in range(1, LOGIN_RACE_RUNS + 1):
            where = f"{order}, start {attempt}"
            run.shell.start(before)
            program = run.start_program()
            _before_the_panel(run, program, window_shown, where)
            run.shell.start(after)
            item = registered_item(run, program)
            check_exported_menu(run, item.menu(), f"{where}: the exported menu")
            box = icon_in_panel(run, "race")
            _hide(run, program)
            show_by_click(run, program, box)
            run.check(True, f"{where}: a click on the icon in the panel showed the window")
            item.close()
            run.check(run.processes.stop(program.proc) == 0,
                      f"{where}: the program ended with status 0")
            lingering = run.shell.stop()
            run.check(not lingering, f"{where}: nothing of the session outlived it ({lingering})")
            good += 1
        run.note(f"login race, the program {order}: {good}/{LOGIN_RACE_RUNS} starts gave an "
                 "exported menu and a click that showed the window")


CAP_SYS_TIME = 25  # its bit in the capability masks of /proc/PID/status


def _started_by_the_session(run, timeout=60.0):
    """The program the session started from its autostart entry, as a Program of the harness,
    once the clock guard is mapped in it; checked to have no right to set the clock."""
    pid = wait_for(lambda: processes_in(run.shell.root, "vesperon"), timeout,
                   "the session to start the program from ~/.config/autostart")[0]
    program = Program(run.desktop, run.processes, run.config.binary, run.config.guard,
                      run.folder)
    program.proc = Adopted(pid)

    def guard_mapped():
        with open(f"/proc/{pid}/maps") as maps:
            return any(line.rstrip().endswith(GUARD_LIBRARY_NAME) for line in maps)
    wait_for(guard_mapped, 10.0, "the clock guard in the autostarted program", interval=0.01)
    with open(f"/proc/{pid}/status") as status:
        bounding = next(int(line.split()[1], 16) for line in status
                        if line.startswith("CapBnd:"))
    run.check(not bounding >> CAP_SYS_TIME & 1,
              f"the session started the program (pid {pid}) with the clock guard and without "
              "CAP_SYS_TIME in its bounding set")
    return program


def scenario_login(run):
    """A real login: startplasma-x11 brings the session, which starts the program from its entry
    in ~/.config/autostart (inside the root, the build and the host's libraries bound in). Its
    item registers and exports its menu, the panel draws it with the window hidden, a click
    shows the window, the panel's menu holds Open / Synchronize ! / Exit with Open greyed, Exit
    ends the program and the item leaves; then the session logs out."""
    run.write_server_list(rows_without_servers(run))
    build = os.path.commonpath([run.config.binary, run.config.guard])
    run.shell.start([])  # the root's namespaces alone
    expose_host(run.shell.root, build)
    autostart = os.path.join(run.desktop.base_env()["XDG_CONFIG_HOME"], "autostart")
    os.makedirs(autostart, exist_ok=True)
    with open(os.path.join(autostart, "vesperon.desktop"), "w") as entry:
        entry.write(autostart_entry(run.config.binary, run.config.guard, build, run.folder,
                                    os.path.join(run.run_dir, "clock-guard.log")))
    run.shell.log_in()
    program = _started_by_the_session(run)
    item = registered_item(run, program, timeout=30.0)
    check_exported_menu(run, item.menu(), "after the login: the exported menu")
    box = icon_in_panel(run, "login")
    hidden = program.main_window()
    run.check(hidden is None or program.stays_hidden(hidden, 0.8),
              "after the login the window is hidden, with the icon in the panel")
    show_by_click(run, program, box)
    run.check(True, "a click on the icon in the panel showed the window")
    menu = panel_menu(run, box, "login-panel-menu")
    check_panel_menu(run, menu, False, "after the login")
    menu.choose("Exit")
    wait_for(program.ended, 10.0, "the program to end after Exit")
    wait_for(lambda: run.shell.registered_items() == [], 5.0, "the item to leave the watcher")
    run.check(True, "Exit in the panel menu ended the program and the item left the watcher")
    item.close()
    status = run.shell.log_out()
    run.check(status == 0, f"the session logged out, startplasma-x11 ended with status {status}")
    left = read_until(run.shell.session_left,
                      lambda left: {entry.split()[1] for entry in left} <= OUTLIVE_LOGOUT, 10.0)
    run.check({entry.split()[1] for entry in left} <= OUTLIVE_LOGOUT,
              f"after the log-out only {sorted(OUTLIVE_LOGOUT)} of the session runs on ({left})")
    for entry in left:  # what the display's end would take, ended as it would be
        os.kill(int(entry.split()[0]), signal.SIGTERM)
    wait_for(lambda: not run.shell.session_left(), 10.0, "the session's last processes to end")


# kaccess (the accessibility daemon) is not ended by the session manager's shutdown: it ends with
# the X display, which a display manager ends after the log-out.
OUTLIVE_LOGOUT = {"kaccess"}


SCENARIOS = {
    "panel": scenario_panel,
    "synchronize": scenario_synchronize,
    "restart": scenario_restart,
    "login-race": scenario_login_race,
    "login": scenario_login,
}
