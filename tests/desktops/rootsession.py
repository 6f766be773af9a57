"""A desktop's programs run inside its Debian 12 root (made by make-root.sh), on the test's own
X display and session bus.

One holder process makes the session's namespaces and keeps them while the test runs:
  - a mount namespace where the root is read-only (the cached root stays as it was made), with
    /proc, /dev and /sys, a /tmp and /run of its own (tmpfs), the X socket folder, and the
    test's run folder bind-mounted at the same path as outside, so the session bus socket,
    HOME and XDG_RUNTIME_DIR have one name on both sides;
  - a network namespace with loopback alone: nothing in the root reaches a network.
Each program of the desktop enters both namespaces (nsenter), is chrooted into the root and
runs without CAP_SYS_TIME in its bounding set, so neither it nor anything it starts can set
the clock. The program under test is not one of them: it runs outside, as built, and talks to
the desktop over the X socket and the session bus, both files in the shared folders.
"""
import fcntl
import os
import signal
import subprocess

from harness.poll import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_ROOT = os.path.join(HERE, "make-root.sh")
X_SOCKETS = "/tmp/.X11-unix"
SYSTEM_BUS_SOCKET = "/run/dbus/system_bus_socket"
NO_CLOCK = ["setpriv", "--bounding-set", "-sys_time", "--"]
CAP_SYS_TIME = 25  # linux/capability.h
LOCK_WAIT = 900.0  # seconds a session waits while make-root.sh builds a root of its NAME

# What the holder does in its new namespaces before it waits: $1 is the root, $2 the run folder.
# The bounded sleep outlives any test; the test ends the holder by its pid.
HOLDER_SCRIPT = r"""
set -e
root=$1 run=$2
mount --bind "$root" "$root"
mount -o remount,bind,ro "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind /sys "$root/sys"
mount -o remount,bind,ro "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
mkdir -p "$root$run" "$root/tmp/.X11-unix" "$root/run/dbus"
mount --bind "$run" "$root$run"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
ip link set lo up
echo ready
exec sleep 86400
"""


def make_root(name):
    """The path of the root of tests/desktops/NAME.packages, made first if it is missing."""
    packages = os.path.join(HERE, f"{name}.packages")
    result = subprocess.run(["bash", MAKE_ROOT, name, packages], capture_output=True,
                            text=True, timeout=1800)
    if result.returncode != 0:
        raise AssertionError(f"make-root.sh {name} failed: {result.stderr.strip()}")
    return result.stdout.strip().splitlines()[-1]


class RootSession:
    """The namespaces of one desktop session in `root`, sharing `run_dir` with the test."""

    def __init__(self, processes, root, run_dir):
        self.processes = processes
        self.root = root
        self.run_dir = os.path.realpath(run_dir)
        self.lock = None  # the root's lock file, held shared
        self.holder = None
        self.namespace = None  # the mount namespace's id, as /proc/PID/ns/mnt names it
        # Held open from start to end_lingering: a freed namespace's id is given to the next
        # namespace made on the machine (another test's, at once), and an open descriptor keeps
        # this one, and its id, until the look for what is left in it is done.
        self.namespace_fd = None
        self.system_bus = None

    def start(self):
        self._hold_root()
        out_path = os.path.join(self.run_dir, "root-holder.out")
        with open(out_path, "wb") as out:
            self.holder = self.processes.start(
                "root-holder", NO_CLOCK + ["unshare", "--mount", "--net", "--propagation",
                                           "private", "--", "sh", "-c", HOLDER_SCRIPT, "sh",
                                           self.root, self.run_dir], stdout=out)

        def ready():
            if self.holder.poll() is not None:
                raise AssertionError("the root's namespaces could not be made: see "
                                     "root-holder.log")
            with open(out_path) as out:
                return out.read().strip() == "ready"
        wait_for(ready, 10.0, "the root session's namespaces")
        self.namespace = os.readlink(f"/proc/{self.holder.pid}/ns/mnt")
        self.namespace_fd = os.open(f"/proc/{self.holder.pid}/ns/mnt", os.O_RDONLY)
        return self

    def _hold_root(self):
        """Holds the lock of the root's NAME shared while the session runs: make-root.sh takes
        it alone to build or remove a root of NAME, so no root is removed while in use."""
        name = os.path.basename(self.root).rsplit("-", 1)[0]
        self.lock = open(os.path.join(os.path.dirname(self.root), f".{name}.lock"), "a")

        def locked():
            try:
                fcntl.flock(self.lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
            except BlockingIOError:
                return False
            return True
        wait_for(locked, LOCK_WAIT, f"the lock of the {name} roots (make-root.sh at work)",
                 interval=0.5)
        if not os.path.isdir(self.root):
            raise AssertionError(f"{self.root} was removed (its package list or make-root.sh "
                                 "changed): run make-root.sh again")

    def argv(self, argv, env, cwd="/"):
        """argv as run inside the root: in the holder's namespaces, chrooted, without the right
        to set the clock, with exactly env and the folder cwd (a path inside the root)."""
        return (["nsenter", f"--target={self.holder.pid}", "--mount", "--net", "--"] + NO_CLOCK +
                ["chroot", self.root, "/usr/bin/env", "-i", f"--chdir={cwd}"] +
                [f"{key}={value}" for key, value in sorted(env.items())] + list(argv))

    def start_process(self, name, argv, env, cwd="/", stdout=None):
        """A daemon inside the root, one of the test's children (nsenter and chroot exec, so
        the child's pid is the daemon's own)."""
        return self.processes.start(name, self.argv(argv, env, cwd), stdout=stdout)

    def run(self, argv, env, timeout=30, cwd="/"):
        """Runs a command inside the root to its end; returns its CompletedProcess."""
        return subprocess.run(self.argv(argv, env, cwd), capture_output=True, text=True,
                              timeout=timeout)

    def start_system_bus(self, env):
        """A system bus inside the root, with a configuration of the test's own: no service
        folders (nothing is started on it) and no user switch."""
        config = os.path.join(self.run_dir, "system-bus.conf")
        with open(config, "w") as out:
            out.write(SYSTEM_BUS_CONFIG.format(socket=SYSTEM_BUS_SOCKET))
        self.system_bus = self.start_process(
            "system-bus", ["dbus-daemon", f"--config-file={config}", "--nofork", "--nosyslog"],
            env)
        socket = self.root_path(SYSTEM_BUS_SOCKET)
        wait_for(lambda: self._in_namespace_exists(SYSTEM_BUS_SOCKET), 10.0,
                 f"the root's system bus at {socket}")

    def _in_namespace_exists(self, path):
        if self.system_bus.poll() is not None:
            raise AssertionError("the root's system bus ended: see system-bus.log")
        result = subprocess.run(["nsenter", f"--target={self.holder.pid}", "--mount", "--",
                                 "test", "-S", self.root_path(path)], timeout=5)
        return result.returncode == 0

    def root_path(self, path):
        """Where a path inside the root is, seen from the holder's mount namespace."""
        return os.path.join(self.root, path.lstrip("/"))

    def _pids_inside(self):
        """The processes in the session's mount namespace, as they are now."""
        if self.namespace is None:
            return
        for pid in (int(entry) for entry in os.listdir("/proc") if entry.isdigit()):
            try:
                if os.readlink(f"/proc/{pid}/ns/mnt") == self.namespace:
                    yield pid
            except (FileNotFoundError, PermissionError):
                continue  # gone, or not ours to read

    def holding_clock_right(self):
        """The processes inside whose bounding set still holds CAP_SYS_TIME (none should)."""
        found = []
        for pid in self._pids_inside():
            try:
                with open(f"/proc/{pid}/status") as status:
                    bounding = next(line for line in status if line.startswith("CapBnd:"))
            except (FileNotFoundError, StopIteration):
                continue
            if int(bounding.split()[1], 16) & (1 << CAP_SYS_TIME):
                found.append(pid)
        return found

    def end_lingering(self):
        """After the session: ends, by pid, any process still in its mount namespace (one a
        desktop program started and did not end); returns them as "pid name"."""
        found = []
        for pid in list(self._pids_inside()):
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    found.append(f"{pid} {comm.read().strip()}")
                os.kill(pid, signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError):
                continue
        if self.namespace_fd is not None:
            os.close(self.namespace_fd)
            self.namespace_fd = self.namespace = None
        return found

    def stop(self):
        """Ends the system bus and the holder; the mounts end with the last process inside."""
        for proc in (self.system_bus, self.holder):
            if proc is not None:
                self.processes.stop(proc)
        self.system_bus = self.holder = None
        if self.lock is not None:
            self.lock.close()
            self.lock = None


SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""


# --- Mounts that one session alone sees (added with the Plasma tests; any session may use
# them) ----------------------------------------------------------------------------------------

# The root reaches the X server through its socket file alone (its network namespace has no
# share in the abstract socket). An Xvfb started in another network namespace (as
# tests/windows/run-under-wine.sh does) finds no server on a display there and takes that
# display's socket file over, concurrent tests' included; with the file itself bound into the
# root, the root keeps reaching the test's own server.
PIN_X_SCRIPT = r"""
set -e
root=$1 socket=$2
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp/.X11-unix"
: >"$root$socket"
mount --bind "$socket" "$root$socket"
"""


def pin_x_socket(root_session, display):
    """Gives the root the socket file of `display` (":N") as it is now, and no other."""
    socket = f"/tmp/.X11-unix/X{display.lstrip(':').split('.')[0]}"
    in_session_mounts(root_session, PIN_X_SCRIPT, socket, what="the X socket bound into the root")


def in_session_mounts(root_session, script, *args, what):
    """Runs a shell script in the root session's mount namespace (outside the chroot, without
    CAP_SYS_TIME), $1 the root's path and the args after it: mounts that the session alone sees."""
    result = subprocess.run(
        NO_CLOCK + ["nsenter", f"--target={root_session.holder.pid}", "--mount", "--", "sh", "-c",
                    script, "sh", root_session.root, *args],
        capture_output=True, text=True, timeout=10)
    if result.returncode != 0:
        raise AssertionError(f"{what}: {result.stderr.strip()}")
