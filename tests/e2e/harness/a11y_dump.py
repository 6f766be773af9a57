"""Prints the accessibility tree of one process as JSON: run with the desktop's environment.

Usage: a11y_dump.py PID
Each node: role, name, description, text (for text objects), states, extents (screen
coordinates x, y, width, height), children.
"""
import json
import sys

import pyatspi

MAX_NODES = 2000  # the program's windows have far fewer; a bound keeps a broken tree finite


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def extents_of(node):
    try:
        component = node.queryComponent()
    except NotImplementedError:
        return None
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    return [box.x, box.y, box.width, box.height]


def dump(node, budget):
    if budget[0] <= 0 or node is None:
        return None
    budget[0] -= 1
    states = node.getState().getStates()
    entry = {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "text": text_of(node),
        "states": sorted(pyatspi.stateToString(s) for s in states),
        "extents": extents_of(node),
        "children": [],
    }
    for index in range(node.childCount):
        child = dump(node.getChildAtIndex(index), budget)
        if child is not None:
            entry["children"].append(child)
    return entry


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            print(json.dumps(dump(app, [MAX_NODES])))
            return 0
    print("null")
    return 0


if __name__ == "__main__":
    sys.exit(main())
