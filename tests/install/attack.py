#!/usr/bin/env python3
"""The old attack, against a real install: a plugin in front of the program through
QT_PLUGIN_PATH ran with the program's right to set the clock. Now the program holds no right,
and the helper that does runs only for the group vesperon.

The installed helper ignores LD_PRELOAD (it has a file capability), so the clock guard cannot
protect it: it, and the program that may start it, run only under
`setpriv --bounding-set -sys_time`, where the right cannot be in force and the clock cannot move.
The helper sets no clock that no system log was told of, so it runs with a log of the test's own
at /dev/log, in a private /dev (in-log-namespace.sh), which must read both its lines.

Exit status: 0 passed, 1 failed, 77 skipped (no root, or the install could not grant the right).
"""
import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
PREFIX = "/usr/local"
PROBE_VARIABLE = "VESPERON_PLUGIN_PROBE"
NO_RIGHTS = "0000000000000000"
REFUSED_EPERM = bytes([2, 1, 1, 0, 0, 0])  # version 2, refused, errno 1 (EPERM)


class Failed(Exception):
    pass


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


def install(build, scratch):
    """The build's install step into scratch; the installed helper's path."""
    run = subprocess.run(["cmake", "--install", build, "--prefix", PREFIX],
                         env=dict(os.environ, DESTDIR=scratch), capture_output=True, text=True)
    if run.returncode != 0:
        raise Failed(f"the install step failed:\n{run.stdout}{run.stderr}")
    helper = f"{scratch}{PREFIX}/libexec/vesperon/vesperon-settime"
    getcap = shutil.which("getcap") or shutil.which("getcap", path="/usr/sbin:/sbin")
    caps = subprocess.run([getcap, helper], capture_output=True, text=True).stdout if getcap else ""
    if not caps.rstrip().endswith("cap_sys_time=p"):
        skip(f"the install step could not grant the right to the helper (getcap: {caps.strip()!r}):"
             f"\n{run.stderr}")
    return helper


def as_user(user, *, groups=None):
    """setpriv's words for running as user, never with the right to set the clock."""
    entry = pwd.getpwnam(user)
    membership = ["--groups", groups] if groups else ["--clear-groups"]
    return ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", *membership,
            "--bounding-set", "-sys_time", "env", "-i"]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def end(program):
    """SIGTERM, then SIGKILL if it does not go; always reaped, even when the test itself is
    ended while waiting: a process left running keeps its user from being removed."""
    try:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            # The probe writes while the program is still starting up; the signal is handled
            # once its event loop runs, a second or two later here.
            program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return program.returncode


def rights_seen_by_plugin(scratch, plugin, user, program_path):
    """Starts the installed program with the plugin in front of it; what the plugin recorded."""
    plugins = os.path.join(scratch, "plugins")
    os.makedirs(os.path.join(plugins, "iconengines"))
    shutil.copy(plugin, os.path.join(plugins, "iconengines"))
    # The program's own folder: an empty server list, so it asks no server at all.
    folder = os.path.join(scratch, "run")
    os.makedirs(folder)
    open(os.path.join(folder, "ntpservlist.ini"), "w").close()
    home, out = os.path.join(scratch, "home"), os.path.join(scratch, "out")
    for writable in (home, out):
        os.makedirs(writable)
        shutil.chown(writable, user, user)
    subprocess.run(["chmod", "-R", "a+rX", plugins, folder], check=True)

    probe = os.path.join(out, "probe")
    env = ["QT_QPA_PLATFORM=offscreen", f"QT_PLUGIN_PATH={plugins}", f"{PROBE_VARIABLE}={probe}",
           f"HOME={home}"]
    with open(os.path.join(out, "program.log"), "w") as log:
        program = subprocess.Popen(as_user(user) + env + [program_path], cwd=folder,
                                   stdout=log, stderr=subprocess.STDOUT)
    try:
        recorded = lambda: os.path.exists(probe) and "CapEff:" in open(probe).read()
        if not wait_for(recorded, 20):
            raise Failed(f"the plugin never ran in the program: no {probe} after 20 s; the "
                         f"program said:\n{open(log.name).read()}")
    finally:
        status = end(program)
    print(f"the program's exit status after SIGTERM: {status} (-9: it had to be killed)")
    fields = dict(line.split(":", 1) for line in open(probe).read().splitlines())
    return {key: value.strip() for key, value in fields.items()}


def run_helper(user, helper, request=b"", *, groups=None):
    return subprocess.run(as_user(user, groups=groups) + [helper], input=request,
                          capture_output=True, timeout=10)


def request_for_now():
    """The time now, true now: version 2, UTC seconds and nanoseconds, the boot clock's moment."""
    now = time.time_ns()
    return struct.pack("<BqIq", 2, now // 10**9, now % 10**9, time.clock_gettime_ns(time.CLOCK_BOOTTIME))


def log_and_run(user, helper):
    """Inside the private /dev: a datagram log at /dev/log that reads every line, and the helper
    run under it as a member of the group, a request for now on its input. Prints its answer,
    its exit status and the lines the log read, as JSON."""
    log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    log.bind("/dev/log")
    os.chmod("/dev/log", 0o666)  # as the system's: any user may write to it
    log.settimeout(0.05)
    lines, stop = [], threading.Event()

    def read():
        while not stop.is_set():
            try:
                lines.append(log.recv(4096).decode(errors="replace"))
            except socket.timeout:
                pass

    reader = threading.Thread(target=read)
    reader.start()
    try:
        # The helper waits for each of its lines to be read before it goes on.
        member = run_helper(user, helper, request_for_now(), groups="vesperon")
    finally:
        stop.set()
        reader.join()
    print(json.dumps({"answer": member.stdout.hex(" "), "status": member.returncode,
                      "lines": lines}))


def run_helper_with_log(user, helper, log_namespace):
    """log_and_run in a private /dev: the helper's answer, exit status and logged lines."""
    run = subprocess.run([log_namespace, sys.executable, os.path.abspath(__file__),
                          "--log-and-run", user, helper], capture_output=True, text=True,
                         timeout=30)
    if run.returncode != 0:
        raise Failed(f"the helper could not be run with a log of the test's own: "
                     f"{run.stderr.strip()!r}")
    result = json.loads(run.stdout)
    return bytes.fromhex(result["answer"]), result["status"], result["lines"]


def attack(build, plugin, log_namespace, scratch, user):
    helper = install(build, scratch)
    program_path = f"{scratch}{PREFIX}/bin/vesperon"

    seen = rights_seen_by_plugin(scratch, plugin, user, program_path)
    if seen.get("Exe") != program_path:
        raise Failed(f"the plugin ran in {seen.get('Exe')!r}, not in {program_path}")
    if seen.get("CapPrm") != NO_RIGHTS or seen.get("CapEff") != NO_RIGHTS:
        raise Failed(f"code loaded into the program holds rights: CapPrm {seen.get('CapPrm')}, "
                     f"CapEff {seen.get('CapEff')}")
    print(f"the plugin ran inside the program and found CapPrm {NO_RIGHTS}, CapEff {NO_RIGHTS}")

    outside = run_helper(user, helper)
    if outside.returncode != 126 or b"Permission denied" not in outside.stderr:
        raise Failed(f"a user outside the group vesperon could start the helper: exit "
                     f"{outside.returncode}, {outside.stderr.decode(errors='replace').strip()!r}")
    print("outside the group: the helper cannot be started (Permission denied)")

    answer, status, lines = run_helper_with_log(user, helper, log_namespace)
    if answer != REFUSED_EPERM or status != 1:
        raise Failed(f"in the group, without the right, the helper should answer "
                     f"{REFUSED_EPERM.hex(' ')} and exit 1; it answered "
                     f"{answer.hex(' ')!r} and exited {status}")
    print("in the group, without the right: the helper answered refused, EPERM, and exited 1")
    caller = f"uid {pwd.getpwnam(user).pw_uid} ({user})"
    told = (len(lines) == 2 and lines[0].startswith("<85>") and
            f"]: {caller} sets the clock from " in lines[0] and lines[1].startswith("<84>") and
            f"]: {caller} was refused setting the clock from " in lines[1] and
            lines[1].endswith(": Operation not permitted"))
    if not told:
        raise Failed(f"the log should have read the change before it was tried and its refusal "
                     f"after (authpriv); it read {lines!r}")
    print(f"the log read: {lines[0]!r}, then {lines[1]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build tree to install")
    parser.add_argument("--plugin", required=True, help="the probe icon-engine plugin")
    parser.add_argument("--log-namespace", required=True,
                        help="in-log-namespace.sh, which gives a command a /dev of its own")
    args = parser.parse_args()
    if os.geteuid() != 0:
        skip("needs root: the install grants the right with setcap, and the test adds a user")

    # A signal (ctest's timeout, ^C) still removes the user: finally runs on the way out.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda n, _: sys.exit(128 + n))
    user = f"vesperon-probe-{os.getpid()}"
    scratch = tempfile.mkdtemp(prefix="vesperon-attack-")
    os.chmod(scratch, 0o755)  # the unprivileged user must reach the installed files
    try:
        subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                        "--shell", "/usr/sbin/nologin", user], check=True)
        try:
            attack(args.build, args.plugin, args.log_namespace, scratch, user)
        finally:
            subprocess.run(["userdel", user])
    except Failed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("passed: the plugin finds no right, and the helper keeps it to its group")
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--log-and-run"]:
        log_and_run(*sys.argv[2:4])
        sys.exit(0)
    sys.exit(main())
