#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop needs to start the program:
# both programs side by side, a valid desktop entry, its icon, and the help page. The installed
# program reads no test switch: TESSARO_HOME is the only variable of its own it names, and the test
# build (tessaro-testing) is not installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tessaro bin/corvane; do
    [ -x "$prefix/$f" ] || { echo "not installed as a program: $f"; exit 1; }
done
for f in share/applications/tessaro.desktop share/icons/hicolor/scalable/apps/tessaro.svg share/doc/tessaro/README.md; do
    [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/tessaro.desktop"
grep -qx 'Exec=tessaro %f' "$prefix/share/applications/tessaro.desktop" || { echo "desktop entry does not start tessaro"; exit 1; }
grep -qx 'Icon=tessaro' "$prefix/share/applications/tessaro.desktop" || { echo "desktop entry names another icon"; exit 1; }
[ ! -e "$prefix/bin/tessaro-testing" ] || { echo "the test build is installed"; exit 1; }
variables=$(strings "$prefix/bin/tessaro" | grep -o 'TESSARO_[A-Z_]*' | sort -u | tr '\n' ' ')
[ "$variables" = "TESSARO_HOME " ] || { echo "tessaro names variables other than TESSARO_HOME: $variables"; exit 1; }
echo "installed layout complete"
