"""Runs one end-to-end scenario of the real program, under each window manager given; several
window managers run side by side, each on a desktop of its own.

Usage: run_scenario.py --wm icewm [--wm fluxbox] --scenario N --program PATH --guard PATH
                       --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/<wm>/. Exit status 0 when every check held on every desktop.
"""
import argparse
import os
import subprocess
import sys
import time
import traceback
from types import SimpleNamespace

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.session import Session  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402

WINDOW_MANAGERS = ["icewm", "fluxbox"]
RUN_LIMIT = 150  # seconds for one scenario on one desktop


def run_one(args, wm):
    config = SimpleNamespace(binary=os.path.realpath(args.program),
                             guard=os.path.realpath(args.guard),
                             artifacts=args.artifacts, chrony_dir=args.chrony_dir)
    name, run = SCENARIOS[args.scenario]
    scenario_id = f"{args.scenario:02d}-{name}"
    # Each run prefers a loopback subnet of its own for its servers (see Session).
    subnet = 10 + 20 * WINDOW_MANAGERS.index(wm) + args.scenario
    started = time.monotonic()
    try:
        # A scenario marked without_tray starts on a desktop with no notification area.
        tray = not getattr(run, "without_tray", False)
        with Session(config, wm, scenario_id, subnet, tray) as session:
            run(session)
    except Exception:
        traceback.print_exc(file=sys.stdout)
        print(f"FAILED {wm} {scenario_id} after {time.monotonic() - started:.1f} s", flush=True)
        return 1
    print(f"PASSED {wm} {scenario_id} in {time.monotonic() - started:.1f} s; "
          f"screenshots in {os.path.join(args.artifacts, wm)}", flush=True)
    return 0


def run_side_by_side(args):
    """One child per window manager, at the same time; their reports follow one another."""
    children = []
    for wm in args.wm:
        argv = [sys.executable, os.path.abspath(__file__), "--wm", wm,
                "--scenario", str(args.scenario), "--program", args.program,
                "--guard", args.guard, "--artifacts", args.artifacts,
                "--chrony-dir", args.chrony_dir]
        children.append((wm, subprocess.Popen(argv, stdout=subprocess.PIPE,
                                              stderr=subprocess.STDOUT)))
    failed = 0
    for wm, child in children:
        try:
            output, _ = child.communicate(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            child.kill()
            output, _ = child.communicate()
            output += f"\nFAILED {wm}: no result within {RUN_LIMIT} s\n".encode()
        sys.stdout.write(output.decode(errors="replace"))
        failed += child.returncode != 0
    sys.stdout.flush()
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", required=True, action="append", choices=WINDOW_MANAGERS)
    parser.add_argument("--scenario", required=True, type=int, choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--chrony-dir", required=True)
    args = parser.parse_args()
    for path in (args.program, args.guard):
        if not os.access(path, os.R_OK):
            print(f"missing: {path}", file=sys.stderr)
            return 2
    if len(args.wm) > 1:
        return run_side_by_side(args)
    return run_one(args, args.wm[0])


if __name__ == "__main__":
    sys.exit(main())
