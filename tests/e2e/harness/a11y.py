"""Exact texts from the accessibility tree, read by a helper process on the desktop's buses."""
import json
import os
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


def tree(env, pid, timeout=15):
    """The process's accessibility tree, or None when it is not (yet) on the bus."""
    result = subprocess.run([SYSTEM_PYTHON, DUMP, str(pid)], env=env, capture_output=True,
                            text=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"accessibility dump failed: {result.stderr.strip()[-500:]}")
    raw = json.loads(result.stdout)
    return _nodes(raw) if raw else None
