#!/usr/bin/env bash
# Runs the media library service in the foreground on a demo installation in
# ./demo-data: its own settings folder, settings key and content root.
# Ctrl-C stops it in order. Usage: scripts/demo-run.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
data="${MOSARO_DEMO_DATA:-$here/demo-data}"
port="${MOSARO_DEMO_PORT:-2510}"
settings="$data/appdata/Ardentis Mosaro"

mkdir -p "$settings" "$data/root/content" "$data/root/_skins/default"
"$here/scripts/demo-library.sh" "$data/root"
if [ ! -s "$data/settings.key" ]; then
    key=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom 2>/dev/null | head -c 22 || true)
    (umask 077; printf '%s\n' "$key" >"$data/settings.key")
fi
if [ ! -f "$settings/Mosaro4.ini" ]; then
    cat >"$settings/Mosaro4.ini" <<INI
[Paths]
VRXRoot=$data/root
[Server Options]
Port=$port
SkipBackwardsCompatibleTocs=false
SkipToc3=false
[Log]
LogLevel=FINE
INI
fi

export MOSARO_APPDATA="$data/appdata"
export MOSARO_SETTINGS_KEY_FILE="$data/settings.key"
echo "Mosaro 4 in the foreground: settings $settings/Mosaro4.ini, logs $settings/logs/"
echo "Serving on port $port. Ctrl-C stops it."
exec "$build/bin/Mosaro4"
