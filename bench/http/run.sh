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
. "$here/../nginx-loopback.sh"
need_tools "apt-get install nginx-light wrk" nginx wrk
need_program "$server"

mkdir -p "$work/www" "$work/log"
# nginx workers run as an unprivileged user: they must be able to read the files.
chmod 755 "$work" "$work/www"
write_bodies "$work/www" ""

start_nginx text/plain
start_ours 50 "$server" "$work/www" "$work/log"
sleep 0.5

printf '%-6s %-11s %5s %12s %12s %7s\n' body mode conns ours nginx ratio
for body in 1k 64k 1m; do
  for mode in keep-alive close; do
    header=""
    [ "$mode" = close ] && header="Connection: close"
    for conns in 64 256; do
      a=$(wrk_rate "http://127.0.0.1:$ours_port/$body" "$conns" "$header")
      b=$(wrk_rate "http://127.0.0.1:$nginx_port/$body" "$conns" "$header")
      printf '%-6s %-11s %5s %12s %12s %7s\n' "$body" "$mode" "$conns" "${a:-?}" "${b:-?}" "$(ratio "$a" "$b")"
    done
  done
done
