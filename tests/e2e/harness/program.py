"""The real program on the private desktop, with the clock guard preloaded."""
import os
import time

from .poll import wait_for, stays

GUARD_LIBRARY_NAME = "libvesperon_clock_guard.so"
MAIN_CAPTION = "Vesperon"


class ClockLog:
    """What the clock guard recorded: one line per clock-setting call."""

    def __init__(self, path):
        self.path = path

    def entries(self):
        if not os.path.exists(self.path):
            return []
        entries = []
        with open(self.path) as log:
            for line in log:
                fields = line.split()
                if len(fields) >= 7 and fields[0] != "syslog":
                    entries.append({"call": fields[0],
                                    "time": int(fields[1]) + int(fields[2]) / 1e9,
                                    "effective": fields[3] == "1",
                                    "real": int(fields[5]) + int(fields[6]) / 1e9})
        return entries


class Program:
    def __init__(self, desktop, processes, binary, guard, folder, extra_env=None,
                 preload_after_guard=()):
        self.desktop = desktop
        self.processes = processes
        self.binary = binary
        self.guard = guard
        self.folder = folder
        self.clock_log = ClockLog(os.path.join(desktop.run_dir, "clock-guard.log"))
        env = desktop.base_env()
        # The guard comes first, so that its clock-setting calls are the ones the program finds.
        env["LD_PRELOAD"] = ":".join([guard, *preload_after_guard])
        env["VESPERON_CLOCK_LOG"] = self.clock_log.path
        # The program holds no right, as for a normal user; the helper it starts (from the build
        # tree, the guard preloaded) sets the clock, and the guard's log comes from it.
        env["VESPERON_CLOCK_GUARD_NO_CAPABILITIES"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra_env or {})
        self.env = env
        self.proc = None
        self.started_at = None

    @property
    def pid(self):
        return self.proc.pid

    def start(self):
        self.started_at = time.monotonic()
        self.proc = self.processes.start("vesperon", [self.binary], env=self.env, cwd=self.folder)
        wait_for(self.guard_loaded, 10.0, "the clock guard in the program's memory map",
                 interval=0.005)
        # The guard's constructor runs just after the library is mapped.
        wait_for(lambda: not any(int(v, 16) for v in self.capabilities().values()), 2.0,
                 "a program that holds no capability", interval=0.005)
        return self

    def capabilities(self):
        """CapInh, CapPrm, CapEff and CapAmb of the running program, as hexadecimal masks."""
        with open(f"/proc/{self.pid}/status") as status:
            return {key: value.strip() for key, value in
                    (line.split(":", 1) for line in status)
                    if key in ("CapInh", "CapPrm", "CapEff", "CapAmb")}

    def guard_loaded(self):
        """True once the guard library is mapped into the running program image."""
        if self.proc.poll() is not None:
            raise AssertionError(f"the program ended early with status {self.proc.returncode}")
        exe = os.readlink(f"/proc/{self.pid}/exe")
        if os.path.realpath(exe) != os.path.realpath(self.binary):
            return False
        with open(f"/proc/{self.pid}/maps") as maps:
            return any(line.rstrip().endswith(GUARD_LIBRARY_NAME) for line in maps)

    # --- windows, from the X server -------------------------------------------------------

    def windows(self):
        x = self.desktop.x
        return [info for info in (x.info(w) for w in x.windows_of_pid(self.pid)) if info]

    def tray_icon(self):
        """The icon's window: viewable, embedded (its parent is not the root), not a client."""
        x = self.desktop.x
        clients = set(x.client_list())
        for info in self.windows():
            if (info.viewable and info.parent != x.root.id and info.id not in clients
                    and info.width <= 128 and info.height <= 128):
                return info
        return None

    def main_window(self):
        """The main window by its caption (checked exactly elsewhere), whatever its state."""
        for info in self.windows():
            if info.name.startswith(MAIN_CAPTION) and not info.override_redirect:
                return info
        return None

    def shown_windows(self):
        """Top-level windows of the program that a user sees: viewable, and not the icon."""
        icon = self.tray_icon()
        return [w for w in self.windows()
                if w.viewable and (icon is None or w.id != icon.id)]

    def popups(self):
        """Menus, tooltips: viewable override-redirect windows straight under the root."""
        root = self.desktop.x.root.id
        return [w for w in self.windows()
                if w.viewable and w.override_redirect and w.parent == root]

    def is_hidden(self, info):
        """Hidden means unmapped and absent from the client list that taskbars show."""
        current = self.desktop.x.info(info.id)
        return (current is None or not current.viewable) and \
            info.id not in self.desktop.x.client_list()

    def stays_hidden(self, info, duration=0.8):
        return self.is_hidden(info) and stays(lambda: self.is_hidden(info), duration)

    def is_shown_normal(self, info):
        current = self.desktop.x.info(info.id)
        return (current is not None and current.viewable
                and info.id in self.desktop.x.client_list()
                and "_NET_WM_STATE_HIDDEN" not in current.net_wm_state
                and current.wm_state == 1)

    # --- texts, from the accessibility tree ----------------------------------------------

    def a11y_tree(self):
        # The reader runs with the desktop's plain environment: no preloads, no shifted clock.
        return self.desktop.a11y.tree(self.pid)

    def wait_a11y(self, predicate, timeout, what):
        """Polls the accessibility tree until predicate(tree) gives a value."""
        def check():
            tree = self.a11y_tree()
            return predicate(tree) if tree is not None else None
        return wait_for(check, timeout, what, interval=0.1)

    def ended(self):
        return self.proc.poll() is not None

    def wait_exit(self, timeout):
        wait_for(self.ended, timeout, "the program to end")
        return self.proc.returncode
