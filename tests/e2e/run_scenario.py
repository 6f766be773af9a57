"""Runs one end-to-end scenario of the real program on one window manager.

Usage: run_scenario.py --wm icewm|fluxbox --scenario N --program PATH --guard PATH
                       --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/<wm>/. Exit status 0 when every check held.
"""
import argparse
import os
import sys
import time
import traceback
from types import SimpleNamespace

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.session import Session  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402

WINDOW_MANAGERS = ["icewm", "fluxbox"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", required=True, choices=WINDOW_MANAGERS)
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
    config = SimpleNamespace(binary=os.path.realpath(args.program),
                             guard=os.path.realpath(args.guard),
                             artifacts=args.artifacts, chrony_dir=args.chrony_dir)
    name, run = SCENARIOS[args.scenario]
    scenario_id = f"{args.scenario:02d}-{name}"
    # Each run's servers get a loopback subnet of their own, so runs never share an address.
    subnet = 10 + 20 * WINDOW_MANAGERS.index(args.wm) + args.scenario
    started = time.monotonic()
    try:
        with Session(config, args.wm, scenario_id, subnet) as session:
            run(session)
    except Exception:
        traceback.print_exc()
        print(f"FAILED {args.wm} {scenario_id} after {time.monotonic() - started:.1f} s")
        return 1
    print(f"PASSED {args.wm} {scenario_id} in {time.monotonic() - started:.1f} s; "
          f"screenshots in {os.path.join(args.artifacts, args.wm)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
