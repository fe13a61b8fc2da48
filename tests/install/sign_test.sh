#!/usr/bin/env bash
# Signs this build's programs and its MSI as scripts/package windows --sign does, with a
# code-signing certificate the test makes, and checks with osslsigncode that each file carries a
# valid Authenticode signature (SHA-256) by that certificate; a wrong password signs nothing.
#   sign_test.sh BUILD_DIR EDITION SOURCE_DIR
set -euo pipefail
build=$1 edition=$2 source=$3
sign=$source/packaging/windows/sign

fail() {
    echo "sign test: $*" >&2
    exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sign-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

stage=$scratch/stage
cmake --install "$build" --prefix "$stage" --component upgrade >/dev/null
msi=$scratch/upgrade-$edition-x64.msi
"$source/packaging/windows/make-msi" "$stage" "$msi" "$edition" 2>/dev/null
files=("$stage/upgrade.exe" "$stage/upgrade-cli.exe" "$msi")

# A workshop's own certificate: a self-signed one for code signing, in a PKCS#12 file with a
# password.
subject="/CN=Test Workshop Ltd/O=Test Workshop Ltd"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/key.pem" -out "$scratch/cert.pem" \
    -days 2 -subj "$subject" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
export UPGRADE_SIGN_PASSWORD="not on any command line"
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/cert.pem" \
    -out "$scratch/workshop.pfx" -passout env:UPGRADE_SIGN_PASSWORD

verify() { osslsigncode verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1; }

# Unsigned, as built.
for file in "${files[@]}"; do
    ! verify "$file" >"$scratch/verify.out" || fail "$(basename "$file") is signed as built"
done

# The wrong password signs nothing and leaves the files as they were.
cp "$msi" "$scratch/before.msi"
if UPGRADE_SIGN_PASSWORD=wrong "$sign" "$scratch/workshop.pfx" "$msi" >/dev/null 2>&1; then
    fail "signed with a wrong password"
fi
cmp -s "$msi" "$scratch/before.msi" || fail "a failed signing changed the MSI"

"$sign" "$scratch/workshop.pfx" "${files[@]}" >/dev/null
for file in "${files[@]}"; do
    name=$(basename "$file")
    verify "$file" >"$scratch/verify.out" || { cat "$scratch/verify.out" >&2; fail "$name: not valid"; }
    grep -q '^Signature verification: ok' "$scratch/verify.out" || fail "$name: not verified"
    grep -q "Subject: $subject" "$scratch/verify.out" || fail "$name: not signed by the certificate"
    grep -qi 'digest algorithm *: *SHA256' "$scratch/verify.out" || fail "$name: not SHA-256"
done
echo "sign test: upgrade.exe, upgrade-cli.exe and the MSI carry valid SHA-256 signatures"
