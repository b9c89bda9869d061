#!/bin/sh
# The tests that need a real X server or a session bus, on a machine where neither can
# be found: skipped on a developer's machine, failed where CI is set.
# Usage: ci-missing-tools.sh X11_TEST SINGLE_INSTANCE_TEST E2E_SCRIPT
set -u
x11=$1 single=$2 e2e=$3
# A PATH that finds no tool at all, beside the few the scripts themselves use.
bin="$TMPDIR/bin"
mkdir -p "$bin"
for tool in bash dirname; do
    ln -sf "$(command -v "$tool")" "$bin/$tool"
done
status=0
expect() { # expected-status name command...
    want=$1 name=$2
    shift 2
    "$@" >"$TMPDIR/out" 2>&1
    got=$?
    if [ "$want" = fail ] && [ "$got" -ne 0 ] || [ "$want" = "$got" ]; then
        echo "ok: $name (status $got)"
    else
        echo "FAIL: $name: status $got, expected $want"
        cat "$TMPDIR/out"
        status=1
    fi
}
# Only the functions of the single-instance test that need the bus.
bus_tests="secondStartShowsTheFirstPanelAndEnds secondRealProgramLeavesTheFirstRunning"
expect 0 "X11 test skips without CI" env -u CI PATH="$bin" "$x11"
expect fail "X11 test fails with CI" env CI=true PATH="$bin" "$x11"
expect 0 "bus tests skip without CI" env -u CI PATH="$bin" "$single" $bus_tests
expect fail "bus tests fail with CI" env CI=true PATH="$bin" "$single" $bus_tests
expect 77 "e2e skips without CI" env -u CI PATH="$bin" bash "$e2e" a b c "$TMPDIR/e2e"
expect 1 "e2e fails with CI" env CI=true PATH="$bin" bash "$e2e" a b c "$TMPDIR/e2e"
exit $status
