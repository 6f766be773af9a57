"""Exact texts from the accessibility tree, read by a helper process on the desktop's buses."""
import json
import os
import select
import subprocess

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

    def tree(self, pid, timeout=15.0):
        """The process's accessibility tree, or None when it is not (yet) on the bus."""
        self.proc.stdin.write(f"{pid}\n".encode())
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise RuntimeError("the accessibility reader did not answer")
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the accessibility reader ended: see a11y-reader.log")
        raw = json.loads(line)
        if isinstance(raw, dict) and "error" in raw:
            raise RuntimeError(f"accessibility reading failed: {raw['error']}")
        return _nodes(raw) if raw else None

    def stop(self):
        self.proc.stdin.close()
        self.processes.stop(self.proc)
