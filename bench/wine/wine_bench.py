#!/usr/bin/python3
"""The Windows programs under wine beside the Linux ones, in one run (see wine-bench):

1. At rest: vesperon.exe (and, with --unstripped, another build of it) and the Linux Qt program,
   each started ROUNDS times on the same private desktop (Xvfb, icewm's tray, a private session
   bus) in a folder whose server list names 127.0.0.2 only, where nothing answers; never
   touched, memory read SETTLE s after the start.
   For vesperon.exe, what Windows tells a program of the same session (GetProcessMemoryInfo,
   memory_counters.exe: working set and private bytes) and the Linux view of the wine process
   (/proc/PID/status). The first synchronization comes only after an hour (app/Unit1.cpp), so no
   program asks any server here.
2. One query against a local chronyd (started by wine-bench with -x): vesperon-query.exe under
   wine beside the Linux vesperon-query, whole-process wall time paired (paired_runs.py), the
   peak RSS of each (GNU time), and the offset and delay each reports.

One wine session serves every Windows program: a private prefix, kept up by the anchor program,
ended with its own `wineserver -k`. Every process runs in the caller's namespace (loopback only,
no CAP_SYS_TIME) with the clock guard preloaded; a non-empty guard log fails the run.

usage: wine_bench.py --build DIR --exe-dir DIR --anchor EXE --counters EXE --chronyd PATH
                     --guard LIB --out DIR [--unstripped EXE] [--rounds N] [--runs N] [--samples N]
--exe-dir: the folder of vesperon.exe and vesperon-query.exe (the unpacked archive)."""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tray"))
from tray_bench import Desktop, memory_kb, wait_for  # noqa: E402

SETTLE_S = float(os.environ.get("WINE_BENCH_SETTLE", 10.0))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def quiet_folder(work, name):
    """A folder to start a program in: its list names one address where nothing answers."""
    cwd = os.path.join(work, name)
    os.makedirs(cwd, exist_ok=True)
    with open(os.path.join(cwd, "ntpservlist.ini"), "w", newline="") as f:
        f.write("Loopback, nothing answers\r\n127.0.0.2\r\n")
    return cwd


T0 = time.monotonic()


def note(text):
    print(f"[{time.monotonic() - T0:6.1f} s] {text}", flush=True)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def run_wine(argv, env, timeout):
    """(exit status, standard output) of a program run under wine. The output goes through a
    file: a pipe would stay open as long as any session process that wine started inherited it."""
    with tempfile.TemporaryFile("w+") as out:
        status = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.DEVNULL, timeout=timeout).returncode
        out.seek(0)
        return status, out.read()


def guard_loaded(pid):
    return "libvesperon_clock_guard" in open(f"/proc/{pid}/maps").read()


def linux_status(pid):
    values = memory_kb(pid)
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(("RssFile:", "Threads:")):
            key, value = line.split(":")
            values[key] = int(value.split()[0])
    return values


def session_processes(prefix):
    """Linux pid -> command line of the session's own processes (its server and services): those
    with this prefix in their environment, since other wine sessions may run on the machine."""
    found = {}
    marker = b"WINEPREFIX=" + prefix.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            argv = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")
            environment = open(f"/proc/{entry}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        first = argv[0].decode(errors="replace")
        if marker in environment and (first.startswith("C:\\windows\\") or
                                      first.endswith(("/wineserver", "/wineserver64"))):
            found[int(entry)] = " ".join(a.decode(errors="replace") for a in argv if a)
    return found


def session_rss_kb(prefix):
    """command line -> RSS in KiB of each of the session's own processes."""
    found = {}
    for pid, command in session_processes(prefix).items():
        try:
            found[f"{command} [{pid}]"] = memory_kb(pid)["VmRSS"]
        except (OSError, KeyError):
            pass  # ended between the listing and the read
    return found


def docked_windows(desktop, pid):
    """The ids of the viewable windows of process pid below the tray (see Desktop.docked_window)."""
    tray = desktop.tray()
    if tray is None or pid is None:
        return set()
    found = set()
    for top in (tray, tray.query_tree().parent):
        stack = [top]
        while stack:
            window = stack.pop()
            try:
                children = window.query_tree().children
            except Exception:
                continue
            for child in children:
                try:
                    prop = child.get_full_property(desktop.pid_atom, 0)
                    if prop and prop.value[0] == pid and \
                            child.get_attributes().map_state == 2:  # IsViewable
                        found.add(child.id)
                except Exception:
                    pass
                stack.append(child)
    return found


class WineSession:
    def __init__(self, work, desktop_env, guard, counters):
        self.env = dict(desktop_env, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LD_PRELOAD=guard)
        self.counters = counters
        self.anchor = None

    def start(self, anchor):
        started = time.monotonic()
        # The prefix is made by the first program alone: with the anchor starting beside it, one
        # of the two sometimes never got going. The anchor then keeps the session up.
        run_wine([WINE, "cmd.exe", "/c", "exit"], self.env, 180)
        self.anchor = subprocess.Popen([WINE, anchor], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.anchor.poll() is not None or
                        self.memory_counters(os.path.basename(anchor)), 60, 0.5) or \
                self.anchor.poll() is not None:
            raise RuntimeError(f"the wine session did not come up (anchor: {self.anchor.poll()})")
        self.up_s = time.monotonic() - started

    def memory_counters(self, name):
        """[(windows pid, working set, peak working set, pagefile usage, private usage or -1)] of
        the processes named, in bytes."""
        _, out = run_wine([WINE, self.counters, name], self.env, 120)
        return [tuple(int(v) for v in line.split()) for line in out.splitlines() if line.strip()]

    def explorer_pid(self):
        for pid, command in session_processes(self.env["WINEPREFIX"]).items():
            if command.lower().startswith("c:\\windows\\system32\\explorer.exe"):
                return pid
        return None

    def stop(self):
        if self.anchor is not None:
            stop(self.anchor)
        # The session's own server (this prefix only): it ends whatever wine left running.
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, timeout=30)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=False, timeout=30)


def rest_linux(desktop, program, guard, work, clock_log):
    env = dict(desktop.env, LD_PRELOAD=guard, QT_QPA_PLATFORM="xcb", VESPERON_CLOCK_LOG=clock_log)
    started = time.monotonic()
    process = subprocess.Popen([program], cwd=quiet_folder(work, "linux"), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        docked = wait_for(lambda: desktop.docked_window(process.pid), 30) is not None
        time.sleep(max(0.0, started + SETTLE_S - time.monotonic()))
        status = linux_status(process.pid)
        if not guard_loaded(process.pid):
            raise RuntimeError(f"the clock guard is not loaded in {program}")
        return {"docked": docked, "rss_kb": status["VmRSS"], "rss_anon_kb": status["RssAnon"],
                "rss_file_kb": status["RssFile"], "peak_kb": status["VmHWM"],
                "private_kb": status["Private"], "threads": status["Threads"],
                "alive": process.poll() is None}
    finally:
        stop(process)


def rest_wine(desktop, session, program, work):
    """vesperon.exe at rest; the icon is explorer.exe's window in the tray, so that is looked for."""
    # explorer.exe (the desktop and the notification area) starts with the session's first window.
    icons_before = docked_windows(desktop, session.explorer_pid())
    session_before = session_rss_kb(session.env["WINEPREFIX"])
    started = time.monotonic()
    process = subprocess.Popen([WINE, program], cwd=quiet_folder(work, "windows"), env=session.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        docked = wait_for(lambda: docked_windows(desktop, session.explorer_pid()) - icons_before,
                          10, 0.05) is not None
        time.sleep(max(0.0, started + SETTLE_S - time.monotonic()))
        session_during = session_rss_kb(session.env["WINEPREFIX"])
        counted = session.memory_counters(os.path.basename(program))
        status = linux_status(process.pid)
        if not guard_loaded(process.pid):
            raise RuntimeError(f"the clock guard is not loaded in the wine process of {program}")
        if len(counted) != 1:
            raise RuntimeError(f"memory_counters found {len(counted)} processes of {program}")
        _, working_set, peak_working_set, pagefile, private = counted[0]
        command = open(f"/proc/{process.pid}/cmdline", "rb").read().split(b"\0")[0].decode()
        if not command.endswith(os.path.basename(program)):
            raise RuntimeError(f"the wine process is {command}, not {program}")
        return {"docked": docked, "working_set_kb": working_set // 1024,
                "peak_working_set_kb": peak_working_set // 1024, "pagefile_kb": pagefile // 1024,
                "private_usage_kb": private // 1024 if private >= 0 else None,
                "rss_kb": status["VmRSS"], "rss_anon_kb": status["RssAnon"],
                "rss_file_kb": status["RssFile"], "peak_kb": status["VmHWM"],
                "private_kb": status["Private"], "threads": status["Threads"],
                "session_kb": sum(session_during.values()),
                "session_before_kb": sum(session_before.values()),
                "session_processes_kb": session_during,
                "alive": process.poll() is None}
    finally:
        stop(process)
        wait_for(lambda: not session.memory_counters(os.path.basename(program)), 10, 0.2)


def query_lines(argv, env, samples):
    """(offsets, delays) in seconds over `samples` runs of a query tool, from its report line."""
    offsets, delays = [], []
    for _ in range(samples):
        _, out = run_wine(argv, env, 60)
        fields = out.replace("\r", "").split()
        if len(fields) >= 7 and fields[1] == "ok":
            offsets.append(float(fields[3]))
            delays.append(float(fields[4]))
    return offsets, delays


def peak_rss_kb(argv, env, runs=5):
    """GNU time's maximum resident set of `runs` runs, in KiB."""
    values = []
    with tempfile.NamedTemporaryFile("r") as report:
        for _ in range(runs):
            subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            report.seek(0)
            values.append(int(report.read().split()[-1]))
    return values


def med(rows, key):
    values = [r[key] for r in rows if r.get(key) is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--build", "--exe-dir", "--anchor", "--counters", "--guard", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--chronyd", required=True)
    parser.add_argument("--minimal", required=True, help="the least SNTP client, for Windows")
    parser.add_argument("--unstripped", help="a vesperon.exe as built, measured beside the archive's")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--samples", type=int, default=20)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="wine-bench.")
    clock_log = os.path.join(work, "clock.log")
    open(clock_log, "w").close()
    os.environ["VESPERON_CLOCK_LOG"] = clock_log
    linux_program = os.path.join(args.build, "bin", "vesperon")
    linux_query = os.path.join(args.build, "bin", "vesperon-query")
    windows_program = os.path.join(args.exe_dir, "vesperon.exe")
    # name -> what to start: the Linux program, or a vesperon.exe under wine.
    programs = {"vesperon (Linux, Qt)": None, "vesperon.exe (wine)": windows_program}
    if args.unstripped:
        programs["vesperon.exe with debugging information (wine)"] = args.unstripped
    windows_query = os.path.join(args.exe_dir, "vesperon-query.exe")
    here = os.path.dirname(os.path.abspath(__file__))

    desktop = Desktop(work)
    desktop.env["VESPERON_CLOCK_LOG"] = clock_log
    session = None
    chronyd = None
    first = {}
    chronyd_log = os.path.join(work, "chronyd-clock.log")
    rest = {name: [] for name in programs}
    try:
        session = WineSession(work, desktop.env, args.guard, args.counters)
        session.start(args.anchor)
        note(f"wine session up in {session.up_s:.1f} s")
        session_idle_kb = sum(session_rss_kb(session.env["WINEPREFIX"]).values())
        # One unmeasured start of each: the caches of a fresh HOME and prefix are built by
        # whichever program comes first, and would be charged to it.
        first = {"vesperon (Linux, Qt)": rest_linux(desktop, linux_program, args.guard, work, clock_log),
                 "vesperon.exe (wine)": rest_wine(desktop, session, windows_program, work)}
        for name, result in first.items():
            brief = {k: v for k, v in result.items() if k != "session_processes_kb"}
            note(f"first start (not counted) {name}: {json.dumps(brief)}")
        for round_ in range(args.rounds):
            for name, program in programs.items():
                if program:
                    result = rest_wine(desktop, session, program, work)
                else:
                    result = rest_linux(desktop, linux_program, args.guard, work, clock_log)
                rest[name].append(result)
                brief = {k: v for k, v in result.items() if k != "session_processes_kb"}
                note(f"round {round_ + 1} {name}: {json.dumps(brief)}")

        # The query tools, against one chronyd on 127.0.0.1:123.
        # chronyd has a guard log of its own: the run fails on the programs' log alone.
        conf = os.path.join(work, "chrony.conf")
        with open(conf, "w") as f:
            f.write(f"port 123\nbindaddress 127.0.0.1\nallow 127.0.0.0/8\nlocal stratum 10\n"
                    f"cmdport 0\npidfile {work}/chronyd.pid\ndriftfile {work}/chrony.drift\n")
        chronyd = subprocess.Popen([args.chronyd, "-x", "-d", "-u", "root", "-f", conf],
                                   env=dict(os.environ, LD_PRELOAD=args.guard,
                                            VESPERON_CLOCK_LOG=chronyd_log),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, "chronyd.log"), "w"))
        query_env = dict(session.env)
        linux_argv = [linux_query, "127.0.0.1"]
        wine_argv = [WINE, windows_query, "127.0.0.1"]
        if not wait_for(lambda: subprocess.run(linux_argv[:1] + ["-t", "200", "127.0.0.1"],
                                               env=query_env, capture_output=True).returncode == 0,
                        10, 0.1):
            raise RuntimeError("chronyd did not answer: " + open(os.path.join(work, "chronyd.log")).read())
        note("chronyd answers")
        paired = subprocess.run(
            [sys.executable, os.path.join(here, "..", "paired_runs.py"), "--runs", str(args.runs),
             "--out", os.path.join(args.out, "wine-query-speed.json"),
             f"vesperon-query.exe under wine={WINE} {windows_query} 127.0.0.1",
             f"minimal Winsock client under wine={WINE} {args.minimal} 127.0.0.1",
             f"vesperon-query={linux_query} 127.0.0.1",
             f"minimal C client={os.path.join(args.build, 'bin', 'minimal_sntp')} 127.0.0.1"],
            env=query_env, capture_output=True, text=True, timeout=3600)
        if paired.returncode != 0:
            raise RuntimeError("paired_runs.py: " + paired.stderr)
        note("paired runs done")
        peaks = {"vesperon-query": peak_rss_kb(linux_argv, query_env),
                 "vesperon-query.exe under wine": peak_rss_kb(wine_argv, query_env)}
        accuracy = {"vesperon-query": query_lines(linux_argv, query_env, args.samples),
                    "vesperon-query.exe under wine": query_lines(wine_argv, query_env, args.samples)}
        note("peak memory and offsets done")
    finally:
        if chronyd is not None:
            stop(chronyd)
        if session is not None:
            session.stop()
        desktop.stop()
        for log in (clock_log, chronyd_log):  # kept for the verdict below
            kept = os.path.join(args.out, "wine-bench-" + os.path.basename(log))
            if os.path.exists(log):
                shutil.copy(log, kept)
            elif os.path.exists(kept):
                os.remove(kept)
        shutil.rmtree(work, ignore_errors=True)
    clock_log = os.path.join(args.out, "wine-bench-clock.log")
    chronyd_log = os.path.join(args.out, "wine-bench-chronyd-clock.log")

    json.dump({"rest": rest, "first": first, "session_idle_kb": session_idle_kb, "peaks_kb": peaks,
               "accuracy": accuracy}, open(os.path.join(args.out, "wine-bench.json"), "w"), indent=1)

    print(f"\n## At rest ({args.rounds} rounds, memory {SETTLE_S:.0f} s after the start; medians)\n")
    print("| program | icon docked | working set MiB (Windows' view) | private bytes MiB (Windows' view) |"
          " Linux RSS MiB | of it anonymous | of it file-backed | peak RSS MiB | threads |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, rows in rest.items():
        windows = programs[name] is not None
        ws = f"{med(rows, 'working_set_kb') / 1024:.1f}" if windows else "-"
        pb = f"{med(rows, 'pagefile_kb') / 1024:.1f}" if windows else "-"
        docked = f"{sum(r['docked'] for r in rows)}/{len(rows)}"
        print(f"| {name} | {docked} | {ws} | {pb} | {med(rows, 'rss_kb') / 1024:.1f} |"
              f" {med(rows, 'rss_anon_kb') / 1024:.1f} | {med(rows, 'rss_file_kb') / 1024:.1f} |"
              f" {med(rows, 'peak_kb') / 1024:.1f} | {med(rows, 'threads'):.0f} |")
    private_usage = [r["private_usage_kb"] for r in rest["vesperon.exe (wine)"]]
    print("\nPrivate bytes are PagefileUsage, Windows' commit charge of the process;"
          " PrivateUsage, the same figure in the longer record, "
          + ("came back unfilled from wine." if None in private_usage else
             f"came back as {statistics.median(private_usage) / 1024:.1f} MiB."))
    linux_rss = med(rest["vesperon (Linux, Qt)"], "rss_kb")
    wine_rows = rest["vesperon.exe (wine)"]
    print(f"\nLinux RSS, vesperon.exe under wine / the Qt program: {med(wine_rows, 'rss_kb') / linux_rss:.3f}")
    print(f"The wine session's own processes (wineserver, explorer.exe and the services; not the"
          f" anchor): {session_idle_kb / 1024:.1f} MiB RSS before any program,"
          f" {med(wine_rows, 'session_before_kb') / 1024:.1f} MiB before each vesperon.exe start,"
          f" {med(wine_rows, 'session_kb') / 1024:.1f} MiB while it ran")
    print("The session's processes while the last vesperon.exe ran, RSS MiB: " + "; ".join(
        f"{command} {kb / 1024:.1f}" for command, kb in
        sorted(wine_rows[-1]["session_processes_kb"].items(), key=lambda item: -item[1])))
    for name, rows in rest.items():
        rss = ", ".join(f"{r['rss_kb'] / 1024:.1f}" for r in rows)
        print(f"single rounds, {name}: RSS {rss} MiB")
    for name, result in first.items():
        print(f"first start (not counted), {name}: RSS {result['rss_kb'] / 1024:.1f} MiB,"
              f" icon docked: {'yes' if result['docked'] else 'no'}")

    print(f"\n## One query against chronyd on 127.0.0.1 ({args.runs} paired rounds)\n")
    print(paired.stdout.rstrip())
    print("\n| tool | peak RSS KiB (median of 5) | min | max | samples | median offset ms |"
          " median delay ms | max delay ms |")
    print("|---|---|---|---|---|---|---|---|")
    for name, values in peaks.items():
        offsets, delays = accuracy[name]
        print(f"| {name} | {statistics.median(values)} | {min(values)} | {max(values)} |"
              f" {len(offsets)}/{args.samples} |"
              f" {statistics.median(offsets) * 1e3 if offsets else float('nan'):+.1f} |"
              f" {statistics.median(delays) * 1e3 if delays else float('nan'):.1f} |"
              f" {max(delays) * 1e3 if delays else float('nan'):.1f} |")

    if os.path.exists(chronyd_log) and os.path.getsize(chronyd_log):
        print("chronyd's calls stopped by the guard:\n" + open(chronyd_log).read())
    if os.path.getsize(clock_log):
        print("FAIL: a process asked to set the clock:\n" + open(clock_log).read(), file=sys.stderr)
        sys.exit(1)
    print("\nclock guard log: empty")


if __name__ == "__main__":
    main()
