"""The end-to-end test's desktop and wine session: Xvfb with icewm, read through the X server
(Xvfb started, connected to, its windows found and its screen taken as the end-to-end harness
does, harness/desktop.py and harness/xwin.py; checks as the harness's, harness/runner.py); the
wine session with its anchor, its inspector and the program's runs."""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from harness.desktop import start_xvfb
from harness.poll import wait_for
from harness.runner import Failed, check  # noqa: F401 (the wine tests' checks)
from harness.xwin import XServer

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# The wine session's zone: one without daylight saving whose offset is not whole hours, so that
# a UTC time or a bias off by its sign cannot pass for the local time.
ZONE = "Asia/Kolkata"


def note(text):
    print(f"   {text}", flush=True)


# --- the X desktop ---------------------------------------------------------------------------------

class Desktop:
    def __init__(self, processes, work):
        self.processes = processes
        self.home = os.path.join(work, "home")
        os.makedirs(self.home)
        self.display = None
        self.server = None  # the harness's reader of the X server

    def env(self):
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": self.home, "LANG": "C.UTF-8", "TZ": "UTC"}
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def start(self):
        self.display = start_xvfb(self.processes, self.env())
        self.server = wait_for(lambda: XServer(self.display), 10.0, "a connection to Xvfb")
        self.processes.start("icewm", ["icewm"], env=self.env(), cwd=self.home)
        wait_for(lambda: self.server.selection_owner("_NET_SYSTEM_TRAY_S0"), 15.0,
                 "icewm's tray")
        wait_for(self.tray, 15.0, "icewm's SystemTray window")
        return self

    def stop(self):
        if self.server:
            try:
                self.server.close()
            except Exception:  # the server may be gone already
                pass
            self.server = None

    def window(self, wid):
        return self.server.window(wid)

    def tray(self):
        return self.server.named_window("SystemTray")

    def tray_icons(self):
        """The windows docked in icewm's tray: each sits in an embedder of its own."""
        tray = self.tray()
        icons = []
        for embedder in self.server.children(tray.id) if tray else []:
            icons.extend(self.server.children(embedder.id))
        return icons

    def program_window(self, caption, program):
        return self.server.named_window(caption, wm_instance=program)

    def geometry(self, window):
        """(x, y, width, height) on the screen."""
        return self.server.rect(window.id)

    def viewable(self, window):
        return self.server.viewable(window.id)

    def cardinals(self, window, name):
        return self.server.cardinals(window.id, name)

    def client_list(self):
        return self.server.client_list()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env(), check=True, timeout=10,
                       capture_output=True)

    def pointer(self):
        return self.server.pointer()

    def screenshot(self, path):
        self.server.screenshot_png(path)
        note(f"screenshot {path}")

    def pixels(self):
        """The screen as (width, height, RGB bytes)."""
        return self.server.pixels()


def menu_rows(desktop, rect):
    """The text rows of a menu on the screen, top to bottom: (top, bottom, darkest grey level).
    Enabled items are written in black; a greyed one in COLOR_GRAYTEXT (128) at its darkest.
    A letter's underline, a line or two below the text, belongs to its row."""
    width, _height, raster = desktop.pixels()
    left, top, right, bottom = rect
    rows = []
    for y in range(top + 2, bottom - 2):  # inside the menu's edge
        line = raster[(y * width + left + 3) * 3:(y * width + right - 3) * 3]
        level = min(line) if line else 255
        if level >= 150:  # the background, the separator's line (166) and the edge
            continue
        if rows and y - rows[-1][1] <= 3:
            rows[-1] = (rows[-1][0], y + 1, min(rows[-1][2], level))
        else:
            rows.append((y, y + 1, level))
    return rows


# --- the wine session ------------------------------------------------------------------------------

class Wine:
    def __init__(self, processes, desktop, work, guard, bin_dir):
        self.processes = processes
        self.desktop = desktop
        self.work = work
        self.bin = bin_dir
        self.clock_log = os.path.join(work, "clock.log")
        open(self.clock_log, "w").close()
        self.env = dict(desktop.env(), TZ=ZONE, WINEPREFIX=os.path.join(work, "prefix"),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LD_PRELOAD=guard, VESPERON_CLOCK_LOG=self.clock_log)
        self.anchor = None

    def start(self):
        started = time.monotonic()
        # The first program makes the prefix and waits for it; one started while another makes
        # it may end at once, whatever its status says. Then the anchor keeps the session up.
        self.run("cmd.exe", "/c", "exit", timeout=90)
        self.anchor = self.processes.start(
            "anchor", [WINE, os.path.join(self.bin, "windows_anchor.exe")], env=self.env)
        self.run("cmd.exe", "/c", "exit")
        note(f"wine session up in {time.monotonic() - started:.1f} s")
        return self

    def run(self, *argv, timeout=30):
        """A Windows program to its end; its standard output. The output goes through a file:
        a pipe would stay open as long as any process the program started (wineserver, the
        session's services) lives, which is the whole session."""
        with tempfile.TemporaryFile() as out, open(os.path.join(self.work, "wine.log"),
                                                   "ab") as errors:
            status = subprocess.run([WINE, *argv], env=self.env, timeout=timeout,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=errors).returncode
            out.seek(0)
            text = out.read().decode(errors="replace").replace("\r", "")
        if status != 0:
            raise Failed(f"{' '.join(argv)} exited with {status}: {text}")
        return text

    def inspect(self, *args):
        return json.loads(self.run(os.path.join(self.bin, "vesperon_inspect.exe"), *args))

    def dos_path(self, path):
        return self.run("winepath.exe", "-w", path).strip()

    def stop(self):
        if self.anchor is not None:
            self.processes.stop(self.anchor)
        # The session's own server, of this prefix only: it ends whatever wine left running.
        for flag in ("-k", "-w"):
            try:
                subprocess.run([WINESERVER, flag], env=self.env, timeout=20,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                note(f"wineserver {flag} did not finish in 20 s")


class Program:
    """One run of vesperon.exe in its own folder."""

    def __init__(self, wine, exe, folder, rows=None, hook_log=None):
        self.wine = wine
        self.folder = folder
        os.makedirs(folder)
        if rows is not None:
            with open(os.path.join(folder, "ntpservlist.ini"), "w", newline="") as out:
                for name, address in rows:
                    out.write(f"{name}\r\n{address}\r\n")
        env = dict(wine.env)
        self.hook_log = hook_log
        if hook_log:
            env["VESPERON_HOOK_LOG"] = hook_log
        self.output = open(os.path.join(folder, "program.out"), "wb")
        # The exit status is wine's own, before anything is piped.
        self.proc = subprocess.Popen([WINE, exe], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        wine.processes.children.append((f"vesperon-{os.path.basename(folder)}", self.proc))
        # wine's loader becomes the Windows process under the same id.
        wait_for(lambda: self.guard_loaded(env["LD_PRELOAD"]), 10.0, "the clock guard in the "
                 "program's memory")
        note(f"{os.path.relpath(exe, wine.bin)} started in {os.path.basename(folder)}/, pid "
             f"{self.proc.pid}; clock guard mapped in its memory")

    def guard_loaded(self, guard):
        if self.proc.poll() is not None:
            raise Failed(f"the program ended early with status {self.proc.returncode}")
        with open(f"/proc/{self.proc.pid}/cmdline", "rb") as cmdline:
            argv = [arg for arg in cmdline.read().split(b"\0") if arg]
        if not argv or not argv[0].lower().endswith(b"vesperon.exe"):  # not yet the program
            return False
        with open(f"/proc/{self.proc.pid}/maps") as maps:
            return any(line.rstrip().endswith(os.path.basename(guard)) for line in maps)

    def form(self):
        form = self.wine.inspect("form")
        return form if form["found"] else None

    def wait_exit(self, timeout=15.0):
        status = self.proc.wait(timeout=timeout)
        self.wine.processes.children = [(n, p) for n, p in self.wine.processes.children
                                        if p is not self.proc]
        return status

    def hook_calls(self):
        if not self.hook_log or not os.path.exists(self.hook_log):
            return []
        calls = []
        for line in open(self.hook_log):
            m = re.match(r"SetLocalTime (\S+ \S+) privilege (\d) at (\d+)$", line.strip())
            if m:
                asked = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
                calls.append((asked, m.group(2) == "1", int(m.group(3)) / 1e6))
        return calls


def run_session(processes, work, artifacts, limit, start_wine, scenarios, kept="logs"):
    """Starts the private desktop, then the wine session (start_wine(desktop) gives it, started),
    runs scenarios(desktop, wine) within `limit` seconds, and ends them all: a screenshot of a
    failure, the session's logs copied to artifacts, the work folder removed, and the clock
    guard's log checked, which must be empty. The exit status: 0 when everything passed."""
    desktop = wine = None
    failed = True
    started = time.monotonic()

    def out_of_time(_signal, _frame):
        raise Failed(f"the run took more than {limit} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(limit)
    try:
        desktop = Desktop(processes, work).start()
        wine = start_wine(desktop)
        scenarios(desktop, wine)
        failed = False
    except Exception:
        traceback.print_exc(file=sys.stdout)
        if desktop and desktop.display:
            try:
                desktop.screenshot(os.path.join(artifacts, "failure.png"))
            except Exception as error:
                note(f"no failure screenshot: {error}")
    finally:
        signal.alarm(0)
        if wine:
            wine.stop()
        processes.stop_all()
        if desktop:
            desktop.stop()
        clock_log_path = os.path.join(work, "clock.log")
        clock_log = open(clock_log_path).read() if os.path.exists(clock_log_path) else ""
        for name in os.listdir(work):
            if name.endswith((".log", ".out")):
                shutil.copy(os.path.join(work, name), artifacts)
        shutil.rmtree(work, ignore_errors=True)
    if clock_log:
        print(f"FAIL: a process of the wine session asked to set the clock:\n{clock_log}")
        failed = True
    print(f"{'FAILED' if failed else 'PASSED'} in {time.monotonic() - started:.1f} s; "
          f"{kept} in {artifacts}", flush=True)
    return 1 if failed else 0

