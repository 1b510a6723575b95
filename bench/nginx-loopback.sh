# Sourced by the benchmark scripts: the checks, work folder and helpers they
# share, and nginx started in the foreground on a free loopback port.
# Expects build, secs and threads to be set; sets work.

# need_tools HINT TOOL...: exits with the apt-get hint when a tool is missing.
need_tools() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool ($hint)"; exit 1; }
  done
}

need_program() { [ -x "$1" ] || { echo "missing $1: build the tree first"; exit 1; }; }

work=$(mktemp -d)
cleanup() {
  [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "${ours_pid:-}" ] && { exec 9>&-; wait "$ours_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# write_bodies FOLDER SUFFIX: the 1 KB, 64 KB and 1 MB bodies.
write_bodies() {
  head -c 1024 /dev/zero | tr '\0' a > "$1/1k$2"
  head -c 65536 /dev/zero | tr '\0' b > "$1/64k$2"
  head -c 1048576 /dev/zero | tr '\0' c > "$1/1m$2"
}

# start_ours TRIES PROGRAM ARGS...: runs our server until the script ends
# (it stops when its standard input closes) and waits TRIES tenths of a
# second for the port it prints. Sets ours_pid and ours_port.
start_ours() {
  local tries=$1
  shift
  mkfifo "$work/stdin"
  "$@" < "$work/stdin" > "$work/port" &
  ours_pid=$!
  exec 9>"$work/stdin"
  for _ in $(seq "$tries"); do [ -s "$work/port" ] && break; sleep 0.1; done
  ours_port=$(head -1 "$work/port")
}

# wrk_rate URL CONNECTIONS [HEADER]: requests per second; non-2xx counts go to stderr.
wrk_rate() {
  local out
  if [ -n "${3:-}" ]; then
    out=$(wrk -t"$threads" -c"$2" -d"${secs}s" -H "$3" "$1" 2>&1)
  else
    out=$(wrk -t"$threads" -c"$2" -d"${secs}s" "$1" 2>&1)
  fi
  if echo "$out" | grep -q 'Non-2xx'; then
    echo "$1: $(echo "$out" | grep 'Non-2xx')" >&2
  fi
  echo "$out" | awk '/Requests\/sec/ {print $2}'
}

ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_nginx TYPE: serves $work/www with the given default type, logs under
# $work/log. Sets nginx_port and nginx_pid.
start_nginx() {
  nginx_port=$(free_port)
  cat > "$work/nginx.conf" <<CONF
worker_processes ${NGINX_WORKERS:-$(nproc)};
pid $work/nginx.pid;
error_log $work/log/nginx-error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log $work/log/nginx-access.log;
  sendfile on;
  keepalive_requests 1000000;
  default_type $1;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
}
