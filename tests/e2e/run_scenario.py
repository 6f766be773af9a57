"""Runs one end-to-end scenario of the real program, under each window manager given; several
window managers run side by side, each on a desktop of its own.

Usage: run_scenario.py --wm icewm [--wm fluxbox] --scenario N --program PATH --guard PATH
                       --artifacts DIR --chrony-dir DIR
Screenshots and logs go to DIR/<wm>/. Exit status 0 when every check held on every desktop.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.runner import parse_arguments, report, run_config  # noqa: E402
from harness.session import Session  # noqa: E402
import menu_keyboard_scenarios  # noqa: E402
import notification_host_scenarios  # noqa: E402
import on_path_scenarios  # noqa: E402
import synchronization_scenarios  # noqa: E402
import window_icon_scenarios  # noqa: E402

# The scenarios, one module per behaviour, each numbered once across them all.
SCENARIO_MODULES = [window_icon_scenarios, menu_keyboard_scenarios, synchronization_scenarios,
                    notification_host_scenarios, on_path_scenarios]
SCENARIOS = {}
for module in SCENARIO_MODULES:
    taken = SCENARIOS.keys() & module.SCENARIOS.keys()
    assert not taken, f"{module.__name__} numbers again scenarios {sorted(taken)}"
    SCENARIOS.update(module.SCENARIOS)

WINDOW_MANAGERS = ["icewm", "fluxbox"]
RUN_LIMIT = 150  # seconds for one scenario on one desktop


def run_one(args, wm):
    config = run_config(args)
    name, scenario = SCENARIOS[args.scenario]
    # A scenario that names a namespace script runs inside what it makes from the start, its
    # desktop and servers included: this process goes on in there (the script marks it).
    namespace = getattr(scenario, "namespace", None)
    if namespace and os.environ.get("VESPERON_E2E_NAMESPACE") != "1":
        sys.stdout.flush()
        os.execv("/bin/sh", ["sh", namespace, sys.executable, os.path.abspath(__file__),
                             *sys.argv[1:]])
    scenario_id = f"{args.scenario:02d}-{name}"
    # Each run prefers a loopback subnet of its own for its servers (see Session).
    subnet = 10 + 20 * WINDOW_MANAGERS.index(wm) + args.scenario
    # A scenario marked without_tray starts on a desktop with no notification area.
    tray = not getattr(scenario, "without_tray", False)

    def run():
        with Session(config, wm, scenario_id, subnet, tray) as session:
            scenario(session)

    return report(f"{wm} {scenario_id}", os.path.join(args.artifacts, wm), run)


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
    args = parse_arguments(SCENARIOS, lambda parser: parser.add_argument(
        "--wm", required=True, action="append", choices=WINDOW_MANAGERS))
    if len(args.wm) > 1:
        return run_side_by_side(args)
    return run_one(args, args.wm[0])


if __name__ == "__main__":
    sys.exit(main())
