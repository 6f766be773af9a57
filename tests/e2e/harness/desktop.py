"""A private desktop for one run: Xvfb, a session bus, the accessibility bus and a window
manager with a notification area, all in a folder of the run's own."""
import os
import re
import select
import subprocess

from . import a11y
from .poll import wait_for
from .xwin import XServer

# Where StatusNotifierItems register, whichever desktop or test serves it.
WATCHER = "org.kde.StatusNotifierWatcher"

# Every test's private session bus: no service folders, so nothing the test does not start
# itself runs on it (a desktop's own daemons included: the test starts those it needs).
SESSION_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-bus.conf")

WINDOW_MANAGERS = {
    # argv, and how long the tray may take to appear (fluxbox writes its config on a fresh HOME)
    "icewm": (["icewm"], 15.0),
    "fluxbox": (["fluxbox"], 20.0),
}


def start_xvfb(processes, env):
    """Starts Xvfb, 1024x768, as one of processes' children; returns its display (":N") once
    the server has said which it took. Without -noreset the server resets when its last client
    leaves, and a window manager connecting then fails."""
    read_end, write_end = os.pipe()
    processes.start("xvfb", [
        "Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
        "-nolisten", "tcp", "-noreset"], env=env, pass_fds=(write_end,))
    os.close(write_end)
    return ":" + read_line(read_end, 15.0, "Xvfb's display number")


def read_line(fd, timeout, what):
    """Reads one line from a pipe whose writer is a child, waiting at most `timeout`."""
    data = b""
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        def line_ready():
            nonlocal data
            ready, _, _ = select.select([pipe], [], [], 0.1)
            if ready:
                chunk = pipe.read(256)
                if not chunk:
                    raise EOFError(f"pipe closed before {what}")
                data += chunk
            return b"\n" in data
        wait_for(line_ready, timeout, what, interval=0)
    return data.split(b"\n", 1)[0].decode().strip()


class Desktop:
    def __init__(self, processes, run_dir, wm, tray=True, accessibility=True):
        # wm None: no window manager is started; the test brings a desktop's own shell.
        # accessibility False: no accessibility bus and no reader of its tree (a benchmark's
        # programs at rest, measured without one).
        if wm is not None and wm not in WINDOW_MANAGERS:
            raise ValueError(f"unknown window manager {wm!r}")
        self.processes = processes
        self.run_dir = run_dir
        self.wm = wm
        self.tray = tray  # False: the window manager runs without its notification area
        self.accessibility = accessibility
        self.home = os.path.join(run_dir, "home")
        self.runtime_dir = os.path.join(run_dir, "xdg-runtime")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.display = None
        self.bus_address = None
        self.x = None
        self.a11y = None

    def base_env(self):
        """The environment every process of this desktop gets: nothing of the caller's session."""
        env = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
        }
        if "TZ" in os.environ:
            env["TZ"] = os.environ["TZ"]
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def start(self):
        self._start_x()
        self._start_session_bus()
        if self.accessibility:
            self._start_accessibility_bus()
        if self.wm is not None:
            self._start_window_manager()
        if self.accessibility:
            self.a11y = a11y.Reader(self.processes, self.base_env())
        return self

    def _start_x(self):
        self.display = start_xvfb(self.processes, self.base_env())
        self.x = wait_for(lambda: XServer(self.display), 10.0, "a connection to Xvfb")

    def _start_session_bus(self):
        socket_path = os.path.join(self.run_dir, "session-bus")
        read_end, write_end = os.pipe()
        self.processes.start("session-bus", [
            "dbus-daemon", f"--config-file={SESSION_BUS_CONFIG}", "--nofork", "--nosyslog",
            f"--address=unix:path={socket_path}", f"--print-address={write_end}"],
            env=self.base_env(), pass_fds=(write_end,))
        os.close(write_end)
        self.bus_address = read_line(read_end, 10.0, "the session bus address")

    def _start_accessibility_bus(self):
        self.processes.start("a11y-bus", [
            "/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.base_env())
        wait_for(lambda: self.bus_has_owner("org.a11y.Bus"), 10.0, "the accessibility bus")

    def _start_window_manager(self):
        argv, timeout = WINDOW_MANAGERS[self.wm]
        if not self.tray:
            self._configure_without_tray()
        self.processes.start(self.wm, argv, env=self.base_env(), cwd=self.home)
        if self.tray:
            wait_for(lambda: self.x.selection_owner("_NET_SYSTEM_TRAY_S0"), timeout,
                     f"the notification area of {self.wm}")
        wait_for(lambda: self.x.root_property("_NET_SUPPORTING_WM_CHECK"), timeout,
                 f"{self.wm} to announce itself")

    def _configure_without_tray(self):
        """icewm without its task bar, fluxbox with a toolbar that has no system tray."""
        if self.wm == "icewm":
            folder, name, text = ".icewm", "preferences", "ShowTaskBar=0\n"
        else:
            folder, name, text = ".fluxbox", "init", \
                "session.screen0.toolbar.tools: workspacename, iconbar, clock\n"
        os.makedirs(os.path.join(self.home, folder), exist_ok=True)
        with open(os.path.join(self.home, folder, name), "w") as out:
            out.write(text)

    def bus_has_owner(self, name):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.base_env(), capture_output=True, text=True, timeout=5)
        return result.returncode == 0 and "boolean true" in result.stdout

    def registered_items(self):
        """The watcher's RegisteredStatusNotifierItems, as it answers on the test's bus: a
        bus name, or "<bus name>@<object path>", per item."""
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", f"--dest={WATCHER}",
             "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
             f"string:{WATCHER}", "string:RegisteredStatusNotifierItems"],
            env=self.base_env(), capture_output=True, text=True, timeout=5)
        if result.returncode != 0:
            raise AssertionError(f"the watcher did not answer: {result.stderr.strip()}")
        return re.findall(r'string "([^"]*)"', result.stdout)

    def bus_unix_pid(self, name):
        """The process id of the connection that owns a name on the session bus."""
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
             f"string:{name}"],
            env=self.base_env(), capture_output=True, text=True, timeout=5)
        fields = result.stdout.split()
        return int(fields[-1]) if result.returncode == 0 and fields else None

    def screenshot(self, path):
        return self.x.screenshot_png(path)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.base_env(), check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def stop(self):
        if self.a11y:
            self.a11y.stop()
            self.a11y = None
        if self.x:
            try:
                self.x.close()
            except Exception:  # the server may be gone already
                pass
            self.x = None
