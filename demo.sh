#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service in the foreground on
# a generated demo library.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh"
dir="${MOSARO_BUILD_DIR:-$here/build}"
if [ -x "$here/scripts/demo-run.sh" ]; then
    exec "$here/scripts/demo-run.sh" "$dir"
fi
echo "Built into $dir/bin. The service program is not part of this build yet; it would run:"
echo "  $dir/bin/Mosaro4"
