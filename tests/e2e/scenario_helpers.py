"""What the end-to-end scenarios share: the texts the program shows, reading its window through
the accessibility tree, and the steps and checks more than one scenario takes (the desktop tests
in tests/desktops take them too)."""
import re
import threading
import time

from harness.poll import read_until, stays, wait_for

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


def check_menu_states(session, menu, open_enabled, where):
    exit_ink, open_ink = menu.ink("Exit"), menu.ink("Open")
    menu.word("Synchronize")
    session.note(f"menu {where}: ink of Open {open_ink:.2f}, of Exit {exit_ink:.2f}")
    session.check(exit_ink > 0.8, f"\"Exit\" is enabled {where}")
    if open_enabled:
        session.check(open_ink > exit_ink - 0.15, f"\"Open\" is enabled {where}")
    else:
        session.check(open_ink < exit_ink - 0.25, f"\"Open\" is disabled (greyed) {where}")


def program_wait(program, condition, timeout, what):
    return wait_for(condition, timeout, what, interval=0.1)


def _clock_set_after_run(session, program, watch, clicked, timeout):
    entries = wait_for(lambda: program.clock_log.entries(), timeout, "a clock set in the guard log")
    wait_for(lambda: watch.seen, 2.0, "the log watcher")
    session.check(stays(lambda: len(program.clock_log.entries()) == 1, 1.0),
                  "the guard recorded exactly one clock set")
    entry = entries[0]
    seen_mono, seen_real = watch.seen[0]
    return entry, entry["time"] - seen_real, seen_mono - clicked


def _panel1_starting(program, prefix):
    tree = program.a11y_tree()
    panels = status_panels(tree) if tree else None
    if panels and panels[1].startswith(prefix):
        return panels[1]
    return None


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
