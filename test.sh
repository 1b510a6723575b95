#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh"
dir="${MOSARO_BUILD_DIR:-$here/build}"
cd "$dir"
ctest --output-on-failure -j "${MOSARO_JOBS:-$(nproc)}" --timeout 600
