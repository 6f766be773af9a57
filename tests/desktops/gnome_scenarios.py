"""The program on GNOME Shell 43 with its AppIndicator extension, as a user meets it: the icon in
the top bar, its menu drawn by the shell, the shell restarted, and the program started before
the shell as at a login. Each function takes a GnomeSession (run_gnome.py)."""
import signal
import time

import dbus

from gnome import PANEL_HEIGHT, SCREEN_WIDTH, box_centre, negated
from harness import ocr
from harness.poll import stays, wait_for
from notification_host_scenarios import SNI, _check_item_works, _hide
from scenario_helpers import (SUCCESS_PREFIX, ClockLogWatch, _clock_set_after_run,
                              _panel1_starting, check_ended, check_exported_menu, exported_menu)

MENU_WORDS = ("Open", "Synchronize", "Exit")
MENU_REACH = 260  # pixels from the icon's middle to the menu's farthest edge
MENU_DEPTH = 300  # pixels below the top bar the menu may reach


class ShellMenu:
    """The item's menu as the shell draws it: the box that changed below the panel after the
    click on the icon, and the words OCR reads in it."""

    def __init__(self, session, label, before, area):
        self.session = session
        gnome = session.gnome
        self.words = []

        def painted():
            shot = session.shot(label)
            box = gnome.changed_box(before, shot, area)
            if box is None or box[2] < 60 or box[3] < 40:
                return None
            self.box, self.screenshot = box, negated(shot)
            self.words = ocr.read_words(self.screenshot, box)
            return all(ocr.find_word(self.words, word) for word in MENU_WORDS)
        try:
            wait_for(painted, 10.0, f"the shell's menu with {MENU_WORDS}", interval=0.2)
        except AssertionError as error:
            raise AssertionError(f"{error}; OCR read {[w.text for w in self.words]}") from None

    def word(self, text):
        return ocr.find_word(self.words, text)

    def ink(self, text):
        """How light the word's text is, 0 to 1 (the menu is dark: greyed text is dimmer)."""
        return ocr.ink_darkness(self.screenshot, self.word(text))

    def choose(self, text):
        self.session.desktop.xdotool("mousemove", *self.word(text).centre, "click", 1)


def open_icon_menu(session, icon, label):
    """A single click on the icon in the top bar: the shell opens the item's menu below it."""
    x, y = box_centre(icon)
    area = menu_area(x)
    before = still_picture(session, f"{label}-before", area)
    session.desktop.xdotool("mousemove", x, y, "click", 1)
    return ShellMenu(session, label, before, area)


def still_picture(session, label, area):
    """A screenshot once area shows the same in two in a row (a menu closed just before has
    faded out)."""
    shots = [session.shot(f"{label}-0")]

    def still():
        shots.append(session.shot(f"{label}-{len(shots) % 2}"))
        return session.gnome.changed_box(shots[-2], shots[-1], area) is None
    wait_for(still, 5.0, "the screen below the icon to stand still", interval=0.1)
    return shots[-1]


def menu_area(x):
    """Where the shell puts an icon's menu: below the top bar, its middle under the icon
    where the screen leaves room (the program's window may stand beside it)."""
    left = max(0, x - MENU_REACH)
    return (left, PANEL_HEIGHT, min(SCREEN_WIDTH - left, 2 * MENU_REACH), MENU_DEPTH)


def item(session, program):
    """The program's item, once the shell's watcher holds it; checks it is the program's unique
    bus name that registered."""
    name, path = wait_for(lambda: session.gnome.item_of(program.pid), 10.0,
                          "the program's item in the shell's RegisteredStatusNotifierItems")
    session.check(name.startswith(":"), f"the item {name}{path} is registered with the "
                                        "shell's watcher by its unique bus name")
    return name, path


def check_menu_on_screen(session, menu, where):
    open_ink, exit_ink = menu.ink("Open"), menu.ink("Exit")
    session.note(f"{where}: the shell's menu reads {[w.text for w in menu.words]}; "
                 f"lightness of Open {open_ink:.2f}, of Exit {exit_ink:.2f}")
    session.check(exit_ink > 0.6 and open_ink < exit_ink - 0.2,
                  f"{where}: \"Open\" is greyed while the window is shown, \"Exit\" is not")


def show_window_by_double_click(session, program, icon):
    x, y = box_centre(icon)
    session.desktop.xdotool("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the double click to show it")
    return window


def check_menu_as_read(session, name, path):
    """The exported menu as the shell read it for the menu open now (after its AboutToShow):
    Open / Synchronize ! / Exit, Open disabled while the window is shown."""
    bus = dbus.bus.BusConnection(session.desktop.bus_address)
    try:
        menu_path = dbus.Interface(bus.get_object(name, path),
                                   dbus.PROPERTIES_IFACE).Get(SNI, "Menu")
        items = exported_menu(bus, name, str(menu_path))
    finally:
        bus.close()
    check_exported_menu(session, items, "the menu the shell reads")
    session.check(not items[0][1], "in it, \"Open\" is disabled while the window is shown")


def synchronize_from_menu(session, program, menu):
    """Synchronize in the shell's menu: one clock set, chronyd's +10 s, and the success text in
    the window's status bar."""
    watch = ClockLogWatch(program.clock_log)
    try:
        clicked = time.monotonic()
        menu.choose("Synchronize")
        _, ahead, elapsed = _clock_set_after_run(session, program, watch, clicked, 20.0)
    finally:
        watch.stop()
    session.check(abs(ahead - 10.0) <= 0.05,
                  f"Synchronize in the shell's menu set the clock {ahead:+.3f} s from the real "
                  f"time, chronyd's +10 s (within 50 ms), {elapsed:.2f} s after the click")
    panel = wait_for(lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                     "the success text in the window's status bar")
    session.check(True, f"the window's status bar reads {panel!r}")


def scenario_icon_menu(session):
    """The icon appears in the top bar while the window is hidden; a double click on it shows
    the window; a click opens the shell's menu (Open greyed, Synchronize !, Exit) from the
    exported menu; Synchronize in it sets the clock from chronyd; Exit in it ends the program
    with status 0 and the item leaves the watcher."""
    gnome = session.gnome
    chrony = session.chronyd(0, faketime="+10s")
    session.write_server_list([("chronyd +10 s", chrony.address)])
    gnome.start_shell()
    blank = session.shot("blank-panel")
    session.check(gnome.registered_items() == [], "the shell's watcher starts with no items")
    program = session.start_program()
    name, path = item(session, program)
    icon = gnome.icon_box(blank, "icon")
    session.check(True, f"the icon is drawn in the top bar at {icon}")
    hidden = program.main_window()
    session.check(hidden is None or program.stays_hidden(hidden, 0.5),
                  "the window is hidden while the icon is in the top bar")

    show_window_by_double_click(session, program, icon)
    session.shot("double-clicked")
    session.check(True, "a double click on the icon in the top bar showed the window")
    session.desktop.xdotool("key", "Escape")  # the double click's first click opened the menu

    menu = open_icon_menu(session, icon, "menu")
    check_menu_on_screen(session, menu, "the window shown")
    check_menu_as_read(session, name, path)
    synchronize_from_menu(session, program, menu)

    menu = open_icon_menu(session, icon, "menu-for-exit")
    menu.choose("Exit")
    check_ended(session, program, "Exit in the shell's menu")
    wait_for(lambda: gnome.item_of(program.pid) is None and gnome.registered_items() == [],
             5.0, "the item to leave the watcher")
    session.check(True, "the item has left the shell's watcher")


RESTARTS = [("killed", signal.SIGKILL), ("ended", signal.SIGTERM)]


def scenario_shell_restart(session):
    """The shell killed (and, once more, ended) and started again: the program runs on, and its
    item comes back to the new shell's watcher with its exported menu, drawn in the top bar,
    the shell's menu reading Open / Synchronize ! / Exit, and Activate showing the window."""
    gnome = session.gnome
    session.write_server_list([("Nobody", session.address(0))])
    gnome.start_shell()
    blank = session.shot("blank-panel")
    program = session.start_program()
    item(session, program)
    gnome.icon_box(blank, "icon")
    for how, number in RESTARTS:
        gnome.stop_shell(number)
        session.check(stays(lambda: not program.ended(), 0.5),
                      f"the shell {how}: the program runs on")
        gnome.start_shell()
        name, path = item(session, program)
        icon = gnome.icon_box(blank, f"icon-after-{how}")
        session.check(True, f"the shell {how} and back: the icon is in the top bar at {icon}")
        menu = open_icon_menu(session, icon, f"menu-after-{how}")
        session.check(True, f"the shell {how} and back: its menu reads "
                            f"{[w.text for w in menu.words]}")
        session.desktop.xdotool("key", "Escape")
        _check_item_works(session, program, name, path, f"the shell {how} and back")
        _hide(session, program)
    session.check(session.processes.stop(program.proc) == 0, "the program ended with status 0")


LOGIN_RUNS = 10


def _shell_after_window(session, program):
    """The program's window shows (no notification area yet), then the shell starts."""
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: session.desktop.x.info(window.id).viewable, 10.0,
             "the window shown while there is no shell")
    session.gnome.start_shell()


def _shell_at_once(session, program):
    """The shell starts as soon as the program runs, while the program looks for an area."""
    session.gnome.start_shell()


# A login's two timings, one run each in turn.
LOGIN_TIMINGS = [("the window shown first", _shell_after_window),
                 ("the shell at once", _shell_at_once)]


def scenario_login_race(session):
    """The program started before the shell, as at a login, LOGIN_RUNS times (the shell after
    its window showed, or at once): each time its item's Menu is the exported menu (not
    /NO_DBUSMENU) holding Open / Synchronize ! / Exit, and Activate shows the window."""
    gnome = session.gnome
    session.write_server_list([("Nobody", session.address(0))])
    failed = {}
    for run in range(1, LOGIN_RUNS + 1):
        timing, bring_shell = LOGIN_TIMINGS[run % len(LOGIN_TIMINGS)]
        where = f"login {run} ({timing})"
        program = session.start_program()
        try:
            bring_shell(session, program)
            name, path = item(session, program)
            _check_item_works(session, program, name, path, where)
        except AssertionError as error:
            failed[where] = str(error)
            session.note(f"FAILED {where}: {error}")
            session.shot(f"login-{run}-failure")
        finally:
            status = session.processes.stop(program.proc)
            if gnome.shell is not None:
                gnome.stop_shell()
        if status != 0:
            failed.setdefault(where, f"the program ended with status {status}")
    good = LOGIN_RUNS - len(failed)
    session.note(f"started before the shell: {good}/{LOGIN_RUNS} with the exported menu and "
                 "Activate working")
    session.check(not failed, f"{good}/{LOGIN_RUNS} logins worked ({failed})")


SCENARIOS = {
    "icon-menu": scenario_icon_menu,
    "shell-restart": scenario_shell_restart,
    "login-race": scenario_login_race,
}
