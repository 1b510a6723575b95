#!/usr/bin/env bash
# Builds the Debian package and installs it into a scratch root with dpkg
# (unpacked: the maintainer scripts would run chrooted there, where no shell
# exists), then checks the program folder, the links, the units and the
# maintainer scripts. Usage: scripts/package-test.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${MOSARO_BUILD_DIR:-$here/build}}"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" = /usr ] || fail "the package is built with the install prefix /usr (this build has $prefix)"
(cd "$build" && rm -f mosaro4_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/mosaro4_*.deb)

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --unpack "$deb" >/dev/null
files=$(dpkg --root="$root" -L mosaro4)

for f in /usr/lib/mosaro4/Mosaro4 /usr/lib/mosaro4/jqvc /usr/lib/mosaro4/libcodevalue.so.1 \
         /usr/lib/mosaro4/usagelogschema.sql /usr/lib/mosaro4/jq.css /usr/sbin/Mosaro4 \
         /usr/lib/systemd/system/mosaro4.service /usr/share/mosaro4/Mosaro4.ini; do
    grep -qx "$f" <<<"$files" || fail "$f is not in the package"
done
grep -q '/tests/\|_test$\|mosaro_unit_text' <<<"$files" && fail "test programs or build tools in the package"
[ "$(readlink "$root/usr/sbin/Mosaro4")" = ../lib/mosaro4/Mosaro4 ] || fail "/usr/sbin/Mosaro4 is no link into the program folder"
"$root/usr/lib/mosaro4/Mosaro4" --version | grep -q '^Mosaro4 4\.' || fail "the installed Mosaro4 does not run"

unit="$root/usr/lib/systemd/system/mosaro4.service"
cmp -s "$unit" "$build/package/mosaro4.service" || fail "the packaged unit is not the generated one"
for line in 'ExecStart="/usr/lib/mosaro4/Mosaro4" /name mosaro4 /displayname "Mosaro 4"' 'Restart=on-failure' \
            'User=mosaro' 'NoNewPrivileges=yes' 'ProtectSystem=full' \
            'ReadWritePaths="-/srv/mosaro4" "-/var/lib/Ardentis Mosaro" "-/run/mosaro4"' 'PrivateTmp=yes' \
            'ProtectHome=yes'; do
    grep -qxF "$line" "$unit" || fail "the unit lacks: $line"
done
if command -v systemd-analyze >/dev/null; then
    sed 's#^ExecStart="/usr/lib/mosaro4/Mosaro4"#ExecStart="/bin/true"#; s/^User=mosaro/User=root/; s/^Group=mosaro/Group=root/' \
        "$unit" >"$root/check.service"
    systemd-analyze verify "$root/check.service" || fail "systemd-analyze refuses the unit"
fi

info="$root/var/lib/dpkg/info"
for s in postinst prerm postrm; do
    [ -x "$info/mosaro4.$s" ] || fail "no $s script"
    sh -n "$info/mosaro4.$s" || fail "$s does not parse"
done
grep -q 'adduser --system' "$info/mosaro4.postinst" || fail "postinst makes no service account"
grep -q 'settings.key' "$info/mosaro4.postinst" || fail "postinst makes no settings key"
grep -q 'systemctl enable' "$info/mosaro4.postinst" && fail "postinst enables a unit unasked"
units=$(ls "$root/usr/lib/systemd/system")
for u in $units; do
    grep -q "${u%.service}" "$info/mosaro4.prerm" || fail "prerm does not stop $u"
done
echo "package ok: $(basename "$deb"), $(wc -l <<<"$files") paths"
