#!/usr/bin/env bash
# Runs every benchmark by hand and prints one table: the HTTP core, the
# publishing servers and "/toc4.json" against nginx (one worker per core, at
# our priority), the JPEG resize rate, and the content engine's cold start,
# change latency and memory per package. Installs nginx-light and wrk when
# they are missing.
# Usage: bench/run-all.sh [build-folder] [seconds per wrk run] [library sizes...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
secs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

missing=()
for tool in nginx wrk ffmpeg; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  packages=()
  for tool in "${missing[@]}"; do
    case $tool in nginx) packages+=(nginx-light) ;; *) packages+=("$tool") ;; esac
  done
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${packages[@]}" >/dev/null
fi
export NGINX_WORKERS=${NGINX_WORKERS:-$(nproc)}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2/1048576}' /proc/meminfo)," \
     "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"

"$here/http/run.sh" "$build" "$secs" > "$out/http.txt" 2>&1 || true
"$here/publish/run.sh" "$build" "$secs" > "$out/publish.txt" 2>&1 || true
"$here/toc/run.sh" "$build" "$secs" > "$out/toc4.txt" 2>&1 || true
"$build/bench/toc_bench" "${sizes[@]}" > "$out/toc.txt" 2>&1 || true

printf '\n| case | ours | nginx | ours/nginx |\n|---|---|---|---|\n'
awk 'NR > 1 && NF == 6 { printf "| %s file, %s, %s connections | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$out/http.txt"
awk '$1 ~ /^\// && NF == 4 { printf "| %s (publishing server) | %s | %s | %s |\n", $1, $2, $3, $4 }' "$out/publish.txt"
awk '$1 ~ /^\// && NF == 4 { printf "| %s, 10,000 packages in 100 folders | %s | %s | %s |\n", $1, $2, $3, $4 }' "$out/toc4.txt"
printf '\n| content engine | cold start | one change (median of 10) | resident memory per package |\n|---|---|---|---|\n'
awk '/packages/ { for (i = 1; i <= NF; i++) { if ($i == "start") c = $(i+1); if ($i == "change") ch = $(i+1); if ($i == "RSS") m = $(i+1) }
      printf "| %s packages, %s | %s ms | %s ms | %s KB |\n", $1, $3, c, ch, m }' "$out/toc.txt"
echo
grep -i 'resize' "$out/publish.txt" || true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in http publish toc4 toc; do
  if grep -qi 'missing\|error' "$out/$f.txt"; then echo "--- $f:"; grep -i 'missing\|error' "$out/$f.txt" | head -5; fi
done
