"""What every scenario runner shares: its arguments, the run's configuration, its checks, and the
report of one scenario's run (the lines ctest shows)."""
import argparse
import os
import sys
import time
import traceback
from types import SimpleNamespace


class Failed(AssertionError):
    """A check that did not hold."""


def say(text):
    print(text, flush=True)


def check(condition, text, note=say):
    """Raises Failed with text unless condition holds; else notes "ok: text"."""
    if not condition:
        raise Failed(text)
    note(f"ok: {text}")


def parse_arguments(scenarios, add_more=None):
    """--scenario (a key of scenarios) --program --guard --artifacts --chrony-dir, and what
    add_more(parser) adds. Exits with status 2 when the program or the guard cannot be read."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True, type=type(next(iter(scenarios))),
                        choices=sorted(scenarios))
    for name in ("--program", "--guard", "--artifacts", "--chrony-dir"):
        parser.add_argument(name, required=True)
    if add_more:
        add_more(parser)
    args = parser.parse_args()
    for path in (args.program, args.guard):
        if not os.access(path, os.R_OK):
            print(f"missing: {path}", file=sys.stderr)
            sys.exit(2)
    return args


def run_config(args, **more):
    """The session's configuration: the program and guard as built, where pictures and logs go,
    where chronyd is unpacked, and what more the desktop needs."""
    return SimpleNamespace(binary=os.path.realpath(args.program),
                           guard=os.path.realpath(args.guard),
                           artifacts=args.artifacts, chrony_dir=args.chrony_dir, **more)


def report(label, screenshots, run):
    """Runs run() and says how it went, with its time; returns the exit status."""
    started = time.monotonic()
    try:
        run()
    except Exception:
        traceback.print_exc(file=sys.stdout)
        print(f"FAILED {label} after {time.monotonic() - started:.1f} s", flush=True)
        return 1
    print(f"PASSED {label} in {time.monotonic() - started:.1f} s; screenshots in {screenshots}",
          flush=True)
    return 0
