"""Runs one scenario of the program on GNOME Shell 43 (tests/desktops/gnome_scenarios.py): Xvfb,
the test's session and accessibility buses, the shell from its Debian 12 root, servers on
loopback, the program as built with the clock guard.

Usage: run_gnome.py --scenario NAME --program PATH --guard PATH --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/gnome/. Exit status 0 when every check held.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "e2e")]

from gnome import GnomeShell  # noqa: E402
from gnome_scenarios import SCENARIOS  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.runner import parse_arguments, report, run_config  # noqa: E402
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
    args = parse_arguments(SCENARIOS)
    config = run_config(args)

    def run():
        with GnomeSession(config, "gnome", args.scenario, SUBNET) as session:
            SCENARIOS[args.scenario](session)
        if session.lingering:
            raise AssertionError("processes of the root's session outlived it and were ended: "
                                 f"{session.lingering}")

    return report(f"gnome {args.scenario}", os.path.join(args.artifacts, "gnome"), run)


if __name__ == "__main__":
    sys.exit(main())
