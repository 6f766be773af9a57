"""GNOME Shell 43 on the test's Xvfb, run from its Debian 12 root (rootsession.py), with the
AppIndicator extension: the extension owns org.kde.StatusNotifierWatcher on the session bus,
draws each registered item as an icon in the top bar (a single click opens the item's exported
menu, drawn by the shell; a double click sends Activate) and takes the X11 tray selection too.

The shell draws its panel and menus inside its own compositor, so they are no X windows: the
icon and the menu are found on screenshots, as what changed against a picture taken before.
"""
import os
import re
import signal
import subprocess

from harness.desktop import WATCHER
from harness.poll import wait_for
from rootsession import RootSession, make_root

EXTENSION = "ubuntu-appindicators@ubuntu.com"
DCONF_SERVICE = "/usr/libexec/dconf-service"
ROOT_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

SETTINGS = [
    ("org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']"),
    # Without a display manager the shell says at start that it cannot lock the screen; no
    # banner may cover the panel in a screenshot, and the screen never blanks.
    ("org.gnome.desktop.notifications", "show-banners", "false"),
    ("org.gnome.desktop.screensaver", "lock-enabled", "false"),
    ("org.gnome.desktop.session", "idle-delay", "uint32 0"),
]

# The harness's Xvfb screen is 1024 x 768; the shell's top bar is 32 pixels high. Its right
# half holds the extension's icons (the clock is in the middle).
SCREEN_WIDTH = 1024
PANEL_HEIGHT = 32
STATUS_AREA = (640, 0, SCREEN_WIDTH - 640, PANEL_HEIGHT)
# A changed pixel differs from the picture before by more than this, in grey: the menu's dark
# grey on the blue desktop differs by some 6 %; what did not change is the same to the bit.
CHANGE_THRESHOLD = "2%"
STARTED_LINE = "GNOME Shell started at"


class GnomeShell:
    """The root's session (system bus, dconf with the test's settings) and the shell itself,
    which a test starts, kills and starts again."""

    def __init__(self, desktop, processes):
        self.desktop = desktop
        self.processes = processes
        self.root = RootSession(processes, make_root("gnome"), desktop.run_dir)
        self.env = dict(desktop.base_env(), PATH=ROOT_PATH, XDG_SESSION_TYPE="x11",
                        XDG_CURRENT_DESKTOP="GNOME")
        self.shell = None
        self.starts = 0

    def start_session(self):
        self.root.start()
        self.root.start_system_bus(self.env)
        # dconf keeps the settings; the bus would start it on the first write, this bus starts
        # nothing, so it is the test's own child.
        self.root.start_process("dconf-service", [DCONF_SERVICE], self.env)
        wait_for(lambda: self.desktop.bus_has_owner("ca.desrt.dconf"), 10.0, "dconf's service")
        for schema, key, value in SETTINGS:
            result = self.root.run(["gsettings", "set", schema, key, value], self.env)
            if result.returncode != 0:
                raise AssertionError(f"gsettings set {schema} {key}: {result.stderr.strip()}")
        return self

    # --- the shell ----------------------------------------------------------------------------

    def start_shell(self):
        """Starts the shell and waits for its watcher and the end of its start; then leaves
        the overview the shell opens at start, as a user does, with Escape."""
        self.starts += 1
        self.shell = self.root.start_process(
            "gnome-shell", ["gnome-shell", "--x11", "--replace", "--sm-disable"], self.env,
            cwd=self.env["HOME"])
        wait_for(lambda: self._running() and self.desktop.bus_has_owner(WATCHER), 30.0,
                 "the shell's StatusNotifierWatcher (the AppIndicator extension)")
        # Each start appends to the one log of the shell.
        log = os.path.join(self.desktop.run_dir, "gnome-shell.log")
        wait_for(lambda: self._running() and _read(log).count(STARTED_LINE) == self.starts,
                 30.0, "the shell to finish starting")
        self.desktop.xdotool("key", "Escape")
        wait_for(self._panel_opaque, 10.0, "the shell to leave its overview")
        holding = self.root.holding_clock_right()
        if holding:
            raise AssertionError(f"processes in the root hold CAP_SYS_TIME: {holding}")
        return self

    def _running(self):
        if self.shell.poll() is not None:
            raise AssertionError(f"gnome-shell ended with status {self.shell.returncode}; "
                                 "see its log")
        return True

    def _panel_opaque(self):
        """Outside the overview the top bar is black; in it the bar shows the overview's
        grey through it."""
        return _pixel(self.desktop.screenshot(self._scratch("panel")), 320, 4) == (0, 0, 0)

    def stop_shell(self, how=signal.SIGTERM):
        """Ends the shell by its pid with the signal given; waits for its watcher to go."""
        if self.shell.poll() is None:  # never a signal to a pid the shell no longer holds
            os.kill(self.shell.pid, how)
        wait_for(lambda: self.shell.poll() is not None, 10.0, "gnome-shell to end")
        self.processes.stop(self.shell)
        wait_for(lambda: not self.desktop.bus_has_owner(WATCHER), 10.0,
                 "the shell's watcher to leave the bus")
        self.shell = None

    # --- what the extension's watcher holds --------------------------------------------------

    def registered_items(self):
        """RegisteredStatusNotifierItems: "<unique bus name>@<object path>" per item."""
        return self.desktop.registered_items()

    def item_of(self, pid):
        """(bus name, object path) of the registered item whose connection is process pid."""
        for entry in self.registered_items():
            name, _, path = entry.partition("@")
            if self.desktop.bus_unix_pid(name) == pid:
                return name, path or "/StatusNotifierItem"
        return None

    # --- the panel and its menus, on screenshots -----------------------------------------

    def _scratch(self, label):
        return os.path.join(self.desktop.run_dir, f"{label}.png")

    def changed_box(self, before, after, area):
        """The box (x, y, width, height) of what differs between two screenshots in area, or
        None when nothing does."""
        x, y, width, height = area
        out = subprocess.run(
            ["/usr/bin/convert", before, after, "-compose", "difference", "-composite",
             "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace", "Gray",
             "-threshold", CHANGE_THRESHOLD, "-format", "%@", "info:"],
            check=True, capture_output=True, text=True, timeout=30).stdout.strip()
        match = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out)
        if not match:
            return None
        w, h, dx, dy = map(int, match.groups())
        if w < 4 or h < 4:  # an all-black difference trims to a single pixel
            return None
        return (x + dx, y + dy, w, h)

    def icon_box(self, blank, label, timeout=10.0):
        """The item's icon in the top bar: what a screenshot shows there that the blank
        panel's picture did not. Waits for the same box twice in a row (drawn, not moving)."""
        boxes = []

        def settled():
            boxes.append(self.changed_box(blank, self.desktop.screenshot(self._scratch(label)),
                                          STATUS_AREA))
            return len(boxes) >= 2 and boxes[-1] is not None and boxes[-1] == boxes[-2]
        wait_for(settled, timeout, "the item's icon drawn in the top bar", interval=0.2)
        return boxes[-1]


def box_centre(box):
    x, y, width, height = box
    return x + width // 2, y + height // 2


def negated(path):
    """The screenshot with light and dark swapped, and the menu's ground (grey 48 negated,
    81 %) made white: the shell writes light text on a dark menu, and OCR and the ink measure
    expect dark text on a light ground."""
    out = path[:-len(".png")] + "-negated.png"
    subprocess.run(["/usr/bin/convert", path, "-negate", "-level", "0%,75%", out], check=True,
                   timeout=30)
    return out


def _pixel(path, x, y):
    out = subprocess.run(["/usr/bin/convert", path, "-format", f"%[pixel:p{{{x},{y}}}]",
                          "info:"], check=True, capture_output=True, text=True,
                         timeout=30).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out)
    if match:
        return tuple(int(v) for v in match.groups())
    return (0, 0, 0) if out.strip() == "black" else None


def _read(path):
    with open(path, errors="replace") as log:
        return log.read()
