#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless. Arguments go to ctest.
# --sanitize (first argument): the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan (or $TESSARO_ASAN_BUILD_DIR); any report fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARO_BUILD_DIR:-$root/build}
sanitize=
if [ "${1:-}" = "--sanitize" ]; then
    shift
    build=${TESSARO_ASAN_BUILD_DIR:-$root/build-asan}
    sanitize=address,undefined
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
"$root/scripts/install-deps.sh"
TESSARO_BUILD_DIR=$build TESSARO_SANITIZE=$sanitize "$root/scripts/build.sh"
# Lower layers never include or link higher ones (the built libraries are checked too).
TESSARO_BUILD_DIR=$build "$root/scripts/check-layers.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 300 "$@"
