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
. "$here/../nginx-loopback.sh"
need_tools "apt-get install nginx-light wrk ffmpeg" nginx wrk ffmpeg
need_program "$bench"

mkdir -p "$work/www/content" "$work/log"
chmod 755 "$work" "$work/www" "$work/www/content"
write_bodies "$work/www/content" .bin

start_ours 300 "$bench" serve "$work/www/content" "$work/www/toc2.xml" 10000
chmod 644 "$work/www/toc2.xml"

start_nginx text/xml
sleep 0.5

echo "TOC text: $(stat -c %s "$work/www/toc2.xml") bytes"
printf '%-16s %12s %12s %7s\n' path ours nginx ratio
for path in /content/1k.bin /content/64k.bin /content/1m.bin /toc2.xml; do
  a=$(wrk_rate "http://127.0.0.1:$ours_port$path" "$conns" "Connection: keep-alive")
  b=$(wrk_rate "http://127.0.0.1:$nginx_port$path" "$conns" "Connection: keep-alive")
  printf '%-16s %12s %12s %7s\n' "$path" "${a:-?}" "${b:-?}" "$(ratio "$a" "$b")"
done

ffmpeg -loglevel error -f lavfi -i testsrc=size=1920x1080 -frames:v 1 -q:v 3 "$work/picture.jpg"
"$bench" resize "$work/picture.jpg" "$secs"
