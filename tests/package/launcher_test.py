"""Installs the build into a temporary prefix and starts the program as its desktop entry does:
the entry's Exec line, run as a desktop would run it. The program must start in the user's own
folder (${XDG_CONFIG_HOME}/vesperon) when that folder holds a server list, and in the shipped
folder otherwise.

Usage: launcher_test.py --build DIR --guard PATH

The installed helper may hold the right to set the clock (an install as root grants it), and a
file capability makes the loader ignore the clock guard: every process started from the prefix
runs with no_new_privs (no file capability is granted on exec) and, as root, without
CAP_SYS_TIME in its bounding set. The shipped list is replaced by one of our own first: nothing
here asks a server, and none outside loopback is named.
"""
import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CAP_SYS_TIME = 1 << 25
OWN_LIST = "Own list, loopback\r\n127.0.0.1\r\n"
SHIPPED_LIST = "Shipped list, replaced by the test\r\n127.0.0.1\r\n"


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


def exec_line(entry_path):
    with open(entry_path) as entry:
        for line in entry:
            if line.startswith("Exec="):
                return shlex.split(line[len("Exec="):].strip())
    raise AssertionError(f"no Exec line in {entry_path}")


def catches_sigterm(pid):
    with open(f"/proc/{pid}/status") as status:
        caught = next(int(l.split()[1], 16) for l in status if l.startswith("SigCgt:"))
    return bool(caught & (1 << (signal.SIGTERM - 1)))


def confined(argv):
    """argv under no_new_privs, and as root without CAP_SYS_TIME in the bounding set."""
    options = ["--no-new-privs"]
    if os.geteuid() == 0:
        options += ["--bounding-set", "-sys_time"]
    return ["setpriv", *options, *argv]


def start_from_entry(command, env, prefix, expected_folder, label):
    proc = subprocess.Popen(confined(command), env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    try:
        program = os.path.join(prefix, "bin", "vesperon")
        # The launcher replaces itself with the program: the same process, once it has run it.
        wait_for(lambda: proc.poll() is not None or
                 os.path.realpath(f"/proc/{proc.pid}/exe") == os.path.realpath(program),
                 10.0, f"{program} to run ({label})")
        if proc.poll() is not None:
            raise AssertionError(f"{label}: ended early with status {proc.returncode}: "
                                 f"{proc.stdout.read().decode(errors='replace')}")
        # Up once it catches SIGTERM (it then ends with status 0, as "Exit" does).
        wait_for(lambda: proc.poll() is not None or catches_sigterm(proc.pid), 10.0,
                 f"the program to take its signals ({label})")
        folder = os.readlink(f"/proc/{proc.pid}/cwd")
        if os.path.realpath(folder) != os.path.realpath(expected_folder):
            raise AssertionError(f"{label}: started in {folder}, expected {expected_folder}")
        with open(f"/proc/{proc.pid}/status") as status:
            caps = {k: v.strip() for k, v in (l.split(":", 1) for l in status) if k.startswith("Cap")}
        # Without root the bounding set stays full, and no_new_privs keeps file rights out.
        kinds = ("CapEff", "CapPrm", "CapBnd") if os.geteuid() == 0 else ("CapEff", "CapPrm")
        if any(int(caps[k], 16) & CAP_SYS_TIME for k in kinds):
            raise AssertionError(f"{label}: the program could set the clock: {caps}")
        print(f"ok: {label}: the entry started {program} in {folder}", flush=True)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
    if status != 0:
        raise AssertionError(f"{label}: ended with status {status} after SIGTERM: "
                             f"{proc.stdout.read().decode(errors='replace')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--guard", required=True)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="vesperon-launcher-")
    try:
        prefix = os.path.join(scratch, "prefix")
        install = subprocess.run(["cmake", "--install", args.build, "--prefix", prefix],
                                 capture_output=True, text=True)
        if install.returncode != 0:
            raise AssertionError(f"install failed: {install.stdout}{install.stderr}")
        shipped = os.path.join(prefix, "share", "vesperon")
        with open(os.path.join(shipped, "ntpservlist.ini"), "w", newline="") as out:
            out.write(SHIPPED_LIST)
        entry = os.path.join(prefix, "share", "applications", "vesperon.desktop")
        command = exec_line(entry)
        if not command[0].startswith(prefix + os.sep):
            raise AssertionError(f"the entry's Exec is not in the prefix: {command}")
        print(f"ok: Exec={shlex.join(command)}", flush=True)

        home = os.path.join(scratch, "home")
        config = os.path.join(scratch, "config")
        os.makedirs(home)
        os.makedirs(config)
        env = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": home,
            "XDG_CONFIG_HOME": config,
            "XDG_RUNTIME_DIR": scratch,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
            "LD_PRELOAD": os.path.realpath(args.guard),
            "VESPERON_CLOCK_LOG": os.path.join(scratch, "clock-guard.log"),
        }
        start_from_entry(command, env, prefix, shipped, "no list of the user's own")
        own = os.path.join(config, "vesperon")
        os.makedirs(own)
        start_from_entry(command, env, prefix, shipped, "the user's folder without a list")
        with open(os.path.join(own, "ntpservlist.ini"), "w", newline="") as out:
            out.write(OWN_LIST)
        start_from_entry(command, env, prefix, own, "a list of the user's own")
        # Without XDG_CONFIG_HOME the user's folder is ~/.config/vesperon.
        del env["XDG_CONFIG_HOME"]
        dot_config = os.path.join(home, ".config", "vesperon")
        os.makedirs(dot_config)
        start_from_entry(command, env, prefix, shipped, "no XDG_CONFIG_HOME, no list in ~/.config")
        shutil.copy(os.path.join(own, "ntpservlist.ini"), dot_config)
        start_from_entry(command, env, prefix, dot_config, "no XDG_CONFIG_HOME, a list in ~/.config")
        if os.path.exists(env["VESPERON_CLOCK_LOG"]):
            with open(env["VESPERON_CLOCK_LOG"]) as log:
                calls = [l for l in log if l.split() and l.split()[0] != "syslog"]
            if calls:
                raise AssertionError(f"something asked to set the clock: {calls}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
