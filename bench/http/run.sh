#!/usr/bin/env bash
# Loopback benchmark: the project's web server against nginx on the same
# 1 KB, 64 KB and 1 MB bodies, driven by wrk with and without keep-alive at
# 64 and 256 connections. Prints requests per second and the ratio.
# Needs nginx-light and wrk (scripts/debian-packages.txt does not list them:
# apt-get install nginx-light wrk). Usage: bench/http/run.sh [build-folder] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
secs=${2:-5}
threads=${WRK_THREADS:-4}
server=$build/bench/mosaro-http-bench
for tool in nginx wrk; do
  command -v $tool >/dev/null || { echo "missing $tool (apt-get install nginx-light wrk)"; exit 1; }
done
[ -x "$server" ] || { echo "missing $server: build the tree first"; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "${ours_pid:-}" ] && { exec 9>&-; wait "$ours_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/log"
# nginx workers run as an unprivileged user: they must be able to read the files.
chmod 755 "$work" "$work/www"
head -c 1024 /dev/zero | tr '\0' a > "$work/www/1k"
head -c 65536 /dev/zero | tr '\0' b > "$work/www/64k"
head -c 1048576 /dev/zero | tr '\0' c > "$work/www/1m"

. "$here/../nginx-loopback.sh"
start_nginx text/plain

mkfifo "$work/stdin"
"$server" "$work/www" "$work/log" < "$work/stdin" > "$work/port" &
ours_pid=$!
exec 9>"$work/stdin"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
ours_port=$(head -1 "$work/port")
sleep 0.5

rate() {  # url, connections, extra header or ""
  local out
  if [ -n "$3" ]; then
    out=$(wrk -t"$threads" -c"$2" -d"${secs}s" -H "$3" "$1" 2>&1)
  else
    out=$(wrk -t"$threads" -c"$2" -d"${secs}s" "$1" 2>&1)
  fi
  if echo "$out" | grep -q 'Non-2xx'; then
    echo "$1: $(echo "$out" | grep 'Non-2xx')" >&2
  fi
  echo "$out" | awk '/Requests\/sec/ {print $2}'
}

printf '%-6s %-11s %5s %12s %12s %7s\n' body mode conns ours nginx ratio
for body in 1k 64k 1m; do
  for mode in keep-alive close; do
    header=""
    [ "$mode" = close ] && header="Connection: close"
    for conns in 64 256; do
      a=$(rate "http://127.0.0.1:$ours_port/$body" "$conns" "$header")
      b=$(rate "http://127.0.0.1:$nginx_port/$body" "$conns" "$header")
      r=$(awk -v a="${a:-0}" -v b="${b:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      printf '%-6s %-11s %5s %12s %12s %7s\n' "$body" "$mode" "$conns" "${a:-?}" "${b:-?}" "$r"
    done
  done
done
