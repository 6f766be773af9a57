"""What a user sees of the window and the icon, scenario by scenario: the program starts as an
icon, its window shows by a double-click, hides when minimised, a missing list is told in a box
at start, and a signal ends it as "Exit" does. Each function takes a Session
(harness/session.py) and raises AssertionError at the first check that does not hold."""
import os
import signal
import time

from harness import ocr
from harness.poll import stays, wait_for
from scenario_helpers import (CAPTION, TITLE, check_ended, countdown_value, list_rows,
                              program_wait, progress_panel, rows_without_servers,
                              show_by_double_click, showing, status_panels)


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


SCENARIOS = {
    1: ("start", scenario_01_start),
    2: ("double-click", scenario_02_double_click),
    4: ("minimise", scenario_04_minimise),
    8: ("no-list", scenario_08_no_list),
    12: ("signals", scenario_12_signals),
}
