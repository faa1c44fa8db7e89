#!/usr/bin/env bash
# The layer check against scratch faults. Each case adds one fault to a copy of the C++ sources and
# expects scripts/check-layers.sh to fail with the case's message; the copy without a fault passes.
# The link case adds one object, in which core calls the monitor logic through a declaration written
# by hand, to a copy of the built core library.
# Usage: check_layers_faults.sh <source root> <build folder> <ar> <object of core_calls_logic.cpp> [part]
# part, to run one part only: "includes" (the sources without a fault, and the faults in includes
# followed through paths, macros and other files), "folders" (the faults in which folder a file
# lies or includes from), "libraries" (the built libraries as they are) or "links" (an upward call
# added to a built library).
set -euo pipefail
src=$1
build=$2
ar=$3
fault_object=$4
part=${5:-}
case $part in
'' | includes | folders | libraries | links) ;;
*)
    echo "unknown part $part (includes, folders, libraries, links)" >&2
    exit 2
    ;;
esac
wanted() { [[ -z $part || $part == "$1" ]]; }
check=$src/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The C++ sources as the checkout holds them (tracked and new files, not the ignored build folders),
# in a fresh repository of their own, so that the check lists them through git as it does in a
# checkout.
clean=$work/clean
mkdir -p "$clean"
(cd "$src" && { git ls-files -co --exclude-standard 2>/dev/null || find . -path './build*' -prune -o -type f -print; } |
    grep -E '\.(h|cpp)$' | xargs cp --parents -t "$clean")
cp "$src/.gitignore" "$clean/"
git -C "$clean" init -q

run_check() { # <root> [build folder]: the check's output; its exit code in $status
    status=0
    if [[ $# -gt 1 ]]; then
        output=$(TESSARO_BUILD_DIR=$2 "$check" "$1" 2>&1) || status=$?
    else
        output=$(TESSARO_SKIP_LINK_CHECK=1 "$check" "$1" 2>&1) || status=$?
    fi
}

# expect_fault <case> <message (extended regex)> <file> <line> [<file> <line> ...]: each line is
# added at the end of its file (made when missing) in a copy of the sources.
expect_clean() { # <name> <root> [build folder]: the check passes there
    local name=$1
    shift
    run_check "$@"
    if [[ $status -ne 0 ]]; then
        echo "FAIL: $name: the check fails:"
        sed 's/^/    /' <<<"$output"
        failed=1
    else
        echo "PASS: $name"
    fi
}

expect_fault() {
    local name=$1 message=$2
    shift 2
    local tree=$work/case
    rm -rf "$tree"
    cp -a "$clean" "$tree"
    while [[ $# -gt 0 ]]; do
        mkdir -p "$(dirname "$tree/$1")"
        printf '%s\n' "$2" >>"$tree/$1"
        shift 2
    done
    run_check "$tree"
    if [[ $status -eq 0 ]] || ! grep -Eq "$message" <<<"$output"; then
        echo "FAIL: $name: expected the check to fail with /$message/, got (exit $status):"
        sed 's/^/    /' <<<"$output"
        failed=1
    else
        echo "PASS: $name"
    fi
}

if wanted includes; then
    expect_clean "the sources without a fault" "$clean"

    expect_fault "'..' through a folder that does not exist beside the includer resolves from the root" \
        'upward include: core/ErrorLog\.cpp:[0-9]+ includes mainwindow/StatusView\.h \(layer 2 -> 4\)' \
        core/ErrorLog.cpp '#include "platform/../mainwindow/StatusView.h"'
    expect_fault "'..' beside the includer" \
        'upward include: core/ErrorLog\.cpp:[0-9]+ includes mainwindow/StatusView\.h \(layer 2 -> 4\)' \
        core/ErrorLog.cpp '#include "../mainwindow/StatusView.h"'
    expect_fault "angle brackets from the root" \
        'upward include: unitlink/INETThread\.cpp:[0-9]+ includes mainwindow/frmMain\.h \(layer 3 -> 4\)' \
        unitlink/INETThread.cpp '#include <mainwindow/frmMain.h>'
    expect_fault "an include through a macro" \
        'upward include: core/ErrorLog\.cpp:[0-9]+ includes monitor/UpdateData\.h \(layer 2 -> 3\)' \
        core/ErrorLog.cpp '#define LOGIC_HEADER "monitor/UpdateData.h"' core/ErrorLog.cpp '#include LOGIC_HEADER'
    expect_fault "a window header included through a project file of another extension" \
        'upward include: core/WindowTable\.def:1 includes mainwindow/frmMain\.h \(layer 2 -> 4\)' \
        core/WindowTable.def '#include "mainwindow/frmMain.h"' core/ErrorLog.cpp '#include "core/WindowTable.def"'
fi
if wanted folders; then
    expect_fault "a widgets header in the model" \
        'widgets include: monitor/UpdateData\.cpp:[0-9]+ includes platform/widgets/UiSeams\.h' \
        monitor/UpdateData.cpp '#include "platform/widgets/UiSeams.h"'
    expect_fault "a header in a new top-level folder" \
        'no layer: extras/MainWindowHelpers\.h is in a folder of no known layer' \
        extras/MainWindowHelpers.h '#include "mainwindow/frmMain.h"'
    expect_fault "a source file at the top of the tree" \
        'no layer: stray\.cpp is in a folder of no known layer' \
        stray.cpp 'int stray() { return 0; }'
fi

# Links: the built libraries as they are pass; with the object added to core, its call fails.
libraries=$work/libraries
mkdir -p "$libraries"
while IFS= read -r library; do
    ln -s "$library" "$libraries/$(basename "$library")"
done < <(find "$build" -path "$build/fuzz" -prune -o -name 'lib*.a' -print)
if wanted libraries; then
    expect_clean "the built libraries" "$clean" "$libraries"
fi
if wanted links; then
    core=$(readlink "$libraries/libtessaro_core.a")
    rm "$libraries/libtessaro_core.a"
    cp "$core" "$libraries/libtessaro_core.a"
    "$ar" rs "$libraries/libtessaro_core.a" "$fault_object"
    run_check "$clean" "$libraries"
    message='upward link: libtessaro_core\.a needs UpdateData\(short, bool\), defined only in libtessaro_model\.a'
    if [[ $status -eq 0 ]] || ! grep -Eq "$message" <<<"$output"; then
        echo "FAIL: a call from core into the logic, declared by hand: expected /$message/, got (exit $status):"
        sed 's/^/    /' <<<"$output"
        failed=1
    else
        echo "PASS: a call from core into the logic, declared by hand"
    fi
fi
exit $failed
