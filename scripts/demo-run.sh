#!/usr/bin/env bash
# Runs the media library service in the foreground on a demo installation in
# ./demo-data: its own settings folder, settings key and content root.
# Port: MOSARO_DEMO_PORT, else 2510, else (when 2510 is taken) a free one.
# Address: MOSARO_DEMO_BIND (default 127.0.0.1; 0.0.0.0 for every address).
# The URLs are printed once the service listens. Ctrl-C stops it in order.
# Usage: scripts/demo-run.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
data="${MOSARO_DEMO_DATA:-$here/demo-data}"
bind="${MOSARO_DEMO_BIND:-127.0.0.1}"
settings="$data/appdata/Ardentis Mosaro"

port_taken() {  # true when something listens on the port at the demo's address
    python3 - "$bind" "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind((sys.argv[1], int(sys.argv[2])))
except OSError:
    sys.exit(0)
sys.exit(1)
PY
}

free_port() {
    python3 -c 'import socket, sys; s = socket.socket(); s.bind((sys.argv[1], 0)); print(s.getsockname()[1])' "$bind"
}

if [ -n "${MOSARO_DEMO_PORT:-}" ]; then
    port="$MOSARO_DEMO_PORT"
    if port_taken "$port"; then
        echo "Port $port (MOSARO_DEMO_PORT) is already in use at $bind; choose another one." >&2
        exit 1
    fi
else
    port=2510
    if port_taken "$port"; then
        port=$(free_port)
        echo "Port 2510 is already in use; the demo takes port $port (MOSARO_DEMO_PORT picks one)."
    fi
fi

mkdir -p "$settings" "$data/root/content" "$data/root/_skins/default"
"$here/scripts/demo-library.sh" "$data/root"
if [ ! -s "$data/settings.key" ]; then
    key=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom 2>/dev/null | head -c 22 || true)
    (umask 077; printf '%s\n' "$key" >"$data/settings.key")
fi
chmod 0600 "$data/settings.key"
# Written on every run, so the port and address asked for are the ones served.
cat >"$settings/Mosaro4.ini" <<INI
; Written by scripts/demo-run.sh on every run.
[Paths]
VRXRoot=$data/root
[Server Options]
Port=$port
BindAddress=$bind
SkipBackwardsCompatibleTocs=false
SkipToc3=false
[Log]
LogLevel=FINE
INI

export MOSARO_APPDATA="$data/appdata"
export MOSARO_SETTINGS_KEY_FILE="$data/settings.key"
echo "Mosaro 4 in the foreground: settings $settings/Mosaro4.ini, logs $settings/logs/"
"$build/bin/Mosaro4" &
service=$!
# A background job of a script ignores SIGINT: a Ctrl-C reaches the service as SIGTERM.
trap 'kill -TERM "$service" 2>/dev/null || true' INT TERM

host="$bind"
[ "$host" = 0.0.0.0 ] && host=127.0.0.1
url="http://$host:$port"
for _ in $(seq 1 600); do
    # Listening, and the library's first TOCs are out.
    if curl -sf -o /dev/null -m 2 "$url/toc4.json"; then
        echo
        echo "Mosaro 4 listens on $url"
        echo "  the demo library: $url/"
        echo "  a TOC:            $url/toc4.json"
        echo "  the status page:  $url/_1.2/status.html"
        echo "Ctrl-C stops it."
        break
    fi
    kill -0 "$service" 2>/dev/null || break
    sleep 0.1
done
set +e
wait "$service"
rc=$?
# A Ctrl-C interrupts the first wait; the service is still stopping.
while kill -0 "$service" 2>/dev/null; do
    wait "$service"
    rc=$?
done
exit "$rc"
