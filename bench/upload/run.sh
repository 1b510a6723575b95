#!/usr/bin/env bash
# Upload throughput and memory: curl posts a 10 MB and a 100 MB body as a
# form upload to a running Mosaro4 (anonymous uploads, loopback), and the
# same bytes to nginx (which reads and discards them), or to a plain socket
# sink when nginx is missing. Prints MB/s of each and the service's peak
# resident memory during each upload: it must not grow with the body size.
# Usage: bench/upload/run.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
service=$build/bin/Mosaro4
command -v curl >/dev/null || { echo "missing curl"; exit 1; }
[ -x "$service" ] || { echo "missing $service: build the tree first"; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${ours_pid:-}" ] && { kill "$ours_pid" 2>/dev/null; wait "$ours_pid" 2>/dev/null || true; }
  [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "${sink_pid:-}" ] && kill "$sink_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/appdata/Ardentis Mosaro" "$work/root/content" "$work/www" "$work/log"
chmod 755 "$work" "$work/www"
head -c 200 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 22 > "$work/settings.key"
chmod 600 "$work/settings.key"
port=$(free_port)
printf '[Paths]\nVRXRoot=%s\n[Server Options]\nPort=%s\n[Upload]\nSecurity=smAnonymous\n' \
  "$work/root" "$port" > "$work/appdata/Ardentis Mosaro/Mosaro4.ini"
MOSARO_APPDATA="$work/appdata" MOSARO_SETTINGS_KEY_FILE="$work/settings.key" "$service" \
  > "$work/log/service.out" 2>&1 &
ours_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/upload" && break; sleep 0.1; done

if command -v nginx >/dev/null; then
  sink_port=$(free_port)
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/log/nginx-error.log;
daemon off;
events { worker_connections 64; }
http {
  access_log off;
  client_max_body_size 0;
  client_body_temp_path $work/nginx-body;
  server { listen 127.0.0.1:$sink_port; location / { return 200 "ok\n"; } }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
  sink_name=nginx
else
  sink_port=$(free_port)
  python3 - "$sink_port" <<'PY' &
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4)
while True:
    c, _ = s.accept()
    data = b""
    while b"\r\n\r\n" not in data: data += c.recv(65536)
    head, rest = data.split(b"\r\n\r\n", 1)
    length = [int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0]
    left = length - len(rest)
    while left > 0: left -= len(c.recv(1 << 20))
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n"); c.close()
PY
  sink_pid=$!
  sink_name=socket
fi
sleep 0.5

peak_rss() {  # pid, file to stop at: peak VmRSS in kB while the file is absent
  local peak=0 rss
  while [ ! -e "$2" ]; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0)
    [ "${rss:-0}" -gt "$peak" ] && peak=$rss
    sleep 0.05
  done
  echo "$peak"
}

printf '%-8s %14s %14s %18s\n' body mosaro-MB/s "$sink_name-MB/s" mosaro-peak-RSS-kB
for mb in 10 100; do
  head -c $((mb * 1000000)) /dev/urandom > "$work/body.bin"
  rm -f "$work/done"
  peak_rss "$ours_pid" "$work/done" > "$work/peak" &
  ours=$(curl -s -o /dev/null -H 'Expect:' -w '%{speed_upload}' -F "file=@$work/body.bin;type=video/mp4" \
    "http://127.0.0.1:$port/upload")
  touch "$work/done"; wait $!
  theirs=$(curl -s -o /dev/null -H 'Expect:' -w '%{speed_upload}' -F "file=@$work/body.bin;type=video/mp4" \
    "http://127.0.0.1:$sink_port/upload")
  awk -v b="${mb}MB" -v o="$ours" -v t="$theirs" -v p="$(cat "$work/peak")" \
    'BEGIN { printf "%-8s %14.1f %14.1f %18s\n", b, o / 1e6, t / 1e6, p }'
done
