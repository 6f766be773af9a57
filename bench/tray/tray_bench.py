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
login. Runs inside a private network namespace (see tray-bench).

The desktop, its processes, the X server's windows and the waits are the end-to-end harness's
(tests/e2e/harness): its desktop without the accessibility bus, which the programs measured here
do not use, in the caller's environment as the desktop's own overrides it."""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from harness.desktop import Desktop  # noqa: E402
from harness.poll import WaitTimeout, wait_for  # noqa: E402
from harness.processes import Processes  # noqa: E402

SETTLE_S = float(os.environ.get("TRAY_BENCH_SETTLE", 10.0))   # RSS is read this long after the start
CPU_S = float(os.environ.get("TRAY_BENCH_CPU", 60.0))     # CPU is measured over this long, after the settling time


def poll(condition, limit, what):
    """condition()'s first truthy value within `limit` seconds, looked for every 5 ms; None if
    there was none by then."""
    try:
        return wait_for(condition, limit, what, interval=0.005)
    except WaitTimeout:
        return None


class Bench:
    """The desktop the programs are measured on: Xvfb, a private session bus with no tray
    watcher (so Qt docks its icon by XEmbed) and icewm with its tray, in work; the processes
    started on it; and the environment they get, the caller's as the desktop's own overrides
    it (its HOME, runtime folder, display and session bus)."""

    def __init__(self, work):
        self.processes = Processes(work)
        self.desktop = Desktop(self.processes, work, "icewm", accessibility=False)
        try:
            self.desktop.start()
        except BaseException:
            self.stop()
            raise
        self.env = dict(os.environ, **self.desktop.base_env())

    def start(self, path, cwd, env):
        """One of the programs, without CAP_SYS_TIME."""
        return self.processes.start("program", ["setpriv", "--bounding-set", "-sys_time", path],
                                    cwd=cwd, env=env)

    def stop(self):
        self.desktop.stop()
        self.processes.stop_all()


def docked_window(desktop, pid):
    """A viewable window of process pid below the tray's window, or None."""
    x = desktop.x
    tray = x.selection_owner("_NET_SYSTEM_TRAY_S0")
    if not tray:
        return None
    # The icons sit in the tray's frame, which may be the owner window or its parent.
    for top in (tray, x.window(tray).query_tree().parent.id):
        for window in x.windows_of_pid(pid, under=top):
            if x.viewable(window):
                return window
    return None


def popup_window(desktop, pid):
    """A viewable override-redirect window of process pid straight under the root (a menu)."""
    x = desktop.x
    for child in x.children(x.root.id):
        if x.pid(child.id) == pid:
            info = x.info(child.id)
            if info and info.override_redirect and info.viewable:
                return child.id
    return None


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


def open_menu_time(bench, process, docked, started):
    """Seconds from the start to the icon's menu on the screen, after a right press on the icon."""
    subprocess.run(["xdotool", "mousemove", "--window", str(docked), "8", "8", "click", "3"],
                   env=bench.env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    menu = poll(lambda: popup_window(bench.desktop, process.pid), 10, "the icon's menu")
    if menu is None:
        return None
    shown = time.monotonic() - started
    subprocess.run(["xdotool", "key", "Escape"], env=bench.env, check=False)
    return shown


def measure(bench, path, guard, work, pairs=1, fonts=None):
    cwd = program_folder(work, pairs)
    env = dict(bench.env, LD_PRELOAD=guard, QT_QPA_PLATFORM="xcb",
               VESPERON_CLOCK_LOG=os.path.join(work, "clock.log"))
    if fonts:
        env["FONTCONFIG_FILE"] = fonts
    started = time.monotonic()
    process = bench.start(path, cwd, env)
    try:
        docked = poll(lambda: docked_window(bench.desktop, process.pid), 30, "the icon docked")
        dock_s = time.monotonic() - started if docked else None
        menu_s = open_menu_time(bench, process, docked, started) if docked else None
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
        bench.processes.stop(process)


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
    bench = Bench(work)
    results = {name: [] for name, _, _ in programs}
    try:
        # One unmeasured start of each first: the fresh HOME's font cache and the like are built
        # by whichever program comes first, and would be charged to it.
        warm_fonts = font_config(work, os.path.join(work, "fonts-warm"))
        for name, path, _ in programs:
            warm = bench.start(path, program_folder(work),
                               dict(bench.env, LD_PRELOAD=args.guard, QT_QPA_PLATFORM="xcb",
                                    FONTCONFIG_FILE=warm_fonts))
            poll(lambda: docked_window(bench.desktop, warm.pid), 10, "the icon docked")
            bench.processes.stop(warm)
        starts = 0
        for round_ in range(args.rounds):
            for name, path, pairs in programs:
                starts += 1
                fonts = (font_config(work, os.path.join(work, f"fonts-cold-{starts}"))
                         if args.fonts == "cold" else warm_fonts)
                result = measure(bench, path, args.guard, work, pairs, fonts)
                results[name].append(result)
                print(f"round {round_ + 1} {name}: {json.dumps(result)}", flush=True)
    finally:
        bench.stop()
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
