#!/usr/bin/env bash
# Shared by demo.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_missing() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$here/scripts/debian-packages.txt" | sed '/^\s*$/d')
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures only when the build folder has no cache or the options changed
# (a build re-runs CMake by itself when a CMake file changed), so a second
# run with nothing changed rebuilds nothing. MOSARO_JOBS caps the parallel jobs.
build() {
    local dir="${MOSARO_BUILD_DIR:-$here/build}"
    local jobs="${MOSARO_JOBS:-$(nproc)}"
    local options="-G Ninja ${MOSARO_CMAKE_ARGS:-}"
    local stamp="$dir/.mosaro-configure-options"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
        # shellcheck disable=SC2086  # the options are words
        cmake -S "$here" -B "$dir" $options
        printf '%s' "$options" >"$stamp"
    fi
    cmake --build "$dir" -j "$jobs"
}

install_missing
build
