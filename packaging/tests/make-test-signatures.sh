#!/usr/bin/env bash
# Signs copies of the fake bootstrapper for the setup test's signature cases, under a test root
# that the test adds to the wine prefix's trusted roots. Every certificate names a revocation list
# at http://127.0.0.1:PORT/test.crl; the list (written here too) revokes the "revoked" signer.
# (Wine's WinVerifyTrust does not check revocation, so the test serves the list but cannot show
# the refusal; the revoked copy is there for a Windows machine.)
# Usage: make-test-signatures.sh FAKE.exe OUT_DIR PORT
# Writes: root.der, test.crl, and signed-microsoft.exe, signed-other.exe, signed-revoked.exe.
set -euo pipefail
fake=$(realpath "$1"); out=$(realpath -m "$2"); port=$3
mkdir -p "$out"
cd "$(mktemp -d)"
crl="URI:http://127.0.0.1:$port/test.crl"
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = index.txt
default_md = sha256
default_crl_days = 30
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
authorityKeyIdentifier = keyid
crlDistributionPoints = $crl
CNF
: > index.txt
# The root calls itself Microsoft's, as only a root in the user's trusted store can.
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 -config ca.cnf \
  -extensions root -subj "/O=Microsoft Corporation/CN=Quorvel Test Root" 2>/dev/null
openssl x509 -in root.pem -outform der -out "$out/root.der"
n=1
for who in microsoft other revoked; do
  case $who in
    other) subj="/O=Quorvel Test/CN=Quorvel Test" ;;
    *) subj="/O=Microsoft Corporation/CN=Microsoft Corporation" ;;
  esac
  openssl req -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" -subj "$subj" 2>/dev/null
  openssl x509 -req -in "$who.csr" -CA root.pem -CAkey root.key -set_serial "$((1000 + n))" -days 30 \
    -extfile ca.cnf -extensions signer -out "$who.pem" 2>/dev/null
  cat "$who.pem" root.pem > "$who-chain.pem"
  rm -f "$out/signed-$who.exe"
  osslsigncode sign -certs "$who-chain.pem" -key "$who.key" -h sha256 -in "$fake" -out "$out/signed-$who.exe" >/dev/null
  n=$((n + 1))
done
# index.txt line for the revoked signer: status, expiry, revocation time, serial, file, subject.
expiry=$(date -u -d '+30 days' +%y%m%d%H%M%SZ); now=$(date -u -d '-1 hour' +%y%m%d%H%M%SZ)
printf 'R\t%s\t%s\t%04X\tunknown\t%s\n' "$expiry" "$now" 1003 "/O=Microsoft Corporation/CN=Microsoft Corporation" > index.txt
openssl ca -config ca.cnf -gencrl -keyfile root.key -cert root.pem -out test.crl.pem 2>ca.log || { cat ca.log >&2; exit 1; }
openssl crl -in test.crl.pem -outform der -out "$out/test.crl"
