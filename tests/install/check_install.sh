#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop needs to start the program:
# both programs side by side, a valid desktop entry, its icon, and the help page.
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
echo "installed layout complete"
