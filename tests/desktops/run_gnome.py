"""Runs one scenario of the program on GNOME Shell 43 (tests/desktops/gnome_scenarios.py): Xvfb,
the test's session and accessibility buses, the shell from its Debian 12 root, servers on
loopback, the program as built with the clock guard.

Usage: run_gnome.py --scenario NAME --program PATH --guard PATH --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/gnome/. Exit status 0 when every check held.
"""
import argparse
import os
import sys
import time
import traceback
from types import SimpleNamespace

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "e2e")]

from gnome import GnomeShell  # noqa: E402
from gnome_scenarios import SCENARIOS  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.session import Session  # noqa: E402

SUBNET = 200  # preferred loopback subnet of the servers: 127.0.200.x (see Session)


class GnomeSession(Session):
    """A scenario's session whose desktop is GNOME Shell: no window manager of the harness's;
    the root's session is made here and the scenario starts the shell."""

    def __enter__(self):
        try:
            self.desktop = Desktop(self.processes, self.run_dir, None).start()
            self.gnome = GnomeShell(self.desktop, self.processes).start_session()
        except BaseException:
            self._finish(failed=True)
            raise
        return self

    def _finish(self, failed):
        super()._finish(failed)
        gnome = getattr(self, "gnome", None)
        self.lingering = gnome.root.end_lingering() if gnome else []
        if gnome:
            gnome.root.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--chrony-dir", required=True)
    args = parser.parse_args()
    config = SimpleNamespace(binary=os.path.realpath(args.program),
                             guard=os.path.realpath(args.guard),
                             artifacts=args.artifacts, chrony_dir=args.chrony_dir)
    started = time.monotonic()
    session = None
    try:
        with GnomeSession(config, "gnome", args.scenario, SUBNET) as session:
            SCENARIOS[args.scenario](session)
    except Exception:
        traceback.print_exc(file=sys.stdout)
        print(f"FAILED gnome {args.scenario} after {time.monotonic() - started:.1f} s")
        return 1
    if session.lingering:
        print(f"FAILED gnome {args.scenario}: processes of the root's session outlived it "
              f"and were ended: {session.lingering}")
        return 1
    print(f"PASSED gnome {args.scenario} in {time.monotonic() - started:.1f} s; screenshots in "
          f"{os.path.join(args.artifacts, 'gnome')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
