#!/usr/bin/env bash
# The documents of the Windows packages, then the installer of this build under Wine, as an IT
# department uses it: an older version installed silently, then replaced by this one (a major
# upgrade); its files, Start-menu entries and "Apps & features" entry; the installed
# upgrade-cli.exe upgrading the simulated STB through COM12 with the port from the user's
# settings in %APPDATA%; installing it again repairs it; and the silent uninstall leaves nothing
# but the user's settings and logs.
#   msi_test.sh BUILD_DIR EDITION STBSIM SOURCE_DIR
# Runs in the Wine prefix UPGRADE_WINEPREFIX, the test's own; an installation that an earlier
# run left there is replaced by the first one here.
set -euo pipefail
build=$1 edition=$2 stbsim=$3 source=$4
wine_run=$source/cmake/wine-run
prefix=${UPGRADE_WINEPREFIX:?the test runs in a Wine prefix of its own}

fail() {
    echo "msi test: $*" >&2
    exit 1
}
[ -x "$stbsim" ] || fail "no $stbsim: this test runs the simulator of the Linux build of the" \
    "same edition; build it first (scripts/test does): cmake --preset edition-$edition &&" \
    "cmake --build --preset edition-$edition --target stbsim"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/msi-test-XXXXXX")
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

winpath() {
    local path=$1
    echo "Z:${path//\//\\}"
}
wine() { "$wine_run" "$@" </dev/null; }
msiexec() {
    wine msiexec "$@" /qn || fail "msiexec $* /qn ended with status $?"
}
# Prints the values of a registry key, one "name type data" line each; nothing when the key is
# not there.
reg_values() { wine reg query "$1" 2>/dev/null | sed -n 's/^    //p' || true; }
# The values of a key that must be there. Now and then a query under a busy Wine prints
# nothing at all; it is asked again, a few times, before the key counts as missing.
reg_entry() {
    local values= try
    for try in 1 2 3 4 5; do
        values=$(reg_values "$1")
        [ -z "$values" ] || break
        sleep 1
    done
    printf '%s\n' "$values"
}
# One value of the lines that reg_values or reg_entry printed, read from standard input.
value_of() { awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

# The portable folder, as the zip holds it, and two installers made from it: this build's, and
# the same files as an older version.
stage=$scratch/stage
cmake --install "$build" --prefix "$stage" --component upgrade >/dev/null

# The documents in the box, as Notepad shows them: CR LF, the edition's own commands, the manual
# page as text, and a licence that names nothing the box does not hold.
for file in README.txt upgrade-cli.txt LICENCE.txt; do
    ! grep -q $'[^\r]$\|^$' "$stage/$file" || fail "$file has a line not ended by CR LF"
done
awk '{ if (length($0) > 79) exit 1 }' "$stage/README.txt" || fail "README.txt passes 78 columns"
grep -q "^STB Upgrade $edition for Windows" "$stage/README.txt" || fail "README.txt's title"
for word in check --verify --unless-current station --record chunks_before; do
    grep -q -- "$word" "$stage/README.txt" || fail "README.txt does not tell $word"
done
if [ "$edition" = 2.0.0 ]; then
    grep -q '^  dump FILE' "$stage/README.txt" || fail "README.txt does not tell the dump"
else
    ! grep -qi 'dump\|read the flash back into' "$stage/README.txt" ||
        fail "README.txt of 2.0.1 tells a dump"
fi
grep -q '^       -h, --help, -?, /?' "$stage/upgrade-cli.txt" || fail "upgrade-cli.txt is not the manual"
! grep -qi 'simulator\|stbsim' "$stage/LICENCE.txt" || fail "LICENCE.txt names the simulator"

new=$scratch/upgrade-$edition-x64.msi old=$scratch/upgrade-old-x64.msi
"$source/packaging/windows/make-msi" "$stage" "$new" "$edition" 2>/dev/null
"$source/packaging/windows/make-msi" "$stage" "$old" "$edition" 1.0.0 2>/dev/null
code() { msiinfo export "$1" Property | awk '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }
new_code=$(code "$new") old_code=$(code "$old")
[ -n "$new_code" ] && [ "$new_code" != "$old_code" ] || fail "the installers' product codes"

user=$(id -un)
program_dir=$prefix/drive_c/Program\ Files/upgrade
app_data=$prefix/drive_c/users/$user/AppData/Roaming/upgrade
local_app_data=$prefix/drive_c/users/$user/AppData/Local/upgrade
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Wine gives per-machine shortcuts the user's Start menu; Windows gives them every user's.
menus=("$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/STB Upgrade"
       "$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/STB Upgrade")
shortcuts=("STB Upgrade.lnk" "upgrade-cli Command Prompt.lnk" "STB Upgrade README.lnk"
           "upgrade-cli manual.lnk")
files=(upgrade.exe upgrade-cli.exe README.txt upgrade-cli.txt LICENCE.txt)
rm -rf "$app_data" "$local_app_data"

echo "msi test: the older version, silently"
msiexec /i "$(winpath "$old")"
[ "$(reg_entry "$uninstall\\$old_code" | value_of DisplayVersion)" = 1.0.0 ] ||
    fail "1.0.0 is not installed"

echo "msi test: this version replaces it"
msiexec /i "$(winpath "$new")"
[ -z "$(reg_values "$uninstall\\$old_code")" ] || fail "the older version is still installed"
key=$uninstall\\$new_code
entry=$(reg_entry "$key")
[ "$(value_of DisplayName <<<"$entry")" = "STB Upgrade $edition" ] || fail "DisplayName: $entry"
[ "$(value_of DisplayVersion <<<"$entry")" = "$edition" ] || fail "DisplayVersion: $entry"
[ "$(value_of Publisher <<<"$entry")" = "upgrade maintainers" ] || fail "Publisher: $entry"
# The installer's ARPSIZE, in KiB: Wine writes it as Size (Windows as EstimatedSize).
size=$(value_of Size <<<"$entry")
[ "${size:-0}" -gt 100 ] || fail "the entry's size is '$size' KiB"
icon=
for _ in 1 2 3 4 5; do
    icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null |
        grep ProductIcon | grep -i "${new_code}" || true)
    [ -z "$icon" ] || break
    sleep 1
done
[ -n "$icon" ] || fail "no icon for the entry"
for file in "${files[@]}"; do
    cmp -s "$stage/$file" "$program_dir/$file" || fail "$file is not installed as built"
done
[ ! -e "$program_dir/Upgrade.ini" ] || fail "a settings file was installed into Program Files"
menu=
for dir in "${menus[@]}"; do if [ -d "$dir" ]; then menu=$dir; fi; done
[ -n "$menu" ] || fail "no Start-menu folder STB Upgrade"
for link in "${shortcuts[@]}"; do
    [ -f "$menu/$link" ] || fail "no Start-menu entry $link"
done

echo "msi test: the installed upgrade-cli.exe upgrades the simulated STB on COM12"
# COM12 of the prefix is a link to the simulator's pseudo-terminal; Wine reads the mapping when
# its server starts. No parity: Wine refuses even parity on a pseudo-terminal now and then.
link=$scratch/com12
wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$link" /f >/dev/null
"$wine_run" --restart
"$stbsim" make-firmware "$scratch/firmware.bin" >/dev/null
"$stbsim" --idle-timeout 60 --events "$scratch/events.jsonl" --flash-out "$scratch/flash.bin" \
    >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
device=
for _ in $(seq 1 200); do
    device=$(head -n 1 "$scratch/sim.out" 2>/dev/null || true)
    [ -n "$device" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$device" ] || { cat "$scratch/sim.err" >&2; fail "the simulator did not start"; }
ln -sfn "$device" "$link"
# The port comes from the user's own settings file; upgrade-cli reads it, the wizard writes it.
mkdir -p "$app_data"
printf '[Config]\r\nPort=12\r\nParity=0\r\n' >"$app_data/Upgrade.ini"
cp "$app_data/Upgrade.ini" "$scratch/settings-before"
cli='C:\Program Files\upgrade\upgrade-cli.exe'
wine "$cli" /? >"$scratch/help.out" || fail "upgrade-cli /? ended with status $?"
grep -q 'see upgrade-cli.txt)' "$scratch/help.out" || fail "the help does not name upgrade-cli.txt"
if [ "$edition" = 2.0.0 ]; then command=(upgrade --image); else command=(upgrade); fi
status=0
wine "$cli" "${command[@]}" "$(winpath "$scratch/firmware.bin")" >"$scratch/cli.out" 2>&1 ||
    status=$?
if [ $status -ne 0 ] || ! grep -q "Upgrade Success!" "$scratch/cli.out"; then
    cat "$scratch/cli.out" >&2
    fail "the installed upgrade-cli.exe ended with status $status"
fi
kill -TERM "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=
[ $sim_status -eq 0 ] || { cat "$scratch/sim.err" >&2; fail "the simulator saw protocol violations"; }
grep -q '"kind":"burn"' "$scratch/events.jsonl" || fail "no burn in the simulator's events"
grep -q '"kind":"reboot"' "$scratch/events.jsonl" || fail "no reboot in the simulator's events"
[ ! -e "$program_dir/Upgrade.ini" ] || fail "upgrade-cli wrote into Program Files"

echo "msi test: installing it again repairs it"
rm "$program_dir/README.txt" "$program_dir/upgrade-cli.exe" "$menu/upgrade-cli manual.lnk"
msiexec /i "$(winpath "$new")"
for file in README.txt upgrade-cli.exe; do
    cmp -s "$stage/$file" "$program_dir/$file" || fail "the repair did not bring $file back"
done
[ -f "$menu/upgrade-cli manual.lnk" ] || fail "the repair did not bring the manual's entry back"

echo "msi test: the uninstall leaves the user's settings and logs alone"
mkdir -p "$local_app_data"
echo "a log" >"$local_app_data/run.log"
msiexec /x "$(winpath "$new")"
[ ! -e "$program_dir" ] || fail "Program Files\\upgrade is still there: $(ls "$program_dir")"
for dir in "${menus[@]}"; do [ ! -e "$dir" ] || fail "the Start-menu folder is still there"; done
[ -z "$(reg_values "$key")" ] || fail "the uninstall key is still there"
[ -z "$(reg_values 'HKLM\Software\upgrade')" ] || fail "HKLM\\Software\\upgrade is still there"
cmp -s "$scratch/settings-before" "$app_data/Upgrade.ini" || fail "the user's settings changed"
[ -f "$local_app_data/run.log" ] || fail "the user's logs are gone"
echo "msi test: upgrade-$edition-x64.msi installs, upgrades, repairs and uninstalls"
