"""The real Windows program under wine on a private X desktop (Xvfb and icewm, whose notification
area takes wine's icons by XEmbed), end to end, in one wine session:

  1. the icon docks in icewm's tray with the tip "vesperon" (the tip window's own text);
  2. the window starts hidden; a double-click on the icon shows it at 243,106 with a 385 x 184
     client area below the menu bar;
  3. a right press on the icon opens its menu at the cursor, "Open" greyed while the window shows;
  4. a minimise (the window manager's, then WM_SYSCOMMAND) hides the window and a double-click
     brings it back in its normal state;
  5. a run from the icon's menu against a fake server 25 s ahead, and one from "Main menu"
     against chronyd 10 s ahead, each asking SetLocalTime for that time, and the status bar after;
  6. without ntpservlist.ini the error box, and after its OK the program runs on with the icon
     and an empty list;
  7. "Exit" in the icon's menu removes the icon and ends the program with status 0.

Usage: run_e2e.py --bin WINDOWS_TREE/bin --guard CLOCK_GUARD.so --chrony-dir DIR --artifacts DIR

The texts are read by the inspector (Inspector.cpp), a Win32 program of the same session; what
the X server knows (the tray, the frame, the map state) from the X server (wine_session.py).
wine answers no question about another process's menu: the inspector asks GetMenuState in the
program's own process (MenuProbe.c), and the items are also read from the screen, where an
enabled one is written in black and a greyed one in grey, and from what a click on them does. The runs that set the clock use bin/clock-hooked/vesperon.exe, whose clock
hook writes the time asked for to a file; everything else uses the plain bin/vesperon.exe.
Everything runs in a network namespace of its own with loopback only, without CAP_SYS_TIME in
the bounding set; every wine process has the clock guard preloaded and its log must stay empty.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys
import tempfile
import time
import zoneinfo

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "e2e"))
sys.path.insert(0, HERE)

from harness.ntp import CHRONYD_SCRIPT, Chronyd, FakeServer  # noqa: E402
from harness.poll import WaitTimeout, read_until, stays, wait_for  # noqa: E402
from harness.processes import Processes  # noqa: E402
from wine_session import ZONE, Program, Wine  # noqa: E402
from wine_session import check, menu_rows, note, run_session  # noqa: E402

RUN_LIMIT = 170  # seconds for the scenarios; cleaning up comes after, within ctest's 240

TITLE = "vesperon"
CAPTION = "Vesperon"
SUCCESS_PREFIX = "New synchronized time is: "
COUNTDOWN = re.compile(r"^Rem\. sec: (0|[1-9][0-9]*)$")
FAKE_ADDRESS, CHRONY_ADDRESS = "127.0.0.2", "127.0.0.3"
FAKE_OFFSET = 25.0
ICON_MENU = ["Open", "Synchronize !", "", "Exit"]  # as GetMenuString gives them, letters aside
MF_GRAYED = 0x1
MF_SEPARATOR_STATE = 0x803  # what GetMenuState gives for a separator: greyed and disabled too
# How far the time asked for may stand from the server's time at the moment of the call. The
# SYSTEMTIME keeps milliseconds (up to 1 ms cut off); the reply's path on loopback through
# wine's sockets takes a millisecond or two, and the program's estimate of it is halved; the rest
# is this busy two-core machine descheduling the program between the reply and the call.
SET_TOLERANCE = 0.050
PRESS_ATTEMPTS = 3


# --- gestures and readings -------------------------------------------------------------------------

class Run:
    def __init__(self, desktop, wine, work, artifacts):
        self.desktop = desktop
        self.wine = wine
        self.work = work
        self.artifacts = artifacts

    def shot(self, label):
        path = os.path.join(self.artifacts, f"{label}.png")
        self.desktop.screenshot(path)
        return path

    def icon(self):
        icons = wait_for(self.desktop.tray_icons, 10.0, "the icon in icewm's tray")
        check(len(icons) == 1, f"one window is docked in icewm's tray ({len(icons)})")
        return icons[0]

    def double_click_icon(self):
        self.desktop.xdotool("mousemove", "--window", self.icon().id, 8, 8,
                             "click", "--repeat", 2, "--delay", 80, 1)

    def show_by_double_click(self, program):
        self.double_click_icon()
        return wait_for(lambda: (lambda f: f if f and f["visible"] else None)(program.form()),
                        10.0, "the window to show")

    def right_press_icon(self):
        """Presses and releases the right button on the icon; returns the menu that opened and
        the cursor at the press.

        Rarely, on a busy machine, a press that comes soon after a menu closed opens nothing
        (seen once in well over a hundred presses, with the program idle and its window shown).
        A user presses again, and so does this, at most twice more, leaving a note and a
        screenshot of each lost press."""
        for attempt in range(1, PRESS_ATTEMPTS + 1):
            self.desktop.xdotool("mousemove", "--window", self.icon().id, 8, 8, "mousedown", 3)
            cursor = self.desktop.pointer()
            try:
                menus = wait_for(lambda: self.wine.inspect("menus")["menus"], 5.0,
                                 "the icon's menu")
            except WaitTimeout:
                self.desktop.xdotool("mouseup", 3)
                if attempt == PRESS_ATTEMPTS:
                    raise
                self.shot(f"lost-press-{time.monotonic():.0f}")
                note(f"no menu after right press {attempt} at {cursor}; pressing again")
                time.sleep(0.5)
                continue
            self.desktop.xdotool("mouseup", 3)
            return menus[0], cursor

    def menu_items(self):
        """(text, GetMenuState) of each item of the one menu shown, asked in the program's
        process; the letter's "&" is left out of the text."""
        menus = self.wine.inspect("menu-items")["menus"]
        check(len(menus) == 1, f"one menu is shown ({len(menus)})")
        return [(item["text"].replace("&", ""), item["state"]) for item in menus[0]["items"]]

    def rows_of(self, menu, count, what):
        rows = wait_for(lambda: (lambda r: r if len(r) == count else None)(
            menu_rows(self.desktop, menu["rect"])), 5.0, f"{count} rows drawn in {what}")
        note(f"{what}: rows (top, bottom, darkest) {rows}")
        return rows

    def choose(self, menu, row):
        left, _, right, _ = menu["rect"]
        self.desktop.xdotool("mousemove", (left + right) // 2, (row[0] + row[1]) // 2, "click", 1)

    def wait_menus_closed(self):
        wait_for(lambda: not self.wine.inspect("menus")["menus"], 5.0, "the menu to close")

    def wait_no_icon(self):
        wait_for(lambda: not self.desktop.tray_icons(), 10.0, "the tray to have no icon left")

    def exit_from_icon_menu(self, program, what="the program"):
        """Chooses "Exit" in the icon's menu: the program ends with status 0 and its icon goes."""
        menu, _ = self.right_press_icon()
        _, _, exit_row = self.rows_of(menu, 3, "the icon's menu")
        self.choose(menu, exit_row)
        status = program.wait_exit()
        check(status == 0, f"{what} exited with status {status}")
        self.wait_no_icon()


def opens_at(menu_rect, cursor, work_area):
    """A corner of the menu at the cursor; where the work area leaves no room below or to the
    right, the menu stands against that edge instead."""
    left, top, right, bottom = menu_rect
    px, py = cursor
    al, at, ar, ab = work_area
    near = lambda a, b: abs(a - b) <= 1

    def fits(start, end, point, low, high):
        size = end - start
        return (near(start, point) or near(end, point) or
                (point + size > high and near(end, high)) or
                (point - size < low and near(start, low)))
    return fits(left, right, px, al, ar) and fits(top, bottom, py, at, ab)


def check_open_enabled(run, open_row):
    items = run.menu_items()
    check(items[0][0] == "Open" and not items[0][1] & MF_GRAYED and open_row[2] <= 40,
          f"with the window hidden \"Open\" is enabled (GetMenuState {items[0][1]}) and written "
          f"in black (darkest {open_row[2]})")


def status_texts(program):
    form = program.form()
    return form["status_bar"]["texts"] if form else None


def check_clock_asked(program, offset, what):
    calls = wait_for(program.hook_calls, 20.0, f"SetLocalTime in the hook's log ({what})")
    check(stays(lambda: len(program.hook_calls()) == 1, 1.0),
          f"{what}: SetLocalTime was asked once")
    asked, privilege, at = calls[0]
    # The server's time at the moment of the call, as the session's zone writes it.
    expected = datetime.datetime.fromtimestamp(at + offset, zoneinfo.ZoneInfo(ZONE))
    error = (asked - expected.replace(tzinfo=None)).total_seconds()
    check(abs(error) <= SET_TOLERANCE,
          f"{what}: SetLocalTime was asked for {asked} ({ZONE}), the server's time at the call "
          f"to {error * 1000:+.1f} ms ({offset:+.3f} s from this machine's clock, within "
          f"{SET_TOLERANCE * 1000:.0f} ms)")
    check(privilege, f"{what}: the system-time privilege was enabled during the call")


def shown_time(when):
    """A time as the program writes it under wine's English (United States) settings: M/d/yyyy
    and h:mm:ss with AM or PM, the date alone at midnight."""
    date = f"{when.month}/{when.day}/{when.year}"
    if (when.hour, when.minute, when.second) == (0, 0, 0):
        return date
    hour = when.hour % 12 or 12
    return f"{date} {hour}:{when.minute:02d}:{when.second:02d} {'AM' if when.hour < 12 else 'PM'}"


def check_success_text(program, what):
    texts = wait_for(lambda: (lambda t: t if t and t[1].startswith(SUCCESS_PREFIX) else None)(
        status_texts(program)), 10.0, f"the success text in panel 1 ({what})")
    # The hook answered without setting anything: the text shows this machine's own time, read
    # after the run, a few seconds before this.
    now = datetime.datetime.now(zoneinfo.ZoneInfo(ZONE))
    recent = [SUCCESS_PREFIX + shown_time(now - datetime.timedelta(seconds=back))
              for back in range(-1, 8)]
    check(texts[1] in recent, f"{what}: panel 1 reads {texts[1]!r}, the local time after the run")
    check(COUNTDOWN.match(texts[0]) is not None, f"{what}: panel 0 reads {texts[0]!r}")


# --- the scenarios ---------------------------------------------------------------------------------

def the_window_and_its_icon(run, plain):
    """Scenarios 1 to 4 and 7 with the plain program."""
    # Nothing answers at these addresses: the plain program, which has no clock hook, can never
    # be given a time to set.
    rows = [("First server", "127.0.0.4"), ("Second server", "127.0.0.5")]
    program = Program(run.wine, plain, os.path.join(run.work, "plain"), rows)
    desktop = run.desktop

    print("--- 1. the icon and its tip", flush=True)
    icon = run.icon()
    tray = desktop.geometry(desktop.tray())
    # The tray sizes and places the icon's window after it has taken it in.
    geometry = read_until(lambda: desktop.geometry(icon),
                          lambda g: g[:2] == tray[:2] and g[2:] == (24, 24), 5.0)
    check(geometry[:2] == tray[:2] and geometry[2:] == (24, 24),
          f"the icon is a 24 x 24 window in icewm's SystemTray ({icon.get_wm_class()} at "
          f"{geometry[:2]}, the tray at {tray[:2]})")
    form = wait_for(program.form, 10.0, "the main window to be created")
    check(not form["visible"] and stays(lambda: not program.form()["visible"], 0.8),
          "the window starts hidden, only the icon shows")
    window = desktop.program_window(CAPTION, "vesperon.exe")
    check(window is None or not desktop.viewable(window), "nothing of it is mapped on the X side")
    desktop.xdotool("mousemove", "--window", icon.id, 8, 8)
    tips = wait_for(lambda: [t for t in run.wine.inspect("tips")["tips"] if t["text"]], 10.0,
                    "the icon's tip")
    run.shot("1-tip")
    check([t["text"] for t in tips] == [TITLE],
          f"the icon's tip reads {TITLE!r} (the tip window's WM_GETTEXT: "
          f"{[t['text'] for t in tips]}, at {tips[0]['rect']})")
    desktop.xdotool("mousemove", 600, 20)

    print("--- 2. a double-click shows the window", flush=True)
    form = run.show_by_double_click(program)
    run.shot("2-shown")
    check(form["caption"] == CAPTION, f"the caption is {CAPTION!r}")
    check(form["window_rect"][:2] == [243, 106],
          f"the window's outer corner, GetWindowRect, stands at 243, 106 ({form['window_rect']})")
    check(form["client_rect"] == [0, 0, 385, 184],
          f"the client area below the menu bar is 385 x 184 ({form['client_rect']})")
    window = wait_for(lambda: desktop.program_window(CAPTION, "vesperon.exe"), 5.0,
                      "the window on the X side")
    wait_for(lambda: desktop.viewable(window), 5.0, "the window to be mapped")
    x, y, width, height = desktop.geometry(window)
    cx, cy = form["client_origin"]
    bar = cy - y
    # wine lets icewm draw the frame: its X window holds the menu bar and the client area,
    # where the Win32 frame would put them, and icewm's own frame goes round it.
    check((x, width, height - bar) == (cx, 385, 184) and 0 < bar < 40,
          f"the X window is the menu bar ({bar} px) over the client area at ClientToScreen's "
          f"{cx}, {cy} (X: {width}x{height} at {x}, {y})")
    extents = desktop.cardinals(window, "_NET_FRAME_EXTENTS")
    note(f"icewm's frame extents {extents}: its outer corner is at "
         f"{x - extents[0]}, {y - extents[2]}, Win32's own frame would be at 243, 106")
    # icewm lists the window as it takes it in, which the map can come before.
    check(read_until(lambda: window.id in desktop.client_list(), bool, 5.0),
          "icewm manages the shown window")
    lv = form["list_view"]
    check([(c["caption"], c["width"]) for c in lv["columns"]] == [("Server", 224), ("IP", 128)],
          f"the list's columns {lv['columns']}")
    check([tuple(r) for r in lv["rows"]] == rows, f"the rows are the test's list: {lv['rows']}")
    sb = form["status_bar"]
    if COUNTDOWN.match(sb["texts"][0]) is None:  # the first tick comes a second after the start
        sb = read_until(lambda: program.form()["status_bar"],
                        lambda bar: COUNTDOWN.match(bar["texts"][0]) is not None, 5.0)
    check(sb["edges"] == [128, -1], f"the status bar's parts end at {sb['edges']}")
    check(COUNTDOWN.match(sb["texts"][0]) is not None and sb["texts"][1] == "",
          f"the status bar reads {sb['texts']}")
    check([(p["text"], p["visible"]) for p in form["panels"]] == [("Synchronizing...", False)],
          "the \"Synchronizing...\" panel is hidden")

    print("--- 3. the icon's menu while the window shows", flush=True)
    menu, cursor = run.right_press_icon()
    work_area = run.wine.inspect("menus").get("work_area")
    run.shot("3-icon-menu")
    check(opens_at(menu["rect"], cursor, work_area),
          f"the menu opens at the cursor {cursor} (menu {menu['rect']}, work area {work_area})")
    check(menu["pid"] == form["pid"], "the menu is the program's")
    note(f"its items asked for by handle from another process: count {menu['count']}")
    items = run.menu_items()
    check([text for text, _ in items] == ICON_MENU,
          f"the menu holds {ICON_MENU} (GetMenuString in the program's process: {items})")
    check(items[0][1] & MF_GRAYED and not items[1][1] & MF_GRAYED and not items[3][1] & MF_GRAYED,
          f"GetMenuState: \"Open\" is greyed, \"Synchronize !\" and \"Exit\" are not "
          f"({[state for _, state in items]})")
    open_row, synchronize_row, exit_row = run.rows_of(menu, 3, "the icon's menu")
    check(open_row[2] >= 100 and synchronize_row[2] <= 40 and exit_row[2] <= 40,
          f"on the screen \"Open\" is grey (darkest {open_row[2]}), \"Synchronize !\" and "
          f"\"Exit\" black ({synchronize_row[2]}, {exit_row[2]})")
    # A greyed item cannot be chosen: a click on it leaves the menu open.
    run.choose(menu, open_row)
    check(stays(lambda: run.wine.inspect("menus")["menus"], 0.8),
          "a click on the greyed \"Open\" leaves the menu open")
    # Keys go to the window that has the X focus, which icewm does not give to the menu: a click
    # on the program's window outside the menu closes it.
    desktop.xdotool("mousemove", cx + 300, cy + 120, "click", 1)
    run.wait_menus_closed()

    print("--- 4. a minimise hides the window, a double-click brings it back", flush=True)
    for how in ("xdotool windowminimize", "WM_SYSCOMMAND SC_MINIMIZE"):
        if how.startswith("xdotool"):
            desktop.xdotool("windowminimize", window.id)
        else:
            run.wine.inspect("minimise")
        wait_for(lambda: not program.form()["visible"], 10.0, f"{how} to hide the window")
        hidden = program.form()
        check(not hidden["visible"] and not hidden["iconic"],
              f"{how}: hidden (IsWindowVisible false), not minimised (IsIconic false)")
        check(stays(lambda: not desktop.viewable(window), 0.5) and
              window.id not in desktop.client_list(),
              f"{how}: unmapped and no longer managed by icewm")
        form = run.show_by_double_click(program)
        check(not form["iconic"] and form["window_rect"][:2] == [243, 106] and
              form["client_rect"] == [0, 0, 385, 184],
              f"after {how} a double-click shows it normally at {form['window_rect'][:2]}")
        wait_for(lambda: desktop.viewable(window), 5.0, "the window to be mapped again")
        # WM_STATE is icewm's, written as it maps the window again: the map can be seen first.
        state = read_until(lambda: desktop.cardinals(window, "WM_STATE"),
                           lambda value: value is not None and value[0] == 1, 5.0)
        check(state is not None and state[0] == 1, f"its WM_STATE is normal ({state})")
    run.shot("4-shown-again")

    print("--- 7. \"Exit\" in the icon's menu", flush=True)
    run.exit_from_icon_menu(program)
    check(True, "the tray has no embedded window left")


def synchronizations(run, hooked, processes):
    """Scenario 5 with the program whose clock hook writes what it is asked to set."""
    print("--- 5a. \"Synchronize !\" in the icon's menu against a fake server", flush=True)
    fake = FakeServer(processes, run.work, FAKE_ADDRESS, "good", offset=FAKE_OFFSET)
    program = Program(run.wine, hooked, os.path.join(run.work, "fake"),
                      [("Fake +25 s", FAKE_ADDRESS)], os.path.join(run.work, "hook-fake.log"))
    wait_for(program.form, 10.0, "the main window to be created")
    menu, _ = run.right_press_icon()
    open_row, synchronize_row, _ = run.rows_of(menu, 3, "the icon's menu")
    run.shot("5-icon-menu-hidden")
    check_open_enabled(run, open_row)
    run.choose(menu, synchronize_row)
    check_clock_asked(program, FAKE_OFFSET, "the fake server")
    check(len(fake.requests()) == 1, f"the fake server was asked once ({len(fake.requests())})")
    form = run.show_by_double_click(program)
    check_success_text(program, "the fake server")
    run.shot("5-synchronized-fake")
    check(not program.form()["panels"][0]["visible"], "\"Synchronizing...\" is hidden again")
    # "Exit" of "Main menu" ends it.
    menu = open_main_menu(run, form)
    _, exit_row = run.rows_of(menu, 2, "\"Main menu\"")
    run.choose(menu, exit_row)
    status = program.wait_exit()
    check(status == 0, f"\"Exit\" of \"Main menu\": the program exited with status {status}")
    run.wait_no_icon()
    fake.stop()

    print("--- 5b. \"&Synchronize it !\" in \"Main menu\" against chronyd 10 s ahead", flush=True)
    chrony = Chronyd(processes, run.work, run.chrony_dir, CHRONY_ADDRESS, faketime="+10s")
    offset = chrony.offset()
    note(f"chronyd under libfaketime +10s reads {offset:+.4f} s against this machine")
    check(abs(offset - 10.0) <= 0.01, "chronyd serves a time 10 s ahead")
    program = Program(run.wine, hooked, os.path.join(run.work, "chronyd"),
                      [("chronyd +10 s", CHRONY_ADDRESS)], os.path.join(run.work, "hook-chrony.log"))
    form = run.show_by_double_click(program)
    menu = open_main_menu(run, form)
    run.shot("5-main-menu")
    synchronize_row, _ = run.rows_of(menu, 2, "\"Main menu\"")
    items = run.menu_items()
    check(items == [("Synchronize it !", 0), ("", MF_SEPARATOR_STATE), ("Exit", 0)] and
          synchronize_row[2] <= 40,
          f"\"Main menu\" holds \"&Synchronize it !\" and \"Exit\", enabled ({items}), "
          f"written in black")
    run.choose(menu, synchronize_row)
    check_clock_asked(program, 10.0, "chronyd")
    check_success_text(program, "chronyd")
    run.shot("5-synchronized-chronyd")
    run.exit_from_icon_menu(program)
    chrony.stop()


def open_main_menu(run, form):
    """Clicks "Main menu", the first item of the menu bar, which stands above the client area."""
    cx, cy = form["client_origin"]
    run.desktop.xdotool("mousemove", cx + 30, cy - 9, "click", 1)
    menu = wait_for(lambda: run.wine.inspect("menus")["menus"], 10.0, "the drop-down")[0]
    left, top, _, _ = menu["rect"]
    check(abs(left - cx) <= 2 and abs(top - cy) <= 2,
          f"the drop-down of \"Main menu\" hangs below the menu bar ({menu['rect']})")
    return menu


def missing_list(run, plain):
    """Scenario 6: the folder has no ntpservlist.ini."""
    print("--- 6. no ntpservlist.ini", flush=True)
    folder = os.path.join(run.work, "no-list")
    program = Program(run.wine, plain, folder)
    boxes = wait_for(lambda: run.wine.inspect("boxes")["boxes"], 15.0, "an error box")
    run.shot("6-error-box")
    check(len(boxes) == 1 and stays(lambda: len(run.wine.inspect("boxes")["boxes"]) == 1, 0.5),
          "exactly one box is shown")
    box = boxes[0]
    form = program.form()
    check(form is not None and box["box"]["pid"] == form["pid"], "the box is the program's")
    check(box["box"]["text"] == TITLE, f"its caption is the title {TITLE!r} ({box['box']['text']!r})")
    system_text = run.wine.inspect("system-text", "2")["text"].rstrip(" \r\n.")
    expected = (f"Cannot open file \"{run.wine.dos_path(folder)}\\ntpservlist.ini\". "
                f"{system_text}.")
    texts = [c["text"] for c in box["children"] if c["class"] == "Static" and c["text"]]
    check(texts == [expected], f"its text is {expected!r} (read: {texts})")
    buttons = [c for c in box["children"] if c["class"] == "Button"]
    check([b["text"] for b in buttons] == ["OK"], f"its one button is OK ({buttons})")
    left, top, right, bottom = buttons[0]["rect"]
    run.desktop.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2, "click", 1)
    wait_for(lambda: not run.wine.inspect("boxes")["boxes"], 10.0, "the box to close")
    run.icon()
    check(True, "after OK the icon is in the tray")
    form = program.form()
    check(not form["visible"], "the window stays hidden")
    check(form["list_view"]["rows"] == [], f"the list is empty ({form['list_view']['rows']})")

    def count():
        texts = status_texts(program)
        match = COUNTDOWN.match(texts[0]) if texts else None
        return int(match.group(1)) if match else None
    first = wait_for(count, 5.0, "the countdown")
    later = wait_for(lambda: (lambda v: v if v is not None and v < first else None)(count()),
                     5.0, "the countdown to go down")
    check(later < first, f"the countdown runs ({first}, then {later})")
    # "Open", enabled while the window is hidden, shows it.
    menu, _ = run.right_press_icon()
    open_row, _, _ = run.rows_of(menu, 3, "the icon's menu")
    check_open_enabled(run, open_row)
    run.choose(menu, open_row)
    form = wait_for(lambda: (lambda f: f if f["visible"] else None)(program.form()), 10.0,
                    "\"Open\" to show the window")
    run.wait_menus_closed()
    run.shot("6-after-ok")
    check(form["window_rect"][:2] == [243, 106] and form["list_view"]["rows"] == [],
          "\"Open\" shows the window at 243, 106, with no rows")
    run.exit_from_icon_menu(program, "\"Exit\": the program")


# --- the whole run ---------------------------------------------------------------------------------

def inside(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with open("/proc/self/status") as status:
        bounding = int(next(l for l in status if l.startswith("CapBnd")).split()[1], 16)
    if bounding & (1 << 25):  # CAP_SYS_TIME
        print("FATAL: CAP_SYS_TIME is still in the bounding set", file=sys.stderr)
        return 2
    artifacts = os.path.abspath(args.artifacts)
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):
        if old.endswith(".png"):
            os.remove(os.path.join(artifacts, old))
    work = tempfile.mkdtemp(prefix="vesperon-wine-e2e-")
    processes = Processes(work)

    def scenarios(desktop, wine):
        run = Run(desktop, wine, work, artifacts)
        run.chrony_dir = args.chrony_dir
        the_window_and_its_icon(run, os.path.join(args.bin, "vesperon.exe"))
        synchronizations(run, os.path.join(args.bin, "clock-hooked", "vesperon.exe"), processes)
        missing_list(run, os.path.join(args.bin, "vesperon.exe"))

    return run_session(processes, work, artifacts, RUN_LIMIT,
                       lambda desktop: Wine(processes, desktop, work, args.guard, args.bin).start(),
                       scenarios, kept="screenshots")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--chrony-dir", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for program in ("vesperon.exe", "clock-hooked/vesperon.exe", "vesperon_inspect.exe",
                    "vesperon_menu_probe.dll", "windows_anchor.exe"):
        if not os.access(os.path.join(args.bin, program), os.R_OK):
            print(f"missing: {os.path.join(args.bin, program)}", file=sys.stderr)
            return 2
    if os.environ.get("VESPERON_WINE_INSIDE") == "1":
        return inside(args)
    # chronyd comes from Debian's package, unpacked once; there is no network inside.
    subprocess.run(["bash", CHRONYD_SCRIPT, "unpack", args.chrony_dir], check=True,
                   stdout=subprocess.DEVNULL, timeout=180)
    return subprocess.run(["unshare", "--net", "--", "setpriv", "--bounding-set", "-sys_time",
                           "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                          env=dict(os.environ, VESPERON_WINE_INSIDE="1")).returncode


if __name__ == "__main__":
    sys.exit(main())
