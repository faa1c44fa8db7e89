#!/usr/bin/env bash
# Configures and builds into ./build (or $TESSARO_BUILD_DIR). Arguments go to CMake's configure step
# (e.g. -DTESSARO_SANITIZE=address,undefined).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" --parallel "${TESSARO_BUILD_JOBS:-$(nproc)}"
