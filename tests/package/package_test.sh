#!/usr/bin/env bash
# package_test.sh BUILD_DIR ARTIFACTS: makes the .deb from the build, checks it with lintian,
# appstreamcli and desktop-file-validate, installs it with apt-get, runs the installed
# kelvora-tools and window program, purges it, and checks that none of its files is left.
set -euo pipefail
build=$1 artifacts=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
package=kelvora-tools-manager
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root"
    exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d /tmp/kelvora-package-XXXXXX)
chmod 755 "$work"  # apt reads the package as its own user
installed=0
finish() {
    [ $installed = 1 ] && apt-get purge -y -q "$package" >/dev/null 2>&1
    rm -rf "$work"
}
trap finish EXIT

echo "=== building the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/${package}_${KELVORA_VERSION}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
grep -q "^ Depends: .*libwebkit2gtk-4.1-0" <(dpkg-deb --info "$deb") ||
    fail "the dependencies were not computed from the binaries"

echo "=== checking it with Debian's tools"
lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" | tee "$work/lintian.log" ||
    fail "lintian found errors or warnings without an override"
dpkg-deb -x "$deb" "$work/content"
appstreamcli validate --no-net --pedantic "$work/content/usr/share/metainfo/"*.metainfo.xml ||
    fail "the AppStream metainfo does not validate"
desktop-file-validate "$work/content/usr/share/applications/$package.desktop" ||
    fail "the desktop entry does not validate"
for page in kelvora-tools kelvora-tools-manager; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$work/content/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page of $page: $warnings"
done

echo "=== installing it"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "an earlier $package is installed: purging it first"
    apt-get purge -y -q "$package" >/dev/null
fi
installed=1
apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get install failed"; }
dpkg -L "$package" >"$work/files"

echo "=== running what it installed"
/usr/bin/kelvora-tools --help | grep -q "^Usage: kelvora-tools COMMAND" ||
    fail "kelvora-tools --help"
home=$work/home
mkdir -p "$home/Program Files/SketchUp/SketchUp 2024"
versions=$(USERPROFILE=$home APPDATA=$home/AppData/Roaming PROGRAMFILES="$home/Program Files" \
    /usr/bin/kelvora-tools versions)
echo "$versions" | python3 -c '
import json, sys
found = {str(v["year"]): v for v in json.load(sys.stdin)}
assert sorted(found) == [str(y) for y in range(2019, 2027)], found
assert found["2024"]["is_installed"] and not found["2025"]["is_installed"], found
' || fail "kelvora-tools versions printed: $versions"
completion=$(bash -c 'source /usr/share/bash-completion/completions/kelvora-tools
    COMP_WORDS=(kelvora-tools ins); COMP_CWORD=1; _kelvora_tools; echo "${COMPREPLY[*]}"
    COMP_WORDS=(kelvora-tools install --years 2024 ""); COMP_CWORD=4; _kelvora_tools
    echo "${COMPREPLY[*]}"
    COMP_WORDS=(kelvora-tools install --years = ""); COMP_CWORD=4; _kelvora_tools
    echo "${COMPREPLY[0]}"')
[ "$completion" = $'install\n--tools --json --jsonl --quiet --help\ninstalled' ] ||
    fail "bash completion gave: $completion"
"$source/tests/support/with_xvfb.sh" 1280x1024x24 dbus-run-session \
    /usr/bin/python3 "$source/tests/window/window_test.py" installed_package /usr/bin "$artifacts" ||
    fail "the installed window program"

echo "=== removing it"
apt-get purge -y -q "$package" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
installed=0
left=()
while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A folder that other packages share stays.
    if [ -d "$path" ] && ! [ -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    [ "$path" = /. ] && continue
    left+=("$path")
done <"$work/files"
[ ${#left[@]} = 0 ] || fail "left behind after purge: ${left[*]}"
echo "PASS: package $(basename "$deb")"
