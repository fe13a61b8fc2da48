#!/usr/bin/env bash
# Builds this build tree's Debian package, unpacks it into a scratch root and runs the installed
# upgrade-cli against the installed stbsim for a whole upgrade, as a user of the package would.
#   package_test.sh CPACK BUILD_DIR EDITION WIZARD(ON|OFF)
set -euo pipefail
cpack=$1 build=$2 edition=$3 wizard=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/package-test-XXXXXX")
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
fi
debs=("$scratch"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# What the package holds and says.
expected=(usr/bin/upgrade-cli usr/bin/stbsim usr/share/man/man1/upgrade-cli.1.gz
          usr/share/man/man1/stbsim.1.gz)
if [ "$wizard" = ON ]; then
    expected+=(usr/bin/upgrade usr/share/man/man1/upgrade.1.gz
               usr/share/applications/upgrade.desktop
               usr/share/icons/hicolor/48x48/apps/upgrade.png)
fi
package=$(dpkg-deb -f "$deb" Package)
expected+=("usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz")
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file is not in the package"
done
# The README's links to the documents in docs/ hold in the installed tree too.
doc=$root/usr/share/doc/$package
[ -f "$doc/README.md" ] || fail "the README is not in the package"
links=$(grep -o '](docs/[A-Za-z0-9_.-]*\.md)' "$doc/README.md" | sed 's/^](//; s/)$//' |
    sort -u || true)
[ -n "$links" ] || fail "the README links to no document in docs/"
for link in $links; do
    [ -f "$doc/$link" ] || fail "the README links to $link, which is not in the package"
done
other=$([ "$edition" = 2.0.1 ] && echo upgrade-2.0.0 || echo upgrade)
[ "$(dpkg-deb -f "$deb" Conflicts)" = "$other" ] || fail "does not conflict with $other"
[ "$(dpkg-deb -f "$deb" Replaces)" = "$other" ] || fail "does not replace $other"
[ "$(dpkg-deb -f "$deb" Version)" = "$edition" ] || fail "version is not $edition"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "no dependencies from the linked libraries"
# The encoder is linked (liblzma), no program of its own.
grep -q 'liblzma5' <<<"$depends" || fail "does not depend on liblzma5"
! grep -q 'lzma-alone' <<<"$depends" || fail "still depends on lzma-alone"

# A whole upgrade with the installed programs only.
bin=$root/usr/bin
"$bin/upgrade-cli" --version | grep -q "$edition" || fail "upgrade-cli --version does not name $edition"
"$bin/stbsim" make-firmware "$scratch/firmware.bin"
"$bin/stbsim" --idle-timeout 120 --events "$scratch/events.jsonl" --flash-out "$scratch/flash.bin" \
    >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
device=
for _ in $(seq 1 200); do
    device=$(head -n 1 "$scratch/sim.out" 2>/dev/null || true)
    [ -n "$device" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$device" ] || { cat "$scratch/sim.err" >&2; fail "the installed stbsim did not start"; }

if [ "$edition" = 2.0.0 ]; then command=(upgrade --image "$scratch/firmware.bin");
else command=(upgrade "$scratch/firmware.bin"); fi
status=0
HOME=$scratch/home XDG_CONFIG_HOME= XDG_STATE_HOME= "$bin/upgrade-cli" --device "$device" "${command[@]}" \
    >"$scratch/cli.out" 2>"$scratch/cli.err" </dev/null || status=$?
if [ $status -ne 0 ] || ! grep -q "Upgrade Success!" "$scratch/cli.out"; then
    cat "$scratch/cli.out" "$scratch/cli.err" >&2
    fail "the installed upgrade-cli ended with status $status"
fi
kill -TERM "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=
[ $sim_status -eq 0 ] || { cat "$scratch/sim.err" >&2; fail "stbsim saw protocol violations"; }
grep -q '"kind":"burn"' "$scratch/events.jsonl" || fail "no burn in the simulator's events"
grep -q '"kind":"reboot"' "$scratch/events.jsonl" || fail "no reboot in the simulator's events"
[ -s "$scratch/flash.bin" ] || fail "the simulator wrote no flash"
# The run's log, kept without asking, is the one thing upgrade-cli writes into the home
# directory: in the user's folder of logs, with its result.
logs=$scratch/home/.local/state/upgrade/logs
ls "$logs"/upgrade-*.log >/dev/null 2>&1 || fail "upgrade-cli kept no run log in $logs"
grep -q "Upgrade Success!" "$logs"/upgrade-*.log || fail "the run log holds no result"
others=$(cd "$scratch/home" && find . -type f ! -path './.local/state/upgrade/logs/*')
[ -z "$others" ] || fail "upgrade-cli wrote into the home directory: $others"
echo "package test: $(basename "$deb") installs and upgrades the simulated STB"
