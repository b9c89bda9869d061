#!/usr/bin/python3
"""Reads the search panel the way a screen reader does, through AT-SPI.

Usage: atspi-read.py APP_NAME
Prints one JSON object: {"field": text of the search field, "rows": [names of the
result rows], "status": [texts under the status bar]}; exits 1 when the application is
not on the accessibility bus.
"""
import json
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    # Lists can hold many rows; the visible page is enough.
    for i in range(min(count, 400)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def text_of(node):
    name = node.name or ""
    if name:
        return name
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return ""


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        if candidate is not None and candidate.name in (wanted, "Zentrova Search"):
            app = candidate
    if app is None:
        print(json.dumps({"error": "application not found"}))
        return 1
    rows, status, field = [], [], ""
    in_status = []
    for node in walk(app):
        role = node.getRoleName()
        if role in ("list item", "table cell", "tree item"):
            rows.append(text_of(node))
        elif role in ("entry", "text") and (node.name == "搜索" or not field):
            try:
                t = node.queryText()
                field = t.getText(0, t.characterCount)
            except Exception:
                pass
        parent = node.parent
        while parent is not None and parent != app:
            if parent.name == "状态栏":
                status.append(text_of(node))
                break
            parent = parent.parent
    print(json.dumps({"field": field, "rows": rows, "status": status}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
