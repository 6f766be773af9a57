"""One scenario's run on one window manager: its folder, desktop, servers, program and
screenshots, and the user's gestures on the icon and the menus."""
import os
import random
import shutil
import socket
import tempfile
from . import ocr, runner
from .desktop import Desktop
from .ntp import Chronyd, FakeServer
from .poll import wait_for
from .processes import Processes
from .program import Program

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

# Where the title-bar buttons of the default themes stand: pixels from the frame's right edge
# to the button's centre (icewm: fullscreen, roll-up, minimise, close; fluxbox: minimise,
# close; a window without a maximise button, as ours).
TITLE_BUTTONS = {
    "icewm": {"minimise": 43, "close": 18},
    "fluxbox": {"minimise": 27, "close": 10},
}


class Session:
    def __init__(self, config, wm, scenario_id, subnet, tray=True):
        self.config = config  # binary, guard, artifacts, chrony_dir
        self.wm = wm
        self.scenario_id = scenario_id
        # Servers of this run live at 127.0.<subnet>.2, .3, ...: the preferred subnet, or, when
        # another run (a parallel test, a second checkout) holds port 123 there, a free one.
        self.subnet = free_subnet(subnet)
        self.artifacts = os.path.join(config.artifacts, wm)
        os.makedirs(self.artifacts, exist_ok=True)
        for old in os.listdir(self.artifacts):  # an earlier run's pictures of this scenario
            if old.startswith(f"{scenario_id}-") and old.endswith(".png"):
                os.remove(os.path.join(self.artifacts, old))
        self.run_dir = tempfile.mkdtemp(prefix=f"vesperon-e2e-{wm}-{scenario_id}-")
        self.folder = os.path.join(self.run_dir, "cwd")  # the program's current folder
        os.makedirs(self.folder)
        self.processes = Processes(self.run_dir)
        self.desktop = None
        self.tray = tray
        self.notes = []
        self.shots = []

    # --- life ------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.desktop = Desktop(self.processes, self.run_dir, self.wm, self.tray).start()
        except BaseException:
            self._finish(failed=True)
            raise
        return self

    def __exit__(self, kind, value, trace):
        self._finish(failed=kind is not None)
        return False

    def _finish(self, failed):
        if failed and self.desktop and self.desktop.display:
            try:
                self.shot("failure")
            except Exception as error:  # the failure itself matters more than its picture
                self.note(f"no failure screenshot: {error}")
        if self.desktop:
            self.desktop.stop()
        self.processes.stop_all()
        logs = os.path.join(self.artifacts, f"{self.scenario_id}-logs")
        shutil.rmtree(logs, ignore_errors=True)
        os.makedirs(logs)
        for name in os.listdir(self.run_dir):
            if name.endswith((".log", ".out")):
                shutil.copy(os.path.join(self.run_dir, name), logs)
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def note(self, text):
        self.notes.append(text)
        print(f"[{self.wm} {self.scenario_id}] {text}", flush=True)

    def check(self, condition, text):
        runner.check(condition, text, self.note)

    def shot(self, label):
        path = os.path.join(self.artifacts, f"{self.scenario_id}-{label}.png")
        self.desktop.screenshot(path)
        self.shots.append(path)
        return path

    # --- servers and the server list ---------------------------------------------------------

    def address(self, index):
        if not 0 <= index < SERVER_SLOTS:
            raise ValueError(f"server slot {index} out of range")
        return f"127.0.{self.subnet}.{index + 2}"

    def fake_server(self, index, mode, offset=0.0, forge_from_index=None):
        forge_from = self.address(forge_from_index) if forge_from_index is not None else None
        return FakeServer(self.processes, self.run_dir, self.address(index), mode, offset,
                          forge_from)

    def chronyd(self, index, faketime=None):
        return Chronyd(self.processes, self.run_dir, self.config.chrony_dir,
                       self.address(index), faketime)

    def write_server_list(self, rows):
        """rows: (display name, address) pairs, written as the program reads them."""
        with open(os.path.join(self.folder, "ntpservlist.ini"), "w", newline="") as out:
            for name, address in rows:
                out.write(f"{name}\r\n{address}\r\n")

    # --- the program -----------------------------------------------------------------------

    def start_program(self, faketime=None):
        extra, preload = {}, []
        if faketime:
            extra["FAKETIME"] = faketime
            preload.append(FAKETIME_LIBRARY)
        program = Program(self.desktop, self.processes, self.config.binary, self.config.guard,
                          self.folder, extra_env=extra, preload_after_guard=preload)
        program.start()
        self.note(f"program started, pid {program.pid}; clock guard mapped in its memory")
        return program

    def wait_icon(self, program, timeout=10.0):
        return wait_for(program.tray_icon, timeout, "the icon in the notification area")

    def double_click_icon(self, program):
        icon = self.wait_icon(program)
        self.desktop.xdotool("mousemove", "--window", icon.id, 8, 8,
                             "click", "--repeat", 2, "--delay", 80, 1)

    def hover_tip(self, program, label, expected):
        """Rests the pointer on the icon and reads the tip that appears."""
        icon = self.wait_icon(program)
        self.desktop.xdotool("mousemove", "--window", icon.id, 8, 8)
        tip = wait_for(lambda: program.popups(), 10.0, "the icon's tip")[0]
        words = self.read_painted(label, _grown(tip.rect, 4), expected)
        return tip, words

    def read_painted(self, label, rect, expected, timeout=8.0):
        """Screenshots rect until OCR finds every expected word there (a window can be mapped
        before it is painted); returns the words of the last screenshot."""
        result = []

        def painted():
            path = self.shot(label)
            result[:] = ocr.read_words(path, rect)
            return all(ocr.find_word(result, word) for word in expected)
        try:
            wait_for(painted, timeout, f"{expected} on the screen", interval=0.1)
        except AssertionError as error:
            raise AssertionError(f"{error}; OCR read {[w.text for w in result]}") from None
        return result

    def move_pointer_away(self):
        self.desktop.xdotool("mousemove", 600, 20)

    def right_press_icon(self, program, label, expected=("Open", "Exit")):
        """Presses the right button on the icon and reads the menu that opens (still pressed)."""
        icon = self.wait_icon(program)
        before = {w.id for w in program.popups()}
        self.desktop.xdotool("mousemove", "--window", icon.id, 8, 8, "mousedown", 3)
        pointer = self.desktop.x.pointer()
        menu = wait_for(lambda: [w for w in program.popups()
                                 if w.id not in before and w.height > 40],
                        10.0, "the icon's menu")[0]
        return Menu(self, menu, pointer, label, expected)

    def release_right_button(self):
        self.desktop.xdotool("mouseup", 3)

    def close_menu(self, program, menu):
        self.desktop.xdotool("key", "Escape")
        wait_for(lambda: not _still_viewable(self.desktop.x, menu.window.id), 5.0,
                 "the menu to close")

    def click_title_button(self, window, button):
        """Clicks the minimise or close button in the window manager's title bar."""
        x = self.desktop.x
        frame = x.info(x.top_level_frame(window.id))
        top = (x.frame_extents(window.id) or (0, 0, 20, 0))[2]
        self.desktop.xdotool("mousemove", frame.x + frame.width - TITLE_BUTTONS[self.wm][button],
                             frame.y + top // 2, "click", 1)

    def open_main_menu(self, program):
        """Clicks "Main menu" in the window's menu bar; returns the opened drop-down."""
        tree = program.a11y_tree()
        item = tree.find(role="menu item", name="Main menu")
        if item is None:
            raise AssertionError("no \"Main menu\" in the menu bar")
        x, y, width, height = item["extents"]
        before = {w.id for w in program.popups()}
        self.desktop.xdotool("mousemove", x + width // 2, y + height // 2, "click", 1)
        menu = wait_for(lambda: [w for w in program.popups() if w.id not in before],
                        10.0, "the drop-down of \"Main menu\"")[0]
        return Menu(self, menu, self.desktop.x.pointer(), "main-menu", ("Synchronize", "Exit"))


class Menu:
    """An open menu as seen on the screen: its window and the words OCR finds on it."""

    def __init__(self, session, window, pointer, label, expected):
        self.session = session
        self.window = window
        self.pointer = pointer
        self.words = session.read_painted(label, window.rect, expected)
        self.screenshot = session.shots[-1]

    def word(self, text):
        found = ocr.find_word(self.words, text)
        if found is None:
            raise AssertionError(f"OCR did not find {text!r} on the menu; it read "
                                 f"{[w.text for w in self.words]}")
        return found

    def ink(self, text):
        return ocr.ink_darkness(self.screenshot, self.word(text))

    def choose(self, text):
        x, y = self.word(text).centre
        self.session.desktop.xdotool("mousemove", x, y, "click", 1)

    def opens_at_pointer(self, workarea):
        """The menu has a corner at the pointer; where the screen's work area leaves no room
        for it on that side, it stands against the work area's edge instead."""
        px, py = self.pointer
        x, y, width, height = self.window.rect
        ax, ay, aw, ah = workarea
        near = lambda a, b: abs(a - b) <= 2

        def fits(start, size, point, low, high):
            return (near(start, point) or near(start + size, point) or
                    (point + size > high and near(start + size, high)) or
                    (point - size < low and near(start, low)))
        return fits(x, width, px, ax, ax + aw) and fits(y, height, py, ay, ay + ah)


SERVER_SLOTS = 8  # addresses .2 to .9 of a subnet


def free_subnet(preferred):
    candidates = [preferred] + random.Random().sample(range(10, 250), 60)
    for subnet in candidates:
        if all(_port_123_free(f"127.0.{subnet}.{host}") for host in range(2, 2 + SERVER_SLOTS)):
            return subnet
    raise AssertionError("no loopback subnet with a free port 123")


def _port_123_free(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind((address, 123))
        except OSError:
            return False
    return True


def _still_viewable(x, wid):
    info = x.info(wid)
    return info is not None and info.viewable


def _grown(rect, margin):
    x, y, width, height = rect
    return (max(0, x - margin), max(0, y - margin), width + 2 * margin, height + 2 * margin)
