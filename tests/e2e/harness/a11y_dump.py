"""Prints the accessibility tree of one process as JSON: run with the desktop's environment.

Usage: a11y_dump.py PID      prints the tree once
       a11y_dump.py --serve  reads one PID a line and answers each with one line of JSON
Each node: role, name, description, text (for text objects), states, extents (screen
coordinates x, y, width, height), window_extents (the same, from the top-left corner of the
node's window), children.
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


def extents_of(node, coords):
    try:
        component = node.queryComponent()
    except NotImplementedError:
        return None
    box = component.getExtents(coords)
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
        "extents": extents_of(node, pyatspi.DESKTOP_COORDS),
        "window_extents": extents_of(node, pyatspi.WINDOW_COORDS),
        "children": [],
    }
    for index in range(node.childCount):
        child = dump(node.getChildAtIndex(index), budget)
        if child is not None:
            entry["children"].append(child)
    return entry


def tree_json(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return json.dumps(dump(app, [MAX_NODES]))
    return "null"


def main():
    if sys.argv[1] != "--serve":
        print(tree_json(int(sys.argv[1])))
        return 0
    for line in sys.stdin:  # ends when the harness closes the pipe
        try:
            answer = tree_json(int(line))
        except Exception as error:  # one failed reading must not end the reader
            answer = json.dumps({"error": repr(error)})
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
