#!/usr/bin/env bash
# Loopback benchmark of the publishing servers against nginx: content files of
# 1 KB, 64 KB and 1 MB through the content file server, and /toc2.xml of a
# generated 10,000-package library against a static copy of the same text;
# wrk with keep-alive. Then JPEG resizes per second of a 1080p picture.
# Needs nginx-light, wrk and ffmpeg. Usage: bench/publish/run.sh [build-folder] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
secs=${2:-5}
threads=${WRK_THREADS:-4}
conns=${WRK_CONNECTIONS:-64}
bench=$build/bench/mosaro-publish-bench
for tool in nginx wrk ffmpeg; do
  command -v $tool >/dev/null || { echo "missing $tool (apt-get install nginx-light wrk ffmpeg)"; exit 1; }
done
[ -x "$bench" ] || { echo "missing $bench: build the tree first"; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "${ours_pid:-}" ] && { exec 9>&-; wait "$ours_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/content" "$work/log"
chmod 755 "$work" "$work/www" "$work/www/content"
head -c 1024 /dev/zero | tr '\0' a > "$work/www/content/1k.bin"
head -c 65536 /dev/zero | tr '\0' b > "$work/www/content/64k.bin"
head -c 1048576 /dev/zero | tr '\0' c > "$work/www/content/1m.bin"

mkfifo "$work/stdin"
"$bench" serve "$work/www/content" "$work/www/toc2.xml" 10000 < "$work/stdin" > "$work/port" &
ours_pid=$!
exec 9>"$work/stdin"
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
ours_port=$(head -1 "$work/port")
chmod 644 "$work/www/toc2.xml"

. "$here/../nginx-loopback.sh"
start_nginx text/xml
sleep 0.5

rate() {
  local out
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" -H "Connection: keep-alive" "$1" 2>&1)
  echo "$out" | grep -q 'Non-2xx' && echo "$1: $(echo "$out" | grep 'Non-2xx')" >&2
  echo "$out" | awk '/Requests\/sec/ {print $2}'
}

echo "TOC text: $(stat -c %s "$work/www/toc2.xml") bytes"
printf '%-16s %12s %12s %7s\n' path ours nginx ratio
for path in /content/1k.bin /content/64k.bin /content/1m.bin /toc2.xml; do
  a=$(rate "http://127.0.0.1:$ours_port$path")
  b=$(rate "http://127.0.0.1:$nginx_port$path")
  r=$(awk -v a="${a:-0}" -v b="${b:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-16s %12s %12s %7s\n' "$path" "${a:-?}" "${b:-?}" "$r"
done

ffmpeg -loglevel error -f lavfi -i testsrc=size=1920x1080 -frames:v 1 -q:v 3 "$work/picture.jpg"
"$bench" resize "$work/picture.jpg" "$secs"
