#!/usr/bin/env bash
# Installs what is needed, builds the programs (not the tests) and starts Tessaro.
# Arguments go to Tessaro (a workspace file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" tessaro corvane fake-unit
exec "${TESSARO_BUILD_DIR:-$root/build}/bin/tessaro" "$@"
