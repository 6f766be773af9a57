#!/usr/bin/python3
"""The tray program at rest against a bare Qt tray program, measured the same way in one run:
time from start to the icon docked in the tray, resident memory after 10 s, and CPU over the
next 60 s (from /proc/PID/task/*/schedstat). Under Xvfb with icewm, a private HOME and a
private session bus with no tray watcher (so Qt docks its icon by XEmbed).

Also, per start: the time from start to the icon's menu on the screen after a right press on the
icon (the program answering), and the peak resident memory (VmHWM).

usage: tray_bench.py --program NAME=PATH[@PAIRS]... --guard LIB --out FILE.json [--rounds N]
                     [--fonts warm|cold]
PAIRS: the number of name/address pairs in the program's server list (default 1). --fonts cold
gives every start a font cache of its own, empty: fontconfig scans the fonts again, as on a first
login. Runs inside a private network namespace (see tray-bench)."""

import argparse
import glob
import json
import os
import signal
import statistics
import subprocess
import tempfile
import time

from Xlib import X, display as xdisplay

SETTLE_S = float(os.environ.get("TRAY_BENCH_SETTLE", 10.0))   # RSS is read this long after the start
CPU_S = float(os.environ.get("TRAY_BENCH_CPU", 60.0))     # CPU is measured over this long, after the settling time
# The end-to-end tests' private session bus: no service folders, so nothing starts on it.
SESSION_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                  "tests", "e2e", "harness", "session-bus.conf")


def wait_for(condition, limit, step=0.005):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Desktop:
    def __init__(self, work):
        self.work = work
        self.processes = []
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_RUNTIME_DIR=work)
        bus = subprocess.Popen(["dbus-daemon", f"--config-file={SESSION_BUS_CONFIG}",
                                "--nofork", "--print-address=1",
                                f"--address=unix:path={work}/bus"], stdout=subprocess.PIPE,
                               text=True, env=self.env)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"], stdout=subprocess.PIPE, text=True,
                                stderr=subprocess.DEVNULL, env=self.env)
        self.processes.append(xvfb)
        self.env["DISPLAY"] = ":" + xvfb.stdout.readline().strip()
        self.x = xdisplay.Display(self.env["DISPLAY"])
        self.tray_atom = self.x.intern_atom("_NET_SYSTEM_TRAY_S0")
        self.pid_atom = self.x.intern_atom("_NET_WM_PID")
        wm = subprocess.Popen(["icewm"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        if not wait_for(self.tray, 20, 0.05):
            raise RuntimeError("icewm's tray did not come up")

    def tray(self):
        owner = self.x.get_selection_owner(self.tray_atom)
        return owner if owner != X.NONE else None

    def docked_window(self, pid):
        """A viewable window of process pid below the tray's window, or None."""
        tray = self.tray()
        if tray is None:
            return None
        # The icons sit in the tray's frame, which may be the owner window or its parent.
        roots = [tray, tray.query_tree().parent]
        for top in roots:
            stack = [top]
            while stack:
                window = stack.pop()
                try:
                    children = window.query_tree().children
                except Exception:
                    continue
                for child in children:
                    try:
                        prop = child.get_full_property(self.pid_atom, X.AnyPropertyType)
                        if prop and prop.value[0] == pid and \
                                child.get_attributes().map_state == X.IsViewable:
                            return child
                    except Exception:
                        pass
                    stack.append(child)
        return None

    def popup_window(self, pid):
        """A viewable override-redirect window of process pid straight under the root (a menu)."""
        for child in self.x.screen().root.query_tree().children:
            try:
                attributes = child.get_attributes()
                if not attributes.override_redirect or attributes.map_state != X.IsViewable:
                    continue
                prop = child.get_full_property(self.pid_atom, X.AnyPropertyType)
                if prop and prop.value[0] == pid:
                    return child
            except Exception:
                pass
        return None

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)


def cpu_ns(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            total += int(open(path).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended between the listing and the read
    return total


def memory_kb(pid):
    values = {}
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(("VmRSS:", "RssAnon:", "VmHWM:")):
            key, value = line.split(":")
            values[key] = int(value.split()[0])
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith(("Pss:", "Private_Clean:", "Private_Dirty:")):
            key, value = line.split(":")
            values[key] = int(value.split()[0])
    values["Private"] = values.pop("Private_Clean", 0) + values.pop("Private_Dirty", 0)
    return values


def program_folder(work, pairs=1):
    """A folder to start a program in, with a server list naming loopback addresses only."""
    cwd = tempfile.mkdtemp(dir=work)
    with open(os.path.join(cwd, "ntpservlist.ini"), "w") as f:
        for i in range(pairs):  # nothing answers there
            f.write(f"Loopback test server {i}\n127.0.0.{1 + i % 250}\n")
    return cwd


def font_config(work, cache):
    """A fontconfig file over the system's fonts and rules, with its cache in `cache`."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "fonts.conf")
    with open(path, "w") as f:
        f.write("<?xml version='1.0'?><!DOCTYPE fontconfig SYSTEM 'fonts.dtd'><fontconfig>"
                "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir>"
                f"<cachedir>{cache}</cachedir>"
                "<include ignore_missing='yes'>/etc/fonts/conf.d</include></fontconfig>")
    return path


def open_menu_time(desktop, process, docked, started):
    """Seconds from the start to the icon's menu on the screen, after a right press on the icon."""
    subprocess.run(["xdotool", "mousemove", "--window", str(docked.id), "8", "8", "click", "3"],
                   env=desktop.env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    menu = wait_for(lambda: desktop.popup_window(process.pid), 10)
    if menu is None:
        return None
    shown = time.monotonic() - started
    subprocess.run(["xdotool", "key", "Escape"], env=desktop.env, check=False)
    return shown


def measure(desktop, path, guard, work, pairs=1, fonts=None):
    cwd = program_folder(work, pairs)
    env = dict(desktop.env, LD_PRELOAD=guard, QT_QPA_PLATFORM="xcb",
               VESPERON_CLOCK_LOG=os.path.join(work, "clock.log"))
    if fonts:
        env["FONTCONFIG_FILE"] = fonts
    started = time.monotonic()
    process = subprocess.Popen(["setpriv", "--bounding-set", "-sys_time", path], cwd=cwd, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        docked = wait_for(lambda: desktop.docked_window(process.pid), 30)
        dock_s = time.monotonic() - started if docked else None
        menu_s = open_menu_time(desktop, process, docked, started) if docked else None
        time.sleep(max(0.0, started + SETTLE_S - time.monotonic()))
        memory = memory_kb(process.pid)
        cpu_start, t_start = cpu_ns(process.pid), time.monotonic()
        time.sleep(CPU_S)
        cpu_end, t_end = cpu_ns(process.pid), time.monotonic()
        alive = process.poll() is None
        return {"dock_s": dock_s, "menu_s": menu_s, "rss_kb": memory["VmRSS"],
                "peak_kb": memory["VmHWM"], "pss_kb": memory["Pss"],
                "private_kb": memory["Private"],
                "cpu_percent": 100.0 * (cpu_end - cpu_start) / 1e9 / (t_end - t_start),
                "alive": alive}
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--fonts", choices=["warm", "cold"], default="warm")
    args = parser.parse_args()
    programs = []
    for named in args.program:
        name, path = named.split("=", 1)
        path, _, pairs = path.partition("@")
        programs.append((name, path, int(pairs or 1)))
    work = tempfile.mkdtemp(prefix="tray-bench.")
    desktop = Desktop(work)
    results = {name: [] for name, _, _ in programs}
    try:
        # One unmeasured start of each first: the fresh HOME's font cache and the like are built
        # by whichever program comes first, and would be charged to it.
        warm_fonts = font_config(work, os.path.join(work, "fonts-warm"))
        for name, path, _ in programs:
            warm = subprocess.Popen(["setpriv", "--bounding-set", "-sys_time", path],
                                    cwd=program_folder(work), env=dict(desktop.env, LD_PRELOAD=args.guard,
                                                       QT_QPA_PLATFORM="xcb",
                                                       FONTCONFIG_FILE=warm_fonts),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: desktop.docked_window(warm.pid), 10)
            warm.terminate()
            warm.wait(timeout=10)
        starts = 0
        for round_ in range(args.rounds):
            for name, path, pairs in programs:
                starts += 1
                fonts = (font_config(work, os.path.join(work, f"fonts-cold-{starts}"))
                         if args.fonts == "cold" else warm_fonts)
                result = measure(desktop, path, args.guard, work, pairs, fonts)
                results[name].append(result)
                print(f"round {round_ + 1} {name}: {json.dumps(result)}", flush=True)
    finally:
        desktop.stop()
    log = os.path.join(work, "clock.log")
    if os.path.exists(log) and os.path.getsize(log):
        print("clock calls stopped by the guard:", open(log).read())
    json.dump(results, open(args.out, "w"), indent=1)

    def med(name, key):
        values = [r[key] for r in results[name] if r[key] is not None]
        return statistics.median(values) if values else float("nan")

    base = programs[0][0]
    print(f"fonts: {args.fonts}")
    print(f"| program | icon docked after s | icon menu shown after s | RSS MiB | peak RSS MiB |"
          f" PSS MiB | private MiB | CPU % over {CPU_S:.0f} s |")
    print("|---|---|---|---|---|---|---|---|")
    for name, _, _ in programs:
        print(f"| {name} | {med(name, 'dock_s'):.3f} | {med(name, 'menu_s'):.3f} |"
              f" {med(name, 'rss_kb') / 1024:.1f} | {med(name, 'peak_kb') / 1024:.1f} |"
              f" {med(name, 'pss_kb') / 1024:.1f} | {med(name, 'private_kb') / 1024:.1f} |"
              f" {med(name, 'cpu_percent'):.3f} |")
    for name, _, _ in programs[1:]:
        print(f"RSS {name} / {base}: {med(name, 'rss_kb') / med(base, 'rss_kb'):.3f}")


if __name__ == "__main__":
    main()
