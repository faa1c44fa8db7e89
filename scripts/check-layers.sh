#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own.
#
# Layers, bottom to top (a file may include its own folder, its own layer where shared, and any
# layer below):
#   0 platform/                       stand-ins for the system interfaces; the pieces that need Qt
#                                     Widgets are in platform/widgets/, which only the display
#                                     controls, the windows and the program may include
#   1 controls/, requestserver/       display controls; Corvane and its client (not each other)
#   2 core/                           records, registry, unit state, workspace codec, INI, helpers
#   3 model logic of unitlink/, monitor/, email/, settings/ (every file not listed as a window)
#   4 windows: mainwindow/ and the frm* files of the other folders
#   5 the program: core/main.cpp
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

layer_of() {
    local path=$1 base=${1##*/}
    case $path in
        core/main.cpp) echo 5 ;;
        platform/*) echo 0 ;;
        controls/* | requestserver/*) echo 1 ;;
        core/*) echo 2 ;;
        mainwindow/*) echo 4 ;;
        unitlink/* | monitor/* | email/* | settings/*)
            case $base in
                frm*) echo 4 ;;
                *) echo 3 ;;
            esac ;;
        *) echo "" ;;
    esac
}

# Layers whose folders may include each other.
shared_layer() {
    [[ $1 == 3 || $1 == 4 ]]
}

# Whether a file may include platform/widgets/: nothing that links without Qt Widgets may.
may_use_widgets() {
    local path=$1 layer=$2
    [[ $path == platform/widgets/* || $path == controls/* ]] || (( layer >= 4 ))
}

failures=0
while IFS= read -r -d '' file; do
    from=$(layer_of "$file")
    [[ -n $from ]] || continue
    from_dir=${file%%/*}
    while IFS= read -r line; do
        target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        to=$(layer_of "$target")
        [[ -n $to ]] || continue
        if [[ $target == platform/widgets/* ]] && ! may_use_widgets "$file" "$from"; then
            echo "widgets include: $file:${line%%:*} includes $target (its layer links without Qt Widgets)" >&2
            failures=$((failures + 1))
            continue
        fi
        to_dir=${target%%/*}
        [[ $to_dir == "$from_dir" && ( $from -ne 3 || $to -ne 4 ) ]] && continue
        if (( to > from )) || { (( to == from )) && ! shared_layer "$from"; }; then
            echo "upward include: $file:${line%%:*} includes $target (layer $from -> $to)" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find platform controls requestserver core unitlink mainwindow monitor email settings \
              -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)

if (( failures > 0 )); then
    echo "check-layers: $failures include(s) run upward; see the layer list in scripts/check-layers.sh" >&2
    exit 1
fi
echo "check-layers: no upward includes"
