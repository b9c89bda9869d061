#!/bin/sh
# Checks that the C++ sources follow .clang-format, without changing any file:
# clang-format --dry-run -Werror over src, tests and bench. A hand-aligned table may be
# kept as it is between "// clang-format off" and "// clang-format on".
#
# Usage: scripts/check-format.sh [FILE...]   (default: every .h and .cpp under src, tests,
# bench). Set CLANG_FORMAT to pick the binary. Exits 1 when a file would change.
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check-format: $format not found (apt-get install clang-format)" >&2
    exit 2
fi
if [ "$#" -gt 0 ]; then
    printf '%s\n' "$@"
else
    find src tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort
fi | tr '\n' '\0' | xargs -0 "$format" --style=file --dry-run -Werror || {
    echo "check-format: the files above do not follow .clang-format" >&2
    exit 1
}
echo "check-format: every file follows .clang-format"
