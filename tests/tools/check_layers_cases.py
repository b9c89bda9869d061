#!/usr/bin/env python3
"""The layer check refuses the includes it is there to refuse, and lets the others pass.

Each case writes one source file with one include into an empty tree and runs
scripts/check-layers.py on it.
"""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")

# (file, included header, whether the check must fail)
CASES = [
    # The database's workings, from the layers above it.
    ("src/Core/Search/SearchEngine.cpp", "Core/Database/SearchAccelerator.h", True),
    ("src/Core/Search/SearchEngine.cpp", "Core/Database/NameTable.h", True),
    ("src/Core/Index/FileIndexActor.h", "Core/Database/RecordRows.h", True),
    ("src/Core/Index/FileIndexActor.cpp", "Core/Database/InterruptibleRun.h", True),
    ("src/App/AppEnvironment.cpp", "Core/Database/SearchAccelerator.h", True),
    ("tests/Core/Search/tst_SearchEngine.cpp", "Core/Database/NameTable.h", True),
    # ...passed on by a header of the database that others include.
    ("src/Core/Database/DatabaseManager.h", "Core/Database/NameTable.h", True),
    # What the layers above may see of it.
    ("src/Core/Search/SearchEngine.cpp", "Core/Database/DatabaseManager.h", False),
    ("src/Core/Index/FileIndexActor.h", "Core/Database/DatabaseError.h", False),
    ("src/Core/Search/SearchEngine.cpp", "Core/Database/SearchSql.h", False),
    # The database itself and its own tests.
    ("src/Core/Database/DatabaseManager.cpp", "Core/Database/SearchAccelerator.h", False),
    ("src/Core/Database/SearchAccelerator.h", "Core/Database/NameTableCache.h", False),
    ("tests/Core/Database/tst_SearchSql.cpp", "Core/Database/RecordRows.h", False),
    # The older rules still hold.
    ("src/Core/Database/SearchSql.cpp", "Core/Search/SearchEngine.h", True),
    ("src/Models/Bookmark.cpp", "Core/Database/DatabaseManager.h", True),
]


def check(rel_path, header):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, rel_path)
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as f:
            f.write(f'#include "{header}"\n')
        run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return run.returncode


def main():
    failures = 0
    for rel_path, header, must_fail in CASES:
        code = check(rel_path, header)
        if (code != 0) != must_fail:
            failures += 1
            verdict = "passed" if code == 0 else "failed"
            print(f"{rel_path} including {header}: the check {verdict}")
    if failures:
        print(f"{failures} case(s) wrong", file=sys.stderr)
        return 1
    print("every include case as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
