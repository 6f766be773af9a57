"""Child processes that the harness starts and always stops again, by their process id."""
import os
import signal
import subprocess
import time


class Processes:
    """Keeps every child it starts; stop_all() ends them in reverse order of starting."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.children = []  # (name, Popen)

    def start(self, name, argv, env=None, cwd=None, pass_fds=(), stdout=None, stdin=None):
        log = open(os.path.join(self.log_dir, f"{name}.log"), "ab")
        proc = subprocess.Popen(argv, env=env, cwd=cwd, pass_fds=pass_fds,
                                stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                stdout=stdout if stdout is not None else log,
                                stderr=log, start_new_session=True)
        log.close()
        self.children.append((name, proc))
        return proc

    def stop(self, proc, grace=3.0):
        """Ends one child: SIGTERM, a bounded wait, then SIGKILL. Returns its exit status."""
        if proc.poll() is None:
            try:
                os.kill(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait(timeout=5)
        self.children = [(n, p) for n, p in self.children if p is not proc]
        return proc.returncode

    def stop_all(self):
        for _name, proc in reversed(list(self.children)):
            self.stop(proc)


def monotonic_ms_since(start):
    return (time.monotonic() - start) * 1000.0
