#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# ./build-fuzz and runs each for the given time, at most 10 million runs, some at once.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (TESSARO_FUZZ_JOBS: targets at once)
# Prints runs and findings per target; a finding's input is kept in build-fuzz/findings/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
runs=${TESSARO_FUZZ_RUNS:-10000000}
jobs=${TESSARO_FUZZ_JOBS:-4}

"$root/scripts/install-deps.sh"
# The fuzzing compiler and its runtime, only for this script.
need=()
for p in clang libclang-rt-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARO_SANITIZE=address,undefined -DTESSARO_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "${TESSARO_BUILD_JOBS:-4}" --target fuzzers corvane

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi

export QT_QPA_PLATFORM=offscreen TESSARO_BIN_DIR="$build/bin"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log="$build/fuzz-logs"
mkdir -p "$log"

run_one() {
    local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1"
    mkdir -p "$corpus" "$findings"
    [ -d "$root/fuzz/corpus/$t" ] && cp -n "$root/fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
    local dict=()
    [ -f "$root/fuzz/$t.dict" ] && dict=("-dict=$root/fuzz/$t.dict")
    "$build/fuzz/$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -runs="$runs" -max_len=4096 \
        -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
        >"$log/$t.log" 2>&1 || true
}
export -f run_one
export build root seconds runs log
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-24s %12s %9s\n' target runs findings
for t in "${targets[@]}"; do
    done_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log/$t.log" | grep -o '[0-9]*$' | tail -1)
    found=$(find "$build/findings/$t" -type f | wc -l)
    printf '%-24s %12s %9s\n' "$t" "${done_runs:-?}" "$found"
    if [ "$found" -ne 0 ] || [ -z "$done_runs" ]; then status=1; fi
done
exit $status
