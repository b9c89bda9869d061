#!/bin/sh
# index, search and monitor of zentrova-bench on a small generated tree.
set -eu
bench=$1
home="$TMPDIR/commands"
tree="$TMPDIR/tree"
fail() { echo "commands-smoke: $*" >&2; exit 1; }

"$bench" gen-tree "$tree" --entries 2000 >/dev/null
mkdir -p "$tree/Zentrova smoke"
: >"$tree/Zentrova smoke/needle-file.txt"

indexed=$("$bench" index --data-home "$home" --root "$tree")
echo "$indexed" | grep -q '"rows":[1-9]' || fail "index: $indexed"
echo "$indexed" | grep -q '"peak_resident_bytes":[1-9]' || fail "index: $indexed"

found=$("$bench" search --data-home "$home" -- needle-file)
[ "$(echo "$found" | wc -l)" -eq 2 ] || fail "search: $found"
echo "$found" | head -n 1 | grep -q "\"path\":\"$tree/Zentrova smoke/needle-file.txt\"" ||
    fail "search: $found"
echo "$found" | tail -n 1 | grep -q '^{"total":1,"seconds":[0-9.e-]*,' || fail "search: $found"

none=$("$bench" search --data-home "$home" -- "no such name here")
[ "$none" = "$(echo "$none" | grep '^{"total":0,')" ] || fail "search: $none"

# Standard input is closed, so the monitor ends at once; the index is not empty, so
# the start-up does not rebuild it.
monitored=$("$bench" monitor --data-home "$home" --seconds 30 </dev/null)
echo "$monitored" | grep -q '"rebuilt":false' || fail "monitor: $monitored"
echo "$monitored" | grep -q "$(echo "$indexed" | grep -o '"rows":[0-9]*')" ||
    fail "monitor: $monitored after $indexed"
