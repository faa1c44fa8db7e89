#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format describes, and names each such
# file. Runs the clang-format that scripts/install-deps.sh installs (Debian 12's, version 14): other
# versions format some constructs differently.
# Usage: scripts/check-format.sh [file...]     (default: every tracked .h and .cpp file)
# To reformat a file: clang-format -i <file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi
# clang-format names each place that would change; several files per run, several runs at once,
# each run into a file of its own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "${TESSARO_BUILD_JOBS:-$(nproc)}" \
    sh -c 'clang-format --style=file --dry-run "$@" 2>"$(mktemp -p "$0")"' "$scratch"; then
    cat "$scratch"/* >&2
    echo "check-format: clang-format failed" >&2
    exit 2
fi
mapfile -t unformatted < <(cat "$scratch"/* |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
for f in "${unformatted[@]}"; do
    echo "not formatted: $f" >&2
done
if (( ${#unformatted[@]} > 0 )); then
    echo "check-format: ${#unformatted[@]} of ${#files[@]} file(s) differ from .clang-format ($(clang-format --version))" >&2
    exit 1
fi
echo "check-format: ${#files[@]} file(s) formatted"
