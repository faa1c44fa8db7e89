#!/usr/bin/env bash
# Renders the program's windows and display controls offscreen into PNG files for a person to look
# at (nothing is compared). Usage: scripts/render-windows.sh [folder]   (default: build/pictures)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSARO_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$build/pictures}")
"$root/scripts/build.sh"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen TESSARO_RENDER_DIR=$out
cd "$build"
# The tests that draw windows write their pictures when TESSARO_RENDER_DIR is set.
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -R \
    '^(test_controls_.*|tst_smallwindows|tst_emaillist|tst_settingswindow|tst_settingsframe|tst_pollloop|tst_mainwindow|tst_monitorlive|tst_frmmeter|tst_unitlink_e2e|tst_files)$'
echo "pictures: $out"
find "$out" -name '*.png' | sort
