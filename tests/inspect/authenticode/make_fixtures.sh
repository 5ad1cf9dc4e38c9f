#!/bin/sh
# Builds the signed programs that the Authenticode tests read: two tiny PE
# files (PE32+ and PE32) from hello.c, two test roots, an intermediate CA and
# signing certificates made here (their keys never leave the build tree), and
# the programs signed with osslsigncode, some changed or damaged afterwards.
#
# Beside them, the forgeries that must never be trusted: a self-signed twin
# of the signer's name, tables moved or grown (forge_tables.py), an added
# nested signature, MD5 and SHA-1 digests, and an expired signing
# certificate with and without a time stamp.
#
#   make_fixtures.sh OUT SOURCE_DIR GCC64 GCC32 OPENSSL OSSLSIGNCODE PYTHON
set -eu
out=$1 src=$2 gcc64=$3 gcc32=$4 openssl=$5 osslsigncode=$6 python=$7
mkdir -p "$out"
cd "$out"

"$gcc64" -Os -s -o plain64.exe "$src/hello.c"
"$gcc32" -Os -s -o plain32.exe "$src/hello.c"

# A root, an unrelated root, and two code-signing certificates under the first.
# The second signer's name has a comma and non-ASCII letters, which RFC 2253
# output escapes.
ca_ext="-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
# shellcheck disable=SC2086
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/O=Bluefin Test/CN=Bluefin Test Root" $ca_ext 2>/dev/null
# shellcheck disable=SC2086
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 3650 \
  -subj "/O=Elsewhere/CN=Elsewhere Root" $ca_ext 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
"$openssl" req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/O=Bluefin Labs/CN=Bluefin Labs" 2>/dev/null
"$openssl" x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 1001 -days 3650 \
  -extfile signer.ext -out signer.pem 2>/dev/null
"$openssl" req -new -newkey rsa:2048 -nodes -utf8 -keyout second.key -out second.csr \
  -subj "/C=SE/O=Zoë Ödegård, Ltd/CN=Zoë Ödegård" 2>/dev/null
"$openssl" x509 -req -in second.csr -CA ca.pem -CAkey ca.key -set_serial 1002 -days 3650 \
  -extfile signer.ext -out second.pem 2>/dev/null

# An intermediate CA with a signer under it, whose signature carries both
# certificates; and a signer whose certificate is for TLS servers only.
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n' > intermediate.ext
"$openssl" req -new -newkey rsa:2048 -nodes -keyout intermediate.key -out intermediate.csr \
  -subj "/O=Bluefin Test/CN=Bluefin Test Code Signing CA" 2>/dev/null
"$openssl" x509 -req -in intermediate.csr -CA ca.pem -CAkey ca.key -set_serial 1003 -days 3650 \
  -extfile intermediate.ext -out intermediate.pem 2>/dev/null
"$openssl" req -new -newkey rsa:2048 -nodes -keyout third.key -out third.csr \
  -subj "/O=Bluefin Labs/CN=Bluefin Labs Builds" 2>/dev/null
"$openssl" x509 -req -in third.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 1004 \
  -days 3650 -extfile signer.ext -out third.pem 2>/dev/null
cat third.pem intermediate.pem > third-chain.pem
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
"$openssl" req -new -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/O=Bluefin Labs/CN=www.bluefin.test" 2>/dev/null
"$openssl" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1005 -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null

sign() {  # sign IN OUT CERT KEY DIGEST [extra options]
  input=$1 output=$2 cert=$3 key=$4 md=$5
  shift 5
  rm -f "$output"
  "$osslsigncode" sign "$@" -certs "$cert" -key "$key" -h "$md" -in "$input" -out "$output" >/dev/null
}
sign plain64.exe sha256.exe signer.pem signer.key sha256
# Three bytes of trailing data make the PE32 file's size odd: the signer pads
# it to 8 bytes before the certificate table.
cp plain32.exe odd32.exe
printf 'end' >> odd32.exe
sign odd32.exe sha1.exe signer.pem signer.key sha1
rm -f odd32.exe
sign plain64.exe nested-inner.exe signer.pem signer.key sha1
sign nested-inner.exe nested.exe second.pem second.key sha256 -nest
rm -f nested-inner.exe
sign plain64.exe intermediate.exe third-chain.pem third.key sha256
sign plain64.exe server-auth.exe server.pem server.key sha256

# After signing: one byte of the DOS stub changed, one byte of the RSA
# signature value changed, and one byte of the file digest that the signed
# content holds changed (its messageDigest attribute then disagrees).
cp sha256.exe changed.exe
cp sha256.exe damaged-signature.exe
cp sha256.exe damaged-content.exe
"$python" "$src/flip_bytes.py" changed.exe damaged-signature.exe damaged-content.exe

# Forged tables on the genuine signature.
"$python" "$src/forge_tables.py" sha256.exe moved-headers.exe moved-section.exe data-after.exe \
  second-entry.exe

# A self-signed certificate with the genuine signer's name, and an attacker's
# self-signed signature nested in the genuine one.
self_signed() {  # self_signed NAME SUBJECT
  # shellcheck disable=SC2086
  "$openssl" req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "$2" -addext extendedKeyUsage=codeSigning 2>/dev/null
}
self_signed twin "/O=Bluefin Labs/CN=Bluefin Labs"
self_signed attacker "/CN=Attacker Ltd"
sign plain64.exe twin.exe twin.pem twin.key sha256
sign sha256.exe nested-attacker.exe attacker.pem attacker.key sha256 -nest
sign plain64.exe md5.exe signer.pem signer.key md5

# A root valid since 2019, a signing certificate that expired in 2021 and a
# time-stamping authority under it; `openssl ca` is what sets past dates.
cat > old-ca.cnf <<'CONFIG'
[ca]
default_ca = old_ca
[old_ca]
database = old-ca.index
new_certs_dir = .
serial = old-ca.serial
default_md = sha256
policy = any
unique_subject = no
[any]
organizationName = optional
commonName = supplied
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[code_signing]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[time_stamping]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
CONFIG
: > old-ca.index
echo 2001 > old-ca.serial
issue() {  # issue NAME SUBJECT EXTENSIONS START END [ca options]
  name=$1 subject=$2 extensions=$3 start=$4 end=$5
  shift 5
  "$openssl" req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "$subject" 2>/dev/null
  "$openssl" ca -batch -config old-ca.cnf -in "$name.csr" -extensions "$extensions" \
    -startdate "$start" -enddate "$end" -out "$name.pem" "$@" 2>/dev/null
}
issue old-ca "/O=Bluefin Test/CN=Bluefin Old Root" root 20190101000000Z 20450101000000Z \
  -selfsign -keyfile old-ca.key
issue expired "/O=Bluefin Labs/CN=Bluefin Labs" code_signing 20200101000000Z 20210101000000Z \
  -cert old-ca.pem -keyfile old-ca.key
issue tsa "/O=Bluefin Test/CN=Bluefin Time Stamps" time_stamping 20190101000000Z \
  20450101000000Z -cert old-ca.pem -keyfile old-ca.key
sign plain64.exe expired.exe expired.pem expired.key sha256
# 2020-06-01, inside the signing certificate's validity.
sign plain64.exe stamped.exe expired.pem expired.key sha256 -TSA-certs tsa.pem -TSA-key tsa.key \
  -TSA-time 1590969600
