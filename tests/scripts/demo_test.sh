#!/usr/bin/env bash
# The demo as a new user meets it: it honours MOSARO_DEMO_PORT, moves off a
# taken 2510 and says where, prints its URLs once it listens, every link of
# its skin page answers 200, and Ctrl-C stops it with exit code 0.
# Usage: demo_test.sh <build folder>
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
holder=""
demo=""
cleanup() {
    [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null || true
    [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Runs the demo until it prints its URLs; $1 names the output file.
start_demo() {
    MOSARO_DEMO_DATA="$work/data" "$here/scripts/demo-run.sh" "$build" >"$1" 2>&1 &
    demo=$!
    for _ in $(seq 1 1200); do
        grep -q "Ctrl-C stops it." "$1" && return 0
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.1
    done
    echo "the demo did not come up:"; cat "$1"; return 1
}

stop_demo() {
    kill -TERM "$demo"
    local rc=0
    wait "$demo" || rc=$?
    demo=""
    [ "$rc" -eq 0 ] || { echo "the demo ended with $rc after Ctrl-C"; return 1; }
}

# 1. The port asked for, on every run.
for round in 1 2; do
    port=$(free_port)
    MOSARO_DEMO_PORT=$port start_demo "$work/run$round.txt"
    grep -q "listens on http://127.0.0.1:$port" "$work/run$round.txt" || { cat "$work/run$round.txt"; exit 1; }
    python3 "$here/tests/scripts/demo_links_check.py" "http://127.0.0.1:$port" 4
    stop_demo
done

# 2. 2510 taken (by us, or by whoever holds it already): another port, and it says which.
python3 -c 'import socket, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", 2510)); s.listen(1)
except OSError:
    pass
time.sleep(120)' &
holder=$!
sleep 0.5
unset MOSARO_DEMO_PORT
start_demo "$work/taken.txt"
grep -q "Port 2510 is already in use; the demo takes port" "$work/taken.txt" || { cat "$work/taken.txt"; exit 1; }
port=$(sed -n 's/.*listens on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/taken.txt")
[ -n "$port" ] && [ "$port" != 2510 ] || { cat "$work/taken.txt"; exit 1; }
stop_demo
echo "demo ok"
