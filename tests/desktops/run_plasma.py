"""Runs one scenario of the program on KDE Plasma (plasma_scenarios.py), the desktop's programs
in the Plasma root (made by make-root.sh when missing).

Usage: run_plasma.py --scenario NAME --program PATH --guard PATH --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/plasma/. Exit status 0 when every check held.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "e2e")]

from harness.runner import parse_arguments, report, run_config  # noqa: E402
from harness.session import Session  # noqa: E402
from plasma_desktop import PlasmaDesktop, PlasmaShell  # noqa: E402
from plasma_scenarios import SCENARIOS  # noqa: E402
from rootsession import make_root  # noqa: E402

# Each scenario prefers a loopback subnet of its own for its servers (see Session).
FIRST_SUBNET = 200


class PlasmaRun(Session):
    """One scenario's run: the harness's session (folder, servers, program, screenshots) on a
    desktop whose shell is Plasma, from the root at config.root."""

    def __init__(self, config, scenario_id, subnet):
        super().__init__(config, "plasma", scenario_id, subnet, tray=False)
        self.shell = None

    def __enter__(self):
        try:
            self.desktop = PlasmaDesktop(self.processes, self.run_dir).start()
            self.shell = PlasmaShell(self.desktop, self.processes, self.config.root)
        except BaseException:
            self._finish(failed=True)
            raise
        return self

    def _finish(self, failed):
        # The failure's picture shows Plasma, so it is taken before the shell stops; the
        # harness then ends the rest and keeps the logs.
        if failed and self.desktop and self.desktop.display:
            try:
                self.shot("failure")
            except Exception as error:
                self.note(f"no failure screenshot: {error}")
        lingering = self.shell.stop() if self.shell else []
        if lingering:
            self.note(f"processes of the Plasma session outlived it, ended: {lingering}")
        super()._finish(failed=False)
        if lingering and not failed:
            raise AssertionError(f"processes of the Plasma session outlived it: {lingering}")


def main():
    args = parse_arguments(SCENARIOS)
    config = run_config(args, root=make_root("plasma"))
    scenario_id = f"plasma-{args.scenario}"
    subnet = FIRST_SUBNET + list(SCENARIOS).index(args.scenario)

    def run():
        with PlasmaRun(config, scenario_id, subnet) as session:
            SCENARIOS[args.scenario](session)

    return report(scenario_id, os.path.join(args.artifacts, "plasma"), run)


if __name__ == "__main__":
    sys.exit(main())
