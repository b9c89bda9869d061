#!/usr/bin/env python3
"""Fails when an #include crosses a layer the wrong way.

The libraries stack as src/CMakeLists.txt describes: core at the bottom (and inside it
types < support < database < search/index), platform and view models on the core, the
interface on top. The build already keeps widget headers out of the lower libraries'
include paths for bare names (<QWidget>); this check covers what the shared include
root (src/) lets through: a project header of a higher layer, and Qt module paths
(<QtWidgets/...>, <QtGui/...>) in layers that link QtCore only.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository holding this script)
Prints one line per offending include and exits 1 if there is any.
"""

import os
import re
import sys

# Project header prefixes (relative to src/) each source folder may include. A rule's
# key is a folder prefix of the including file; the longest matching key applies.
# An entry ending in ".h" allows exactly that header, any other entry a folder.
CORE_TYPES = ["Core/Types/"]
CORE_SUPPORT = ["Core/Support/"]
CORE_LOW = CORE_TYPES + CORE_SUPPORT
CORE_ALL = ["Core/"]

# What a window may see of the core: values, support, hot keys, the index status and
# configuration. Never the database, the index internals, the engine or the platform.
UI_VISIBLE_CORE = CORE_LOW + [
    "Core/Hotkey/",
    "Core/Index/IndexStatus.h",
    "Core/Index/IndexConfiguration.h",
]

RULES = {
    "src/Core/Types/": CORE_TYPES,
    "src/Core/Support/": CORE_SUPPORT,
    "src/Core/Hotkey/": CORE_LOW + ["Core/Hotkey/"],
    "src/Core/Database/": CORE_LOW + ["Core/Database/"],
    "src/Core/Search/": CORE_LOW + ["Core/Database/", "Core/Search/"],
    "src/Core/Index/": CORE_LOW + ["Core/Database/", "Core/Index/"],
    "src/Core/": CORE_ALL,
    "src/Platform/": CORE_ALL + ["Platform/"],
    "src/ViewModels/": CORE_ALL + ["Models/", "ViewModels/"],
    "src/Models/": UI_VISIBLE_CORE + ["Models/"],
    "src/Views/": UI_VISIBLE_CORE + ["ViewModels/", "Models/", "Services/", "Views/"],
    "src/Services/": CORE_ALL + ["Platform/", "ViewModels/", "Models/", "Services/"],
    # The composition root names everything.
    "src/App/": ["Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/", "App/"],
    "src/main.cpp": ["Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/",
                     "App/"],
    # Tests: a core test stays on the core and its support; platform and end-to-end
    # tests add the platform; the rest may use anything but must not be included from
    # below.
    "tests/support/ui/": ["Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/",
                          "App/", "support/"],
    "tests/support/": CORE_ALL + ["support/TestSupport.h", "support/DatabaseTestSupport.h",
                                  "support/FakeFileEventStream.h", "support/FakeSearchEngine.h",
                                  "support/HostileNames.h", "support/ReferenceSearch.h"],
    "tests/Core/": CORE_ALL + ["support/"],
    "tests/Platform/": CORE_ALL + ["Platform/", "support/"],
    "tests/Integration/": CORE_ALL + ["Platform/", "support/"],
    "tests/": ["Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/", "App/",
               "support/"],
    # The list's benchmark and screenshots drive the real interface.
    "bench/ui/": ["Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/"],
    "bench/": CORE_ALL + ["Platform/"],
}

# The database layer's own workings: only the layer itself (and its tests and the
# core's test support) include them; Core/Index, Core/Search and everything above see
# the store, its errors and its statements. A header of the layer that others may
# include must not pass them on either.
DATABASE = "src/Core/Database/"
DATABASE_PRIVATE = {
    "Core/Database/DatabaseOperation.h",
    "Core/Database/InterruptibleRun.h",
    "Core/Database/NameTable.h",
    "Core/Database/NameTableCache.h",
    "Core/Database/RecordRows.h",
    "Core/Database/SearchAccelerator.h",
    "Core/Database/SearchOrdering.h",
    "Core/Database/SearchReads.h",
    "Core/Database/StatementOrder.h",
}
DATABASE_PRIVATE_READERS = ("tests/Core/Database/", "tests/support/")


def private_problem(rel_path, target):
    """Why including `target` from `rel_path` reaches into the database's workings."""
    if target not in DATABASE_PRIVATE:
        return None
    if rel_path.startswith(DATABASE_PRIVATE_READERS):
        return None
    if rel_path.startswith(DATABASE):
        own = rel_path[len("src/"):]
        if rel_path.endswith(".cpp") or own in DATABASE_PRIVATE:
            return None
        return f'"{target}" is private to Core/Database and {own} is a header others include'
    return f'"{target}" is private to Core/Database'


# Tests that link the core (and at most the platform): no interface test support.
LOWER_TESTS = ("tests/support/", "tests/Core/", "tests/Platform/", "tests/Integration/")

# Folders under tests/support/ that lower tests must not reach.
UI_SUPPORT = "support/ui/"

# Layers that link QtCore (and SQLite) only: no Qt module beyond QtCore by path.
QTCORE_ONLY = ("src/Core/", "src/Models/", "src/ViewModels/", "tests/Core/", "tests/support/")
QT_MODULE = re.compile(r"^Qt(Gui|Widgets|Svg|DBus|Concurrent|Network|OpenGL)\w*/")
# Bare Qt class headers of the widget and gui modules that a QtCore-only layer might
# still reach through a shared include folder.
QT_GUI_CLASS = re.compile(
    r"^Q(Widget|Application|GuiApplication|Window|Painter|Pixmap|Image|Icon|Color|Font|"
    r"KeyEvent|MainWindow|Dialog|Label|LineEdit|PushButton|TableView|ListView|TreeView|"
    r"SystemTrayIcon|Menu|Action|Clipboard|Screen)\b"
)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
PROJECT_ROOTS = ("Core/", "Platform/", "ViewModels/", "Models/", "Services/", "Views/", "App/",
                 "support/")


def rule_for(rel_path):
    best = None
    for key in RULES:
        if rel_path == key or (key.endswith("/") and rel_path.startswith(key)):
            if best is None or len(key) > len(best):
                best = key
    return best


def allowed(target, prefixes):
    for p in prefixes:
        if p.endswith(".h") and target == p:
            return True
        if p.endswith("/") and target.startswith(p):
            return True
    return False


def check_file(root, rel_path):
    key = rule_for(rel_path)
    if key is None:
        return []
    problems = []
    with open(os.path.join(root, rel_path), encoding="utf-8", errors="replace") as f:
        in_comment = False
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if in_comment:
                if "*/" in stripped:
                    in_comment = False
                continue
            if stripped.startswith("/*") and "*/" not in stripped:
                in_comment = True
                continue
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.groups()
            where = f"{rel_path}:{number}: "
            if quote == '"':
                if not target.startswith(PROJECT_ROOTS):
                    continue  # a header beside the file, a generated .moc
                if not allowed(target, RULES[key]):
                    problems.append(where + f'"{target}" is above this layer ({key})')
                elif private_problem(rel_path, target):
                    problems.append(where + private_problem(rel_path, target))
                elif target.startswith(UI_SUPPORT) and key in LOWER_TESTS:
                    problems.append(where + f'"{target}" is the interface\'s test support')
            elif rel_path.startswith(QTCORE_ONLY):
                if QT_MODULE.match(target) or QT_GUI_CLASS.match(target):
                    problems.append(where + f"<{target}> is not QtCore ({key} links QtCore only)")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    problems = []
    for top in ("src", "tests", "bench"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    problems.extend(check_file(root, rel.replace(os.sep, "/")))
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) cross a layer the wrong way",
              file=sys.stderr)
        return 1
    print("check-layers: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
