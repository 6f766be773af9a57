"""Exact texts from the accessibility tree, read by a helper process on the desktop's buses."""
import json
import os
import select
import subprocess
import time

DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_dump.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter that Debian's pyatspi belongs to


class Node(dict):
    def walk(self):
        yield self
        for child in self["children"]:
            yield from child.walk()

    def find_all(self, role=None, name=None, predicate=None):
        for node in self.walk():
            if role is not None and node["role"] != role:
                continue
            if name is not None and node["name"] != name:
                continue
            if predicate is not None and not predicate(node):
                continue
            yield node

    def find(self, **criteria):
        return next(self.find_all(**criteria), None)

    def label(self):
        """What a screen reader would read: the name, or else the text content."""
        return self["name"] or (self["text"] or "")


def _nodes(raw):
    node = Node(raw)
    node["children"] = [_nodes(child) for child in raw["children"]]
    return node


class Reader:
    """A reader process on the desktop's buses that answers with one tree per request."""

    def __init__(self, processes, env):
        self.processes = processes
        self.proc = processes.start("a11y-reader", [SYSTEM_PYTHON, DUMP, "--serve"], env=env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.owed = 0  # answers to requests given up on, still to come
        self._pending = b""  # what the reader wrote beyond the answers taken

    def tree(self, pid, timeout=15.0):
        """The process's accessibility tree, or None when it is not (yet) on the bus.

        An answer that comes after its request was given up on is a tree of that moment: it is
        read and dropped before the next request, so that no reading is older than its call."""
        while self.owed:
            self._answer(timeout)
            self.owed -= 1
        self.proc.stdin.write(f"{pid}\n".encode())
        self.proc.stdin.flush()
        self.owed += 1
        line = self._answer(timeout)
        self.owed -= 1
        raw = json.loads(line)
        if isinstance(raw, dict) and "error" in raw:
            raise RuntimeError(f"accessibility reading failed: {raw['error']}")
        return _nodes(raw) if raw else None

    def _answer(self, timeout):
        """The reader's next line, read from the pipe itself: two answers can come at once, and
        a second one left in a file object's buffer would be invisible to select()."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise RuntimeError("the accessibility reader did not answer")
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("the accessibility reader ended: see a11y-reader.log")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line

    def stop(self):
        self.proc.stdin.close()
        self.processes.stop(self.proc)
