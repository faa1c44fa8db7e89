#!/usr/bin/env bash
# Configures and builds into ./build (or $TESSARO_BUILD_DIR).
#   scripts/build.sh              builds everything (programs, tests, benchmarks)
#   scripts/build.sh tessaro ...  builds only the targets named
# TESSARO_WERROR=ON turns compiler warnings into errors (CI sets it).
# TESSARO_SANITIZE=address,undefined builds with those sanitizers (scripts/test.sh --sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARO_BUILD_DIR:-$root/build}
options=()
[ -n "${TESSARO_WERROR:-}" ] && options+=("-DTESSARO_WERROR=$TESSARO_WERROR")
[ -n "${TESSARO_SANITIZE:-}" ] && options+=("-DTESSARO_SANITIZE=$TESSARO_SANITIZE")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "${options[@]}" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$build" --parallel "${TESSARO_BUILD_JOBS:-$(nproc)}" --target "$@"
else
    cmake --build "$build" --parallel "${TESSARO_BUILD_JOBS:-$(nproc)}"
fi
