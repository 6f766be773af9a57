"""The Windows installer under wine, end to end, in a fresh private prefix:

  1. the Windows tree's target vesperon_msi builds the package, and "msiexec /i /qn" installs
     it: the files under C:\\Program Files\\Vesperon as the build stripped them; the service
     vesperon-settime registered (own process, auto start, the installed file, LOCAL SERVICE)
     and running; the Start-menu shortcut; the login entry; the entry in the list of installed
     programs under the package's ProductCode, with its icon; the Event Log source; the group
     step in the installation's script between installing and starting the service;
  2. started as the login entry says, from another folder, the program reads the installed list;
  3. started from the shortcut with a list of the user's own in %APPDATA%\\Vesperon, it reads
     that one, and "Synchronize !" in the icon's menu sets the time of a fake server on
     127.0.0.2; the installed service answers a request on its pipe;
  4. a second package from the same description with a higher version upgrades it: one entry,
     the service running again, the user's list untouched;
  5. "msiexec /x" removes all of its own, and the user's list stays.

Usage: run_installer.py --windows-tree DIR --source-dir DIR --guard CLOCK_GUARD.so --version V
                        --artifacts DIR

The installed programs carry no clock hook. Under wine 8 a SetLocalTime or SetSystemTime
within half a second of wine's own clock is taken as done and never reaches the host's clock,
and one further off is refused (error 1314): so the fake server serves this machine's own time,
and the clock guard's log must stay empty, as must that of every other wine process. Everything
runs in a network namespace with loopback only, a mount namespace whose name lookup knows the
session's hosts file alone (the shipped list names public servers), without CAP_SYS_TIME in the
bounding set, with the clock guard preloaded in every wine process, and a private HOME.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
WINDOWS_TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(WINDOWS_TESTS), "e2e"))
sys.path.insert(0, os.path.join(WINDOWS_TESTS, "e2e"))

from harness.ntp import FakeServer  # noqa: E402
from harness.poll import read_until, stays, wait_for  # noqa: E402
from harness.processes import Processes  # noqa: E402
from installation_checks import check_group_step, check_installed, check_removed  # noqa: E402
from installed_system import INSTALL_DIR, System, dos_path  # noqa: E402
from run_e2e import SUCCESS_PREFIX, Run  # noqa: E402
from wine_session import WINE, Failed, Wine, check, note, run_session  # noqa: E402

RUN_LIMIT = 240  # seconds for the scenarios; cleaning up comes after, within ctest's 300

FAKE_ADDRESS = "127.0.0.2"
OWN_LIST = [("Fake server", FAKE_ADDRESS)]


def later_version(version):
    """The version with its third number one higher: what Windows Installer compares."""
    numbers = [int(n) for n in version.split(".")]
    return ".".join(map(str, numbers[:2] + [numbers[2] + 1] + [0] * (len(numbers) - 3)))


def list_rows(data):
    """The rows a server list's bytes give: pairs of lines, a last line without one ignored."""
    lines = data.decode("latin-1").splitlines()
    return [(lines[i], lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


# --- the packages, built outside the namespace -------------------------------------------------

class Package:
    def __init__(self, path, staging, version):
        self.path, self.staging, self.version = path, staging, version
        properties = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                                    capture_output=True, text=True, timeout=30).stdout
        fields = dict(line.split("\t", 1) for line in properties.splitlines() if "\t" in line)
        self.product_code = fields["ProductCode"].strip()
        self.built_version = fields["ProductVersion"].strip()


def build_packages(args, scratch):
    """The tree's own package through its target, and one of a later version from the same
    description and programs."""
    tree = args.windows_tree
    started = time.monotonic()
    subprocess.run(["cmake", "--build", tree, "--target", "vesperon_msi"], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    msi = os.path.join(tree, "package", f"vesperon-{args.version}-win64.msi")
    note(f"vesperon_msi built in {time.monotonic() - started:.1f} s: {os.path.getsize(msi)} bytes")
    first = Package(shutil.copy(msi, scratch), os.path.join(tree, "installer", "staging"),
                    args.version)
    version = later_version(args.version)
    upgrade = os.path.join(scratch, f"vesperon-{version}-win64.msi")
    staging = os.path.join(scratch, "staging")
    subprocess.run(["cmake", f"-DVERSION={version}", f"-DOUTPUT={upgrade}",
                    f"-DSTAGING={staging}", "-P",
                    os.path.join(tree, "installer", "build-msi.cmake")], check=True, timeout=120)
    packages = first, Package(upgrade, staging, version)
    for package in packages:
        check(package.built_version == package.version,
              f"{os.path.basename(package.path)}: version {package.built_version}, ProductCode "
              f"{package.product_code}")
    return packages


# --- the installed program ---------------------------------------------------------------------

class Started:
    """The installed program, started by a command line of wine's; ends through its menu."""

    def __init__(self, run, system, argv, folder, what):
        self.wine, self.system = run.wine, system
        os.makedirs(folder, exist_ok=True)
        self.output = open(os.path.join(run.work, "program.out"), "ab")
        self.proc = subprocess.Popen([WINE, *argv], cwd=folder, env=run.wine.env,
                                     stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        run.wine.processes.children.append(("installed-vesperon", self.proc))
        wait_for(lambda: system.session_processes("\\vesperon.exe"), 15.0,
                 f"the installed program ({what})")
        # Found by its command line, a wine process may still be on its way through wine's
        # loader, its libraries not all mapped yet: its map is read until the guard is there.
        pids = read_until(lambda: system.session_processes("\\vesperon.exe"),
                          lambda found: found and all(system.guard_in(pid) for pid in found), 5.0)
        check(pids and all(system.guard_in(pid) for pid in pids),
              f"{what}: the installed program runs, Linux pid {pids}, with the clock guard")

    def form(self):
        form = self.wine.inspect("form")
        return form if form["found"] else None

    def wait_exit(self, timeout=15.0):
        status = self.proc.wait(timeout=timeout)
        self.wine.processes.children = [(n, p) for n, p in self.wine.processes.children
                                        if p is not self.proc]
        self.output.close()
        return status


def rows_shown(program, expected):
    """The rows of the window's list, once they are the expected ones or 15 s have passed."""
    def rows():
        # The form's window may be found before its list view is made: not shown yet.
        form = program.form()
        list_view = form.get("list_view") if form else None
        return [tuple(row) for row in list_view["rows"]] if list_view else None
    return read_until(rows, lambda shown: shown == expected, 15.0)


def from_login_entry(run, system, login):
    """Without a list of the user's own, the login entry's command line reads the installed one,
    whatever folder it starts from. No synchronization runs: the installed list names public
    servers, which no name lookup here knows."""
    print("--- 2. the login entry's command line, without a list of the user's", flush=True)
    program = Started(run, system, [word.strip('"') for word in shlex.split(login, posix=False)],
                      os.path.join(run.work, "elsewhere"), "the login entry")
    with open(system.unix_path(INSTALL_DIR + "\\ntpservlist.ini"), "rb") as shipped:
        expected = list_rows(shipped.read())
    rows = rows_shown(program, expected)
    check(rows == expected and rows, f"it shows the installed list's rows: {rows}")
    run.exit_from_icon_menu(program, "the program of the login entry")


def from_shortcut(run, system, shortcut, own_list):
    """With the user's own list, the shortcut starts the program on it, and a synchronization
    from the icon's menu sets the fake server's time."""
    print("--- 3. the Start-menu shortcut with a list of the user's own", flush=True)
    fake = FakeServer(run.wine.processes, run.work, FAKE_ADDRESS, "good", offset=0.0)
    program = Started(run, system, ["start", "/wait", shortcut],
                      os.path.join(run.work, "elsewhere"), "the shortcut")
    rows = rows_shown(program, OWN_LIST)
    check(rows == OWN_LIST, f"it shows the user's own list from {own_list}: {rows}")
    menu, _ = run.right_press_icon()
    _, synchronize_row, _ = run.rows_of(menu, 3, "the icon's menu")
    run.choose(menu, synchronize_row)
    texts = wait_for(lambda: (lambda t: t if t and t[1].startswith(SUCCESS_PREFIX) else None)(
        (program.form() or {}).get("status_bar", {}).get("texts")), 20.0, "the success text")
    check(stays(lambda: len(fake.requests()) == 1, 1.0),
          f"\"Synchronize !\": the fake server was asked once, panel 1 reads {texts[1]!r}")
    run.exit_from_icon_menu(program, "the program of the shortcut")
    fake.stop()


def ask_service(system):
    answer = system.ask("ask-service")
    check(answer == {"set": "1"}, f"the installed service answers a request on its pipe: {answer}")


# --- the whole run -----------------------------------------------------------------------------

def install(wine, package, work, what, *options):
    log = os.path.join(work, f"msiexec-{what}.log")
    started = time.monotonic()
    wine.run("msiexec.exe", *options, dos_path(package.path), "/qn", "/l*v", dos_path(log),
             timeout=180)
    took = time.monotonic() - started
    note(f"msiexec {' '.join(options)} {os.path.basename(package.path)}: {took:.1f} s")
    return log, took


def write_own_list(system):
    appdata = system.ask("folders")["appdata"]
    folder = system.unix_path(appdata + "\\Vesperon")
    os.makedirs(folder)
    data = "".join(f"{name}\r\n{address}\r\n" for name, address in OWN_LIST).encode()
    path = os.path.join(folder, "ntpservlist.ini")
    with open(path, "wb") as out:
        out.write(data)
    return path, data


def scenarios(run, system, packages, args):
    first, upgrade = packages
    print("--- 1. msiexec /i", flush=True)
    log, took = install(run.wine, first, run.work, "install", "/i")
    shortcut, login, service = check_installed(system, first, args.source_dir)
    check_group_step(log)
    from_login_entry(run, system, login)
    own_list, own_bytes = write_own_list(system)
    from_shortcut(run, system, shortcut, own_list)
    ask_service(system)

    print(f"--- 4. an upgrade to {upgrade.version}", flush=True)
    install(run.wine, upgrade, run.work, "upgrade", "/i")
    _, _, upgraded = check_installed(system, upgrade, args.source_dir)
    # The installed product is removed first, its service with it, then the new one installed;
    # the old process may still be on its way out (not reaped yet) for a moment.
    old_left = read_until(lambda: os.path.exists(f"/proc/{service}"), lambda left: not left, 5.0)
    check(upgraded != service and not old_left,
          f"the service runs a new process ({service}, then {upgraded})")
    with open(own_list, "rb") as kept:
        check(kept.read() == own_bytes, "the user's own list is untouched")

    print("--- 5. msiexec /x", flush=True)
    _, removal = install(run.wine, upgrade, run.work, "uninstall", "/x")
    check_removed(system, upgrade.product_code, own_list, own_bytes)
    note(f"install {took:.1f} s, uninstall {removal:.1f} s; first package "
         f"{os.path.getsize(first.path)} bytes")


def enter_namespace():
    """Loopback only, and name lookup from the session's own hosts file."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for name, target in (("session-nsswitch.conf", "/etc/nsswitch.conf"),
                         ("session-hosts", "/etc/hosts")):
        subprocess.run(["mount", "--bind", os.path.join(WINDOWS_TESTS, name), target], check=True)
    for cache in ("/run/nscd", "/var/run/nscd"):
        if os.path.isdir(cache):
            subprocess.run(["mount", "-t", "tmpfs", "none", cache], check=True)
    with open("/proc/self/status") as status:
        bounding = int(next(l for l in status if l.startswith("CapBnd")).split()[1], 16)
    if bounding & (1 << 25):  # CAP_SYS_TIME
        raise Failed("CAP_SYS_TIME is still in the bounding set")


def inside(args):
    enter_namespace()
    artifacts = os.path.abspath(args.artifacts)
    work = tempfile.mkdtemp(prefix="vesperon-wine-msi-")
    processes = Processes(work)
    packages = [Package(args.package, args.staging, args.version),
                Package(args.upgrade, args.upgrade_staging, later_version(args.version))]

    def start_wine(desktop):
        wine = Wine(processes, desktop, work, args.guard, os.path.join(args.windows_tree, "bin"))
        # A shortcut made by an installer would also become a menu entry in the private HOME.
        wine.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        return wine.start()

    def run_scenarios(desktop, wine):
        run = Run(desktop, wine, work, artifacts)
        scenarios(run, System(wine, args.windows_tree), packages, args)

    return run_session(processes, work, artifacts, RUN_LIMIT, start_wine, run_scenarios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-tree", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--guard", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--artifacts", required=True)
    # Given by the run outside to the run inside the namespaces.
    for name in ("--package", "--staging", "--upgrade", "--upgrade-staging"):
        parser.add_argument(name)
    args = parser.parse_args()
    for program in ("vesperon_install_probe.exe", "vesperon_inspect.exe",
                    "vesperon_menu_probe.dll", "windows_anchor.exe"):
        if not os.access(os.path.join(args.windows_tree, "bin", program), os.R_OK):
            print(f"missing: {program} in {args.windows_tree}/bin", file=sys.stderr)
            return 2
    if os.environ.get("VESPERON_WINE_INSIDE") == "1":
        return inside(args)
    artifacts = os.path.abspath(args.artifacts)
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    scratch = os.path.join(artifacts, "packages")
    os.makedirs(scratch)
    first, upgrade = build_packages(args, scratch)
    return subprocess.run(
        ["unshare", "--net", "--mount", "--propagation", "private", "--",
         "setpriv", "--bounding-set", "-sys_time", "--",
         sys.executable, os.path.abspath(__file__), *sys.argv[1:],
         "--package", first.path, "--staging", first.staging,
         "--upgrade", upgrade.path, "--upgrade-staging", upgrade.staging],
        env=dict(os.environ, VESPERON_WINE_INSIDE="1")).returncode


if __name__ == "__main__":
    sys.exit(main())
