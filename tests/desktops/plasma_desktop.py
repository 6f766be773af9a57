"""KDE Plasma 5.27 on a test's private X display and session bus: kwin_x11, kded5 (whose module
is the StatusNotifierWatcher), plasmashell (the panel, whose system tray is the host) and
xembedsniproxy (the X11 notification area a Plasma session has besides), each started by the
test inside the Plasma root (rootsession.py), since the bus starts nothing. The program under
test runs outside the root, as built, on the same display and bus; in a login (startplasma-x11)
the session starts it from its autostart entry inside the root, with the build and the host's
libraries bound in."""
import os
import signal
import subprocess

from harness.desktop import WATCHER, Desktop
from harness.poll import read_until, wait_for
from rootsession import RootSession, in_session_mounts, pin_x_socket

LIBEXEC = "/usr/lib/x86_64-linux-gnu/libexec"

# What a Plasma login sets for the session's programs; kded5 loads its watcher module only in a
# full session.
SESSION_ENV = {
    "KDE_FULL_SESSION": "true",
    "KDE_SESSION_VERSION": "5",
    "XDG_CURRENT_DESKTOP": "KDE",
    "XDG_SESSION_TYPE": "x11",
}


class PlasmaDesktop(Desktop):
    """Xvfb, the session bus and the accessibility bus, with no window manager: Plasma brings
    its own. Every process on it, the program's included, gets the session's variables."""

    def __init__(self, processes, run_dir):
        super().__init__(processes, run_dir, None, tray=False)

    def base_env(self):
        return {**super().base_env(), **SESSION_ENV, "QT_QPA_PLATFORM": "xcb"}


def _bus_name(name):
    return lambda shell: shell.desktop.bus_has_owner(name)


def _panel_ready(shell):
    """The panel is shown and its system tray is a host: plasmashell owns the host's name
    (kded5's watcher says a host is registered whether one is or not)."""
    host = f"org.kde.StatusNotifierHost-{shell.daemons['plasmashell'].pid}"
    return shell.desktop.bus_has_owner(host) and shell.panel() is not None


def _x11_tray(shell):
    return shell.desktop.x.selection_owner("_NET_SYSTEM_TRAY_S0")


# The session's daemons in the order a login brings them up: (name, argv, ready, what).
DAEMONS = [
    ("kglobalaccel", ["kglobalaccel5"], _bus_name("org.kde.kglobalaccel"), "kglobalaccel5"),
    ("kactivitymanagerd", [f"{LIBEXEC}/kactivitymanagerd"],
     _bus_name("org.kde.ActivityManager"), "the activity manager"),
    ("kwin", ["kwin_x11"], _bus_name("org.kde.KWin"), "kwin_x11"),
    ("kded", ["kded5"], _bus_name(WATCHER), "kded5's StatusNotifierWatcher"),
    ("plasmashell", ["plasmashell", "--no-respawn"], _panel_ready,
     "plasmashell's panel with its system tray registered as the host"),
    ("xembedsniproxy", ["xembedsniproxy"], _x11_tray, "xembedsniproxy's X11 notification area"),
]
DAEMON_NAMES = [name for name, *_ in DAEMONS]
START_LIMIT = 45.0  # seconds for one daemon to be ready (plasmashell's first start writes its
                    # configuration on a fresh HOME)


class PlasmaShell:
    """The Plasma session's daemons inside the root, started and stopped by the test."""

    def __init__(self, desktop, processes, root_path):
        self.desktop = desktop
        self.processes = processes
        self.root = RootSession(processes, root_path, desktop.run_dir)
        self.daemons = {}  # name -> Popen
        self.started = 0

    def start(self, names=DAEMON_NAMES):
        if self.root.holder is None:
            self.root.start()
            pin_x_socket(self.root, self.desktop.display)
        for name in names:
            self.start_daemon(name)
        return self

    def start_daemon(self, name):
        _, argv, ready, what = next(daemon for daemon in DAEMONS if daemon[0] == name)
        self.started += 1
        proc = self.root.start_process(f"{name}-{self.started}", argv, self.desktop.base_env(),
                                       cwd=self.desktop.home)
        self.daemons[name] = proc

        def up():
            if proc.poll() is not None:
                raise AssertionError(f"{name} ended with status {proc.returncode}")
            return ready(self)
        wait_for(up, START_LIMIT, what, interval=0.1)

    def kill_daemon(self, name):
        """Kills a daemon (SIGKILL, as a crash ends it) and waits for its end."""
        proc = self.daemons.pop(name)
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=10)
        self.processes.stop(proc)  # forgets it

    def stop(self):
        """Ends the daemons in reverse order, then what of the session is still in the root
        (returned, "pid name" each, for the test to fail on), then the root's namespaces. The
        rest is looked for while the holder keeps the mount namespace: once it is freed, its id
        soon names another test's namespace, whose processes are not ours to end."""
        for name in reversed(list(self.daemons)):
            self.processes.stop(self.daemons.pop(name))
        if self.root.holder is None:
            return []
        # A daemon's children may still be on their way out.
        left = read_until(self.session_left, lambda left: not left, 2.0)
        for entry in left:
            try:
                os.kill(int(entry.split()[0]), signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.root.stop()
        return left

    def log_in(self):
        """A login as a display manager starts it: startplasma-x11, which brings the session
        (plasma_session, kded5, kwin_x11, ksmserver, plasmashell, the autostart entries). The
        two daemons it finds through bus activation are started first, as the bus would."""
        self.start(["kglobalaccel", "kactivitymanagerd"])
        self.daemons["startplasma"] = self.root.start_process(
            "startplasma", ["startplasma-x11"], self.desktop.base_env(), cwd=self.desktop.home)

    def log_out(self, timeout=30.0):
        """Logs out through plasma-shutdown (started here, as bus activation would) and waits
        for startplasma-x11 to end."""
        proc = self.root.start_process("plasma-shutdown", ["plasma-shutdown"],
                                       self.desktop.base_env(), cwd=self.desktop.home)
        self.daemons["plasma-shutdown"] = proc
        wait_for(lambda: self.desktop.bus_has_owner("org.kde.Shutdown"), 10.0, "plasma-shutdown")
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--dest=org.kde.Shutdown",
                        "/Shutdown", "org.kde.Shutdown.logout"],
                       env=self.desktop.base_env(), check=True, timeout=5)
        session = self.daemons.pop("startplasma")
        session.wait(timeout=timeout)
        self.processes.stop(session)  # forgets it
        return session.returncode

    def session_left(self):
        """The session's processes still running in the root ("pid name" each): all but the
        daemons the test started and the root's holder."""
        ours = {proc.pid for proc in self.daemons.values()} | {self.root.holder.pid}
        return [f"{pid} {name}" for pid, name in root_processes(self.root) if pid not in ours]

    # --- the watcher and its host ------------------------------------------------------------

    def registered_items(self):
        """RegisteredStatusNotifierItems, as kded5's watcher answers."""
        return self.desktop.registered_items()

    # --- the panel -----------------------------------------------------------------------------

    def panel(self):
        """plasmashell's panel: its viewable dock window."""
        proc = self.daemons.get("plasmashell")
        pids = [proc.pid] if proc else processes_in(self.root, "plasmashell")  # a login's
        if not pids:
            return None
        x = self.desktop.x
        for wid in x.windows_of_pid(pids[0]):
            info = x.info(wid)
            kinds = x.atom_list(wid, "_NET_WM_WINDOW_TYPE") or []
            if info and info.viewable and "_NET_WM_WINDOW_TYPE_DOCK" in kinds:
                return info
        return None


# --- the program's icon in the panel -----------------------------------------------------------

def _reddish(r, g, b):
    """The clock face's rim in any of its shades, from dark red to light, scaled or not."""
    return r >= 110 and 2 * g <= r and 2 * b <= r


def red_boxes(screenshot, rect):
    """Boxes (x, y, width, height, on the screen) of the red areas in rect of the screenshot,
    left to right: the program's icon is a red clock face, and nothing else the default Breeze
    panel draws is red."""
    x0, y0, _, _ = rect
    return [(x0 + left, y0 + top, right - left + 1, bottom - top + 1)
            for left, right, top, bottom in _areas(_red_rows_by_column(screenshot, rect))]


def _red_rows_by_column(screenshot, rect):
    """{column: [rows]} of the red pixels in rect, both counted from the rect's corner."""
    x0, y0, width, height = rect
    raw = subprocess.run(["/usr/bin/convert", screenshot, "-crop", f"{width}x{height}+{x0}+{y0}",
                          "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True, timeout=30).stdout
    rows_of_column = {}
    for index in range(0, len(raw) - 2, 3):
        if _reddish(raw[index], raw[index + 1], raw[index + 2]):
            pixel = index // 3
            rows_of_column.setdefault(pixel % width, []).append(pixel // width)
    return rows_of_column


def _areas(rows_of_column):
    """[left, right, top, bottom] of each run of columns with red in them; a gap of a few
    columns (the clock face's white middle on a thin rim) stays within one area."""
    areas = []
    for column in sorted(rows_of_column):
        rows = rows_of_column[column]
        if areas and column - areas[-1][1] <= 3:
            left, _, top, bottom = areas[-1]
            areas[-1] = [left, column, min(top, *rows), max(bottom, *rows)]
        else:
            areas.append([column, column, min(rows), max(rows)])
    return areas


def tray_icon_box(screenshot, panel):
    """The program's icon in the panel's system tray, or None. The default panel holds the task
    manager (which shows the window's icon too while it is shown) on its left and the
    system tray by the clock at its right end: the icon is looked for in its right quarter."""
    x, y, width, height = panel.rect
    tray_part = (x + width * 3 // 4, y, width - width * 3 // 4, height)
    boxes = [box for box in red_boxes(screenshot, tray_part) if box[2] >= 8 and box[3] >= 8]
    return boxes[-1] if boxes else None


def centre(box):
    x, y, width, height = box
    return x + width // 2, y + height // 2


# --- a login: startplasma-x11, and the program started by the session from its autostart -------

# Where the root sees the host's /usr and the build tree, read-only, in a login (the root's /run
# is the session's own tmpfs): the session starts the program inside the root, where Qt 6 and
# the build are not installed, so it runs with the host's libraries.
HOST_VIEW = "/run/vesperon-host"
HOST_LIBRARIES = f"{HOST_VIEW}/usr/lib/x86_64-linux-gnu"

EXPOSE_SCRIPT = r"""
set -e
root=$1 build=$2 view=$1/run/vesperon-host
mkdir -p "$view/usr" "$view/build"
mount --bind /usr "$view/usr"
mount -o remount,bind,ro "$view/usr"
mount --bind "$build" "$view/build"
mount -o remount,bind,ro "$view/build"
"""


def expose_host(root_session, build_dir):
    """Binds the host's /usr and the build tree into the root at HOST_VIEW, in the session's
    mount namespace alone (the holder's)."""
    in_session_mounts(root_session, EXPOSE_SCRIPT, build_dir,
                      what="the host's /usr and the build bound into the root")


def in_build_view(path, build_dir):
    """Where a file of the build tree is, as the root sees it after expose_host."""
    return os.path.join(HOST_VIEW, "build", os.path.relpath(path, build_dir))


def autostart_entry(binary, guard, build_dir, folder, clock_log):
    """The desktop entry of the program in ~/.config/autostart: the build's program, run in the
    root with the host's libraries and the clock guard preloaded, started in `folder`."""
    env = {
        "LD_LIBRARY_PATH": HOST_LIBRARIES,
        "QT_PLUGIN_PATH": f"{HOST_LIBRARIES}/qt6/plugins",
        "LD_PRELOAD": in_build_view(guard, build_dir),
        "VESPERON_CLOCK_LOG": clock_log,
        "VESPERON_CLOCK_GUARD_NO_CAPABILITIES": "1",
        "QT_QPA_PLATFORM": "xcb",
    }
    command = " ".join(["env", *(f"{key}={value}" for key, value in env.items()),
                        in_build_view(binary, build_dir)])
    # As the entry the program ships (app/vesperon.desktop.in), with no autostart phase of its
    # own: the session starts it in its last phase, with the other applications.
    return ("[Desktop Entry]\nType=Application\nName=Vesperon\nTerminal=false\n"
            f"Exec={command}\nPath={folder}\n")


def root_processes(root_session):
    """(pid, command name) of every process in the root's mount namespace."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/ns/mnt") == root_session.namespace:
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
        except OSError:  # ended meanwhile
            continue
    return found


def processes_in(root_session, command_name):
    """Pids of the processes in the root whose command name is command_name."""
    return [pid for pid, name in root_processes(root_session) if name == command_name]


class Adopted:
    """A process the session started, seen by its pid as a harness child is (poll, pid): its
    parent is the session, so its exit status is not ours to read."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        """None while it runs; True once it has ended (a zombie has ended)."""
        try:
            with open(f"/proc/{self.pid}/stat") as stat:
                ended = stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except FileNotFoundError:
            ended = True
        return True if ended else None
