#!/usr/bin/env bash
# Loopback benchmark of "/toc4.json" against nginx serving copies of the same
# replies: the anonymous folder tree and one folder's JSON of a generated
# library (10,000 packages in 100 folders, each with its ".files" folder),
# wrk with keep-alive. Needs nginx-light and wrk.
# Usage: bench/toc/run.sh [build-folder] [seconds] [packages] [folders]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
secs=${2:-5}
packages=${3:-10000}
folders=${4:-100}
threads=${WRK_THREADS:-4}
conns=${WRK_CONNECTIONS:-64}
server=$build/bench/toc4_serve
. "$here/../nginx-loopback.sh"
need_tools "apt-get install nginx-light wrk" nginx wrk
need_program "$server"

mkdir -p "$work/log"
chmod 755 "$work"
start_ours 1200 "$server" "$work" "$packages" "$folders"
chmod 755 "$work/www"
chmod 644 "$work/www/"*.json
start_nginx text/json
sleep 0.5

printf '%-22s %12s %12s %7s\n' path ours nginx ratio
for pair in "/toc4.json /toc4.json" "/toc4.json?f=Folder%201 /folder.json"; do
  set -- $pair
  a=$(wrk_rate "http://127.0.0.1:$ours_port$1" "$conns")
  b=$(wrk_rate "http://127.0.0.1:$nginx_port$2" "$conns")
  printf '%-22s %12s %12s %7s\n' "$1" "${a:-?}" "${b:-?}" "$(ratio "$a" "$b")"
done
