"""What a user sees, scenario by scenario. Each function takes a Session (harness/session.py)
and raises AssertionError at the first check that does not hold."""
import os
import re
import signal
import subprocess
import sys
import threading
import time

from harness import ocr
from harness.poll import WaitTimeout, read_until, wait_for, stays

TITLE = "vesperon"  # the application title: the executable's name
CAPTION = "Vesperon"
COUNTDOWN = re.compile(r"^Rem\. sec: (0|[1-9][0-9]*)$")
SUCCESS_PREFIX = "New synchronized time is: "
FAILURE_TEXT = "Error: synchronizing have been failed !"
SYNCHRONIZING = "Synchronizing..."


# --- reading the window through the accessibility tree -----------------------------------------

def status_panels(tree):
    """The status bar's two panels: the one node whose children are exactly two labels."""
    for node in tree.walk():
        children = node["children"]
        if len(children) == 2 and all(child["role"] == "label" for child in children):
            return [child.label() for child in children]
    return None


def countdown_value(tree):
    panels = status_panels(tree) if tree else None
    if not panels:
        return None
    match = COUNTDOWN.match(panels[0])
    return int(match.group(1)) if match else None


def list_rows(tree):
    table = tree.find(role="tree") or tree.find(role="table") or tree.find(role="tree table")
    if table is None:
        return None, None
    headers = [n for n in table.find_all(role="table column header")]
    cells = [n["name"] for n in table.find_all(role="table cell")]
    rows = [tuple(cells[i:i + 2]) for i in range(0, len(cells), 2)]
    return headers, rows


def progress_panel(tree):
    return tree.find(role="label", name=SYNCHRONIZING)


def showing(node):
    return node is not None and "showing" in node["states"]


# --- pieces shared by scenarios ------------------------------------------------------------------

def rows_without_servers(session):
    return [("First server", session.address(0)), ("Second server", session.address(1)),
            ("Third server", session.address(2))]


def show_by_double_click(session, program):
    session.double_click_icon(program)
    window = wait_for(program.main_window, 10.0, "the main window")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "the main window to show")
    return session.desktop.x.info(window.id)


def synchronize_from_menu_bar(session, program):
    """Chooses "&Synchronize it !" in the window's menu bar; returns the monotonic time."""
    menu = session.open_main_menu(program)
    menu.choose("Synchronize")
    return time.monotonic()


class ClockLogWatch:
    """Watches the guard's log closely during a run: notes this machine's real time at the
    moment each clock-setting call is written (to within a millisecond or two). The helper's
    audit lines, which the guard writes there too ("syslog ..."), are not counted."""

    def __init__(self, clock_log):
        self.clock_log = clock_log
        self.seen = []  # (monotonic, real time) per new line
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        lines = 0
        while not self._stop.is_set():
            try:
                with open(self.clock_log.path) as log:
                    count = sum(1 for line in log if not line.startswith("syslog "))
            except FileNotFoundError:
                count = 0
            if count > lines:
                now = (time.monotonic(), time.time())
                self.seen.extend([now] * (count - lines))
                lines = count
            time.sleep(0.001)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


def workarea(session):
    area = session.desktop.x.root_property("_NET_WORKAREA")
    return tuple(area[:4]) if area and len(area) >= 4 else (0, 0, 1024, 768)


def check_menu_states(session, menu, open_enabled, where):
    exit_ink, open_ink = menu.ink("Exit"), menu.ink("Open")
    menu.word("Synchronize")
    session.note(f"menu {where}: ink of Open {open_ink:.2f}, of Exit {exit_ink:.2f}")
    session.check(exit_ink > 0.8, f"\"Exit\" is enabled {where}")
    if open_enabled:
        session.check(open_ink > exit_ink - 0.15, f"\"Open\" is enabled {where}")
    else:
        session.check(open_ink < exit_ink - 0.25, f"\"Open\" is disabled (greyed) {where}")


# --- the scenarios ---------------------------------------------------------------------------

def scenario_01_start(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    icon = session.wait_icon(program)
    session.note(f"icon docked {time.monotonic() - program.started_at:.2f} s after start, "
                 f"{icon.width}x{icon.height} at {icon.x},{icon.y}")
    session.check(program.shown_windows() == [] and
                  stays(lambda: program.shown_windows() == [], 0.8),
                  "no window of the program is shown, only the icon")
    session.check(not any(w.id in session.desktop.x.client_list() for w in program.windows()),
                  "the program has no entry in the window manager's client list (taskbar)")

    tip, words = session.hover_tip(program, "tip", expected=[TITLE])
    session.check(len(words) == 1 and ocr.find_word(words, TITLE) is not None,
                  f"the icon's tip reads {TITLE!r} (OCR: {[w.text for w in words]})")
    session.move_pointer_away()
    # The hidden window's texts are not in the accessibility tree: open it and read panel 0,
    # which has been counting since start.
    show_by_double_click(session, program)
    value, after = program_wait(program, lambda: _count_and_age(program), 8.0,
                                "\"Rem. sec: \" in panel 0")
    session.shot("panel-0")
    # The first tick comes a second after the countdown starts, which is after start-up (a few
    # seconds at most, on a busy machine).
    session.check(3600 - after - 1 <= value <= 3600 - after + 4 and value <= 3599,
                  f"panel 0 reads \"Rem. sec: {value}\" {after:.1f} s after start")


def _count_and_age(program):
    tree = program.a11y_tree()
    age = time.monotonic() - program.started_at
    value = countdown_value(tree)
    return (value, age) if value is not None else None


def program_wait(program, condition, timeout, what):
    return wait_for(condition, timeout, what, interval=0.1)


def scenario_02_double_click(session):
    rows = rows_without_servers(session)
    session.write_server_list(rows)
    program = session.start_program()
    window = show_by_double_click(session, program)
    session.shot("shown")
    x = session.desktop.x
    session.check(window.name == CAPTION, f"the title bar reads {CAPTION!r} (X: {window.name!r})")
    corner = x.outer_corner(window.id)
    session.check(corner == (243, 106),
                  f"the window's outer corner, frame included, stands at 243, 106 (frame at "
                  f"{corner}, the program's own window at {window.x}, {window.y}, frame "
                  f"extents {x.frame_extents(window.id)})")
    actions = x.atom_list(window.id, "_NET_WM_ALLOWED_ACTIONS")
    session.note(f"the window manager allows {actions}")
    if actions is not None:
        refused = {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"} & set(actions)
        session.check(not refused and "_NET_WM_ACTION_MINIMIZE" in actions and
                      "_NET_WM_ACTION_CLOSE" in actions,
                      "the frame offers minimise and close but no maximise"
                      + (f" (it offers {sorted(refused)})" if refused else ""))
    limits = x.size_limits(window.id)
    session.check(limits is not None and limits[0] == limits[1] == (window.width, window.height),
                  f"the size is fixed: the window's size limits are {limits}")
    tree = program.a11y_tree()
    frame = tree.find(role="frame")
    session.check(frame is not None and frame["name"] == CAPTION,
                  f"the accessible window is named {CAPTION!r}")
    menubar = tree.find(role="menu bar")
    headers, shown_rows = list_rows(tree)
    table = tree.find(role="tree") or tree.find(role="table")
    panels_parent = next(n for n in tree.walk() if len(n["children"]) == 2 and
                         all(c["role"] == "label" for c in n["children"]))
    mx, my, mw, mh = menubar["extents"]
    tx, ty, tw, th = table["extents"]
    sx, sy, sw, sh = panels_parent["extents"]
    session.check(tw == 385 and sw == 385 and ty == my + mh and sy + sh - ty == 184,
                  f"the client area below the menu bar is 385 x {sy + sh - ty} "
                  f"(list {tw}x{th}, status bar {sw}x{sh})")
    session.check([h["name"] for h in headers] == ["Server", "IP"],
                  f"list columns {[h['name'] for h in headers]}")
    session.check([h["extents"][2] for h in headers] == [224, 128],
                  f"column widths {[h['extents'][2] for h in headers]}")
    session.check(shown_rows == rows, f"the rows are the test's list: {shown_rows}")
    panels = status_panels(tree)
    session.check(panels[1] == "", f"panel 1 is empty ({panels[1]!r})")
    session.check(not showing(progress_panel(tree)), "the \"Synchronizing...\" panel is hidden")
    # Panel 0 stays empty until the first tick, a second after start.
    value = program_wait(program, lambda: countdown_value(program.a11y_tree()), 5.0,
                         "the countdown in panel 0")
    session.check(value <= 3599, f"panel 0 reads \"Rem. sec: {value}\"")


def scenario_03_icon_menu(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    session.wait_icon(program)
    area = workarea(session)
    menu = session.right_press_icon(program, "menu-hidden")
    session.check(menu.opens_at_pointer(area),
                  f"the menu opens at the cursor on the press (pointer {menu.pointer}, menu "
                  f"{menu.window.rect}, work area {area})")
    check_menu_states(session, menu, open_enabled=True, where="while the window is hidden")
    session.release_right_button()
    session.close_menu(program, menu)

    show_by_double_click(session, program)
    menu = session.right_press_icon(program, "menu-shown")
    session.check(menu.opens_at_pointer(area),
                  f"the menu opens at the cursor (pointer {menu.pointer}, menu {menu.window.rect})")
    check_menu_states(session, menu, open_enabled=False, where="while the window is visible")
    session.release_right_button()
    session.close_menu(program, menu)

    # "Open" chosen while hidden shows the window: the enabled item works.
    window = program.main_window()
    session.desktop.xdotool("windowminimize", window.id)
    wait_for(lambda: program.stays_hidden(window), 10.0, "the window to hide")
    menu = session.right_press_icon(program, "menu-open")
    session.release_right_button()
    menu.choose("Open")
    wait_for(lambda: program.is_shown_normal(window), 10.0, "\"Open\" to show the window")
    session.note("\"Open\" chosen while hidden showed the window")


def scenario_04_minimise(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    session.wait_icon(program)
    x = session.desktop.x
    first_place = None
    for cycle in (1, 2, 3):
        window = show_by_double_click(session, program)
        place = (x.outer_corner(window.id), (window.x, window.y))
        first_place = first_place or place
        session.check(place == first_place,
                      f"cycle {cycle}: the window comes back where it was (frame corner and "
                      f"window {place}, first {first_place})")
        session.check(program.is_shown_normal(window) and
                      "_NET_WM_STATE_HIDDEN" not in window.net_wm_state,
                      f"cycle {cycle}: shown in the normal state (WM_STATE {window.wm_state}, "
                      f"{window.net_wm_state})")
        if cycle == 2:
            session.click_title_button(window, "minimise")
            how = "the title bar's minimise button"
        else:
            session.desktop.xdotool("windowminimize", window.id)
            how = "a minimise request to the window manager"
        wait_for(lambda: program.stays_hidden(window), 10.0, "the window to hide")
        session.note(f"cycle {cycle}: {how} hid the window")
        after = x.info(window.id)
        # A window manager that iconified the window on the request may leave its WM_STATE at
        # iconic after the program withdrew it; what counts is that it no longer manages it.
        session.check(window.id not in x.client_list() and (after is None or not after.viewable),
                      f"cycle {cycle}: hidden, not minimised: unmapped and no longer managed "
                      f"(WM_STATE {after.wm_state if after else None})")
        session.check(program.shown_windows() == [] and
                      stays(lambda: program.shown_windows() == [], 0.8),
                      f"cycle {cycle}: no ghost frame, nothing of the program mapped but the icon")
        session.shot(f"hidden-{cycle}")
    window = show_by_double_click(session, program)
    session.shot("shown-again")
    session.check(program.is_shown_normal(window), "after three cycles the window shows normally")


def _clock_set_after_run(session, program, watch, clicked, timeout):
    entries = wait_for(lambda: program.clock_log.entries(), timeout, "a clock set in the guard log")
    wait_for(lambda: watch.seen, 2.0, "the log watcher")
    session.check(stays(lambda: len(program.clock_log.entries()) == 1, 1.0),
                  "the guard recorded exactly one clock set")
    entry = entries[0]
    seen_mono, seen_real = watch.seen[0]
    return entry, entry["time"] - seen_real, seen_mono - clicked


def scenario_05_synchronize(session):
    silent = session.fake_server(0, "silent")
    li3 = session.fake_server(1, "li3")
    chrony = session.chronyd(2, faketime="+10s")
    session.note(f"chronyd under libfaketime +10s reads {chrony.offset():+.3f} s against this machine")
    session.write_server_list([("Silent", silent.address), ("Leap 3", li3.address),
                               ("chronyd +10 s", chrony.address)])
    program = session.start_program()
    show_by_double_click(session, program)
    watch = ClockLogWatch(program.clock_log)
    try:
        clicked = synchronize_from_menu_bar(session, program)
        entry, ahead, elapsed = _clock_set_after_run(session, program, watch, clicked, 25.0)
    finally:
        watch.stop()
    session.check(abs(ahead - 10.0) <= 0.020,
                  f"the clock was set {ahead:+.4f} s from the real time (10 s ahead, within 20 ms)")
    session.note(f"guard: {entry['call']}, CAP_SYS_TIME effective: {entry['effective']}")
    panel = program_wait(program, lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                         "the success text in panel 1")
    session.shot("synchronized")
    shown = re.match(r"^New synchronized time is: .+ (\d{1,2}):(\d{2}):(\d{2})( \S+)?$", panel)
    session.check(shown is not None, f"panel 1 reads {panel!r}")
    # The guard turned the clock set into a no-op, so the text shows this machine's own time.
    hours, minutes, seconds = (int(g) for g in shown.groups()[:3])
    now = time.localtime()
    apart = abs((hours % 12 * 3600 + minutes * 60 + seconds) -
                (now.tm_hour % 12 * 3600 + now.tm_min * 60 + now.tm_sec))
    session.check(min(apart, 43200 - apart) <= 5,
                  f"the time in it is the clock's time after the run ({apart} s from now)")
    # A server that never answers writes its request's line with nothing after it that the run
    # waits for (the leap-3 server writes its line before it replies): it is read until there.
    asked = read_until(lambda: (len(silent.requests()), len(li3.requests())),
                       lambda counts: counts[0] >= 1, 5.0)
    session.check(asked == (1, 1),
                  f"the silent and the leap-3 server were asked once each {asked}")
    cost = li3.requests()[0] - silent.requests()[0]
    session.check(9.9 <= cost <= 11.0, f"the silent server cost {cost:.2f} s of the run")
    session.check(9.5 <= elapsed <= 13.0, f"the run took {elapsed:.2f} s from the click")
    tree = program.a11y_tree()
    session.check(not showing(progress_panel(tree)), "\"Synchronizing...\" is hidden again")


def _panel1_starting(program, prefix):
    tree = program.a11y_tree()
    panels = status_panels(tree) if tree else None
    if panels and panels[1].startswith(prefix):
        return panels[1]
    return None


def scenario_06_all_bad(session):
    servers = [session.fake_server(0, "silent"), session.fake_server(1, "stratum0"),
               session.fake_server(2, "zero-transmit")]
    session.write_server_list([(s.mode, s.address) for s in servers])
    program = session.start_program()
    show_by_double_click(session, program)
    clicked = synchronize_from_menu_bar(session, program)
    program_wait(program, lambda: _panel1_starting(program, FAILURE_TEXT), 25.0,
                 "the failure text in panel 1")
    elapsed = time.monotonic() - clicked
    session.shot("failed")
    panels = status_panels(program.a11y_tree())
    session.check(panels[1] == FAILURE_TEXT, f"panel 1 reads {panels[1]!r}")
    session.check(program.clock_log.entries() == [], "the guard recorded no clock set")
    # The silent server's line is read until there, as in scenario 5; the others write theirs
    # before they reply.
    counts = read_until(lambda: [len(s.requests()) for s in servers],
                        lambda counts: counts[0] >= 1, 5.0)
    session.check(counts == [1, 1, 1], f"each server was asked once ({counts})")
    session.note(f"the run took {elapsed:.2f} s from the click")


def scenario_07_forged(session):
    genuine_offset = 20.0
    server = session.fake_server(0, "forge", offset=genuine_offset, forge_from_index=5)
    session.write_server_list([("Forged first", server.address)])
    program = session.start_program()
    session.wait_icon(program)
    watch = ClockLogWatch(program.clock_log)
    try:
        # This run comes from the icon menu's "Synchronize !", with the window hidden.
        menu = session.right_press_icon(program, "icon-menu")
        session.release_right_button()
        menu.choose("Synchronize")
        clicked = time.monotonic()
        entry, ahead, elapsed = _clock_set_after_run(session, program, watch, clicked, 15.0)
    finally:
        watch.stop()
    session.check(abs(ahead - genuine_offset) <= 0.050,
                  f"the genuine time was set: {ahead:+.4f} s from the real time (the genuine "
                  f"server is {genuine_offset:+.0f} s, the forgeries +320 s and +620 s)")
    # The server writes each reply's line just after sending it: the genuine reply can be
    # taken, and the clock set, before its line is there.
    sent = read_until(server.sent, lambda lines: len(lines) >= 3, 5.0)
    session.check(len(server.requests()) == 1 and len(sent) == 3 and
                  sent[0].startswith("forged-source") and sent[1] == "wrong-originate" and
                  sent[2] == "genuine",
                  f"the server was asked once and sent, in this order: {sent}")
    show_by_double_click(session, program)
    panel = program_wait(program, lambda: _panel1_starting(program, SUCCESS_PREFIX), 10.0,
                         "the success text in panel 1")
    session.shot("synchronized")
    session.note(f"panel 1 reads {panel!r}")


def error_boxes(session, program):
    """The program's shown windows that the window manager manages, other than the main one."""
    clients = session.desktop.x.client_list()
    return [w for w in program.shown_windows()
            if w.id in clients and not w.name.startswith(CAPTION)]


def scenario_08_no_list(session):
    program = session.start_program()  # the folder holds no ntpservlist.ini
    expected = (f"Cannot open file \"{os.path.realpath(session.folder)}/ntpservlist.ini\". "
                f"No such file or directory.")

    def boxes():
        return error_boxes(session, program)
    box = wait_for(boxes, 10.0, "an error box")[0]
    session.shot("error-box")
    session.check(stays(lambda: len(boxes()) == 1, 0.8), "exactly one box is shown")
    session.check(box.name == TITLE, f"its caption is the title {TITLE!r} (X: {box.name!r})")
    tree = program.a11y_tree()
    dialog = next((n for n in tree.walk() if n["role"] in ("dialog", "alert")
                   and showing(n)), None)
    session.check(dialog is not None and dialog["name"] == TITLE,
                  f"the accessible box is named {TITLE!r}")
    texts = [n.label() for n in dialog.find_all(role="label") if n.label()]
    session.check(expected in texts, f"its text is {expected!r} (read: {texts})")
    ok = dialog.find(role="push button", name="OK")
    session.check(ok is not None and len(list(dialog.find_all(role="push button"))) == 1,
                  "it has one button, OK")
    # The toolkit's idea of where the box stands can lag behind the window manager's placing;
    # the button's place inside the box, added to the box's place from the X server, is exact.
    dx, dy, _, _ = dialog["extents"]
    bx, by, bw, bh = ok["extents"]
    session.note(f"box at {box.rect} on the X server; the toolkit puts it at "
                 f"{dialog['extents']} and its OK button at {ok['extents']}")
    session.desktop.xdotool("mousemove", box.x + bx - dx + bw // 2, box.y + by - dy + bh // 2,
                            "click", 1)
    wait_for(lambda: not boxes(), 10.0, "the box to close")
    session.wait_icon(program)
    session.check(True, "after OK the icon is in the notification area")
    show_by_double_click(session, program)
    first = program_wait(program, lambda: countdown_value(program.a11y_tree()), 5.0, "a count")
    later = program_wait(program, lambda: (lambda v: v if v is not None and v < first else None)(
        countdown_value(program.a11y_tree())), 5.0, "the count to go down")
    session.check(later < first, f"the countdown runs ({first} then {later})")
    session.shot("after-ok")
    _, rows = list_rows(program.a11y_tree())
    session.check(rows == [], f"the list is empty ({rows})")


# The hour of scenario 9 passes on an accelerated clock: libfaketime runs the program's clocks,
# and the waits it computes from them, HOURLY_RATE times too fast. That shortens the limits inside
# a run by as much: the reply's 10 s and the clock helper's 5 s. At 500 times the helper had 10 ms
# of real time to start, set and answer, which a busy machine exceeds (seen: the guard logged the
# set, and the program, having given up, showed the failure text), and the program, ticking 500
# times a second, took 40 % of a core even at rest. At 100 times the helper has 50 ms, the program
# takes 8 %, and the hour lasts 36 s.
HOURLY_RATE = 100
COUNTDOWN_TICKS = 3600  # the countdown's start; the run comes at the tick after it reaches 0
# What a wait for the countdown allows beyond its ticks: one reading of the accessibility tree,
# which a busy machine can stretch to seconds, and a run's own limits (15 s of program time).
READING_SLACK = 5.0


def wait_for_ticks(program, condition, ticks, rate, what, describe):
    """Waits for what `ticks` more ticks of the countdown bring. A tick comes every 1/rate s of
    real time when the program keeps up; the deadline allows each twice that. describe() tells,
    on a timeout, how far the countdown got."""
    limit = 2.0 * ticks / rate + READING_SLACK
    try:
        return program_wait(program, condition, limit, what)
    except WaitTimeout as error:
        raise WaitTimeout(f"{error}: {ticks} ticks at {rate} a second; {describe()}") from None


def scenario_09_hourly(session):
    chrony = session.chronyd(0)
    session.write_server_list([("chronyd", chrony.address)])
    rate = HOURLY_RATE
    program = session.start_program(faketime=f"+0 x{rate}")
    show_by_double_click(session, program)  # the countdown is read from the shown window
    samples = []  # (monotonic, panel 0 value, clock sets so far)

    def sample():
        # A reading is placed before or after the run by the guard's log around it; one that
        # the run overlapped is not kept.
        sets = len(program.clock_log.entries())
        value = countdown_value(program.a11y_tree())
        if value is not None and len(program.clock_log.entries()) == sets:
            samples.append((time.monotonic(), value, sets))
        return len(program.clock_log.entries())

    def progress():
        if len(samples) < 2:
            return f"{len(samples)} readings of the countdown"
        (t0, v0, s0), (t1, v1, s1) = samples[0], samples[-1]
        return (f"the countdown read {v0} (sets {s0}) and {t1 - t0:.1f} s later {v1} (sets {s1}); "
                f"panels {_panels(program)}")
    watch = ClockLogWatch(program.clock_log)
    try:
        # The first reading, which the accessibility reader can take seconds to give on a busy
        # machine, is due before the run: within the hour's ticks.
        wait_for_ticks(program, lambda: sample() >= 1 or samples, COUNTDOWN_TICKS, rate,
                       "a reading of the countdown", progress)
        session.check(samples and samples[0][2] == 0,
                      f"the countdown was read before the run ({samples[:1]})")
        first = samples[0][1]
        wait_for_ticks(program, lambda: sample() >= 1, first + 1, rate, "the automatic run",
                       progress)
        wait_for_ticks(program,
                       lambda: sample() >= 1 and samples[-1][2] >= 1 and samples[-1][1] < 2500,
                       COUNTDOWN_TICKS - 2500, rate,
                       "the countdown to run on after the automatic run", progress)
    finally:
        watch.stop()
    set_at_real = watch.seen[0][1]
    before = [v for _, v, sets in samples if sets == 0]
    after = [v for _, v, sets in samples if sets >= 1]
    counted = [(t, v) for t, v, sets in samples if sets == 0]
    pace = (counted[0][1] - counted[-1][1]) / max(counted[-1][0] - counted[0][0], 1e-3)
    session.note(f"countdown samples before the run: {before[:3]} ... {before[-3:]}; "
                 f"after: {after[:3]} ... {after[-3:]}; before the run it fell {pace:.0f} a "
                 f"second ({rate} when the program keeps up)")
    session.check(all(a >= b for a, b in zip(before, before[1:])) and before[-1] <= 600,
                  f"before the run the countdown fell steadily to {before[-1]}")
    session.check(after[0] >= 3000 and all(a >= b for a, b in zip(after, after[1:])),
                  f"the countdown restarted ({after[0]} just after the run) and runs on")
    entries = program.clock_log.entries()
    session.check(len(entries) == 1, f"exactly one automatic run set the clock ({len(entries)})")
    # The program's own clock runs many times too fast, so by now it is about an hour ahead;
    # the exchange's round trip, stretched as much, is the only error left (seconds).
    session.check(abs(entries[0]["time"] - set_at_real) < 30.0,
                  f"it set the server's time ({entries[0]['time'] - set_at_real:+.2f} s from this "
                  f"machine's clock; the program's own clock ran {rate} times too fast)")
    # The run writes its outcome to panel 1 before it gives the event loop back; the readings
    # above came after that, so this is the run's outcome, read until the tree gives it.
    panel = program_wait(program, lambda: (_panels(program) or [None, None])[1], 10.0,
                         "the outcome in panel 1")
    session.check(panel.startswith(SUCCESS_PREFIX),
                  f"panel 1 reads {panel!r}" + (
                      f" (the helper set the clock, so the program gave up on its answer: it "
                      f"waits 5 s of its own time for it, {5000 / rate:.0f} ms of real time here)"
                      if panel == FAILURE_TEXT else ""))
    session.shot("after-run")


def _panels(program):
    tree = program.a11y_tree()
    return status_panels(tree) if tree else None


def check_ended(session, program, how):
    """The orderly end that "Exit" gives: FormDestroy ran, so the status is 0, and the icon went."""
    status = program.wait_exit(10.0)
    session.check(status == 0, f"{how}: the program ended with exit status 0 ({status})")
    # The X server takes a client's windows away when it handles the closed connection, which
    # can come after the process has been reaped.
    left = read_until(lambda: session.desktop.x.windows_of_pid(program.pid), lambda w: w == [],
                      5.0)
    session.check(left == [], f"{how}: the icon has left the notification area (windows of the "
                              f"program left: {left})")
    session.shot(f"after-{how.replace(' ', '-')}")


def scenario_10_exit(session):
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    session.wait_icon(program)
    menu = session.right_press_icon(program, "menu")
    session.release_right_button()
    menu.choose("Exit")
    check_ended(session, program, "Exit in the icon menu")

    program = session.start_program()
    window = show_by_double_click(session, program)
    session.desktop.xdotool("windowactivate", "--sync", window.id)
    session.desktop.xdotool("key", "alt+F4")
    check_ended(session, program, "Alt F4")

    program = session.start_program()
    window = show_by_double_click(session, program)
    session.shot("before-close-button")
    session.click_title_button(window, "close")
    check_ended(session, program, "the close button")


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


def exported_menu(bus, name, menu_path):
    """The items of the menu the item exports, as (label, enabled, type) in order."""
    import dbus
    exported = dbus.Interface(bus.get_object(name, menu_path), "com.canonical.dbusmenu")
    _, (_, _, children) = exported.GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                              dbus.Array([], signature="s"))
    return [(str(p.get("label", "")), bool(p.get("enabled", True)), str(p.get("type", "")))
            for _, p, _ in children]


def check_exported_menu(session, items, where):
    # The menu protocol marks an access key with "_": a host that draws the menu itself shows
    # the letters our own menu shows.
    marked = [label for label, _, kind in items if kind != "separator"]
    labels = [label.replace("&", "").replace("_", "") for label in marked]
    session.check(labels == ["Open", "Synchronize !", "Exit"],
                  f"{where} holds Open, Synchronize !, Exit ({labels})")
    session.check(marked == ["_Open", "_Synchronize !", "_Exit"],
                  f"{where}: its items carry the letters O, S and E ({marked})")
    kinds = [kind for _, _, kind in items]
    separators = [label for label, _, kind in items if kind == "separator"]
    session.check(kinds == ["", "", "separator", ""] and separators == [""],
                  f"{where}: one separator, before Exit, with no label ({items})")


def scenario_12_signals(session):
    """kill, a session's log-out, Ctrl+C and a closed terminal end the program as "Exit" does."""
    session.write_server_list(rows_without_servers(session))
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        program = session.start_program()
        session.wait_icon(program)
        os.kill(program.pid, number)
        check_ended(session, program, signal.Signals(number).name)
    # While start-up shows its error box there is no main window yet: the box goes as well.
    os.remove(os.path.join(session.folder, "ntpservlist.ini"))
    program = session.start_program()
    wait_for(lambda: error_boxes(session, program), 10.0, "the error box at start-up")
    os.kill(program.pid, signal.SIGTERM)
    check_ended(session, program, "SIGTERM during the error box")


def menu_after_keys(session, program, keys, label, expected=("Synchronize", "Exit")):
    """Types keys (xdotool names) to the focused window and reads the menu they open. A menu
    is taller than the icon's tip, which may also be up."""
    from harness.session import Menu
    before = {w.id for w in program.popups()}
    session.desktop.xdotool("key", *keys)
    popup = wait_for(lambda: [w for w in program.popups()
                              if w.id not in before and w.height > 40],
                     10.0, f"a menu after {' then '.join(keys)}")[0]
    return Menu(session, popup, session.desktop.x.pointer(), label, expected)


# A menu opened from the keyboard shows its first item highlighted, light on dark; OCR then
# reliably finds that item's words but often loses the rows below it.
FROM_KEYBOARD = ("Synchronize",)


def check_drop_down_of_main_menu(session, program, menu, how):
    """The menu that opened is the menu bar's: it hangs below the bar's "Main menu"."""
    item = program.a11y_tree().find(role="menu item", name="Main menu")
    x, y, width, height = item["extents"]
    session.check(abs(menu.window.x - x) <= 6 and abs(menu.window.y - (y + height)) <= 6,
                  f"{how} opened the drop-down below \"Main menu\" (menu {menu.window.rect}, "
                  f"item {item['extents']}; OCR read {[w.text for w in menu.words]})")


def show_with_keyboard_focus(session, program):
    window = show_by_double_click(session, program)
    session.move_pointer_away()  # off the icon, whose tip would come up, and off the window
    session.desktop.xdotool("windowactivate", "--sync", window.id)
    return window


def scenario_13_accelerators(session):
    """Letters in both menus: Alt+M opens "Main menu", "e" chooses "Exit" in either menu, F10
    and a lone Alt reach the menu bar."""
    session.write_server_list(rows_without_servers(session))
    program = session.start_program()
    show_with_keyboard_focus(session, program)
    menu = menu_after_keys(session, program, ["F10"], "f10")
    check_drop_down_of_main_menu(session, program, menu, "F10")
    session.close_menu(program, menu)
    # Escape closes the menu and leaves the keyboard on the bar; a second one gives it back.
    session.desktop.xdotool("key", "Escape")
    menu = menu_after_keys(session, program, ["alt+m"], "alt-m", FROM_KEYBOARD)
    check_drop_down_of_main_menu(session, program, menu, "Alt+M")
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e in Main menu")

    program = session.start_program()
    session.wait_icon(program)
    menu = session.right_press_icon(program, "icon-menu")
    session.release_right_button()
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e in the icon menu")

    # A lone Alt moves the keyboard to the bar, where the letter alone opens the menu.
    program = session.start_program()
    show_with_keyboard_focus(session, program)
    menu = menu_after_keys(session, program, ["alt", "m"], "alt-then-m", FROM_KEYBOARD)
    check_drop_down_of_main_menu(session, program, menu, "Alt, then M,")
    session.desktop.xdotool("key", "e")
    check_ended(session, program, "e after a lone Alt")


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
    1: ("start", scenario_01_start),
    2: ("double-click", scenario_02_double_click),
    3: ("icon-menu", scenario_03_icon_menu),
    4: ("minimise", scenario_04_minimise),
    5: ("synchronize", scenario_05_synchronize),
    6: ("all-bad", scenario_06_all_bad),
    7: ("forged", scenario_07_forged),
    8: ("no-list", scenario_08_no_list),
    9: ("hourly", scenario_09_hourly),
    10: ("exit", scenario_10_exit),
    11: ("dbus-tray", scenario_11_dbus_tray),
    12: ("signals", scenario_12_signals),
    13: ("accelerators", scenario_13_accelerators),
    14: ("late-tray", scenario_14_late_tray),
    15: ("sni-host", scenario_15_sni_host),
    16: ("both-areas", scenario_16_both_areas),
}
