#!/usr/bin/env bash
# Makes the test certificate authorities and server certificates in DIR, fresh
# for each test run, so that no private key is ever kept in the repository:
#   tests/support/make-test-certs.sh DIR
#
#   ca.pem              test CA (RSA 2048), the anchor the tests load
#   good.pem            EC P-256 server certificate from ca.pem for localhost,
#                       127.0.0.1 and ::1 (also as DNS names, since a TLS
#                       client that sends the address as its server name
#                       matches it against DNS names)
#   good-rsa.pem        the same with an RSA 2048 key
#   other.pem           from ca.pem, for another name only (other.invalid)
#   expired.pem         from ca.pem for localhost, valid only during 2020
#   unknown.pem         for localhost from unknown-ca.pem, an authority the
#                       tests never load
#   selfsigned.pem      self-signed localhost certificate that is not a CA
#   ec-ca.pem, good-ec-chain.pem
#                       an EC P-256 authority and a localhost certificate
#                       from it (benchmarks compare key types)
# Each NAME.pem has its key in NAME.key.
set -euo pipefail
out=${1:?usage: make-test-certs.sh DIR}
mkdir -p "$out"
cd "$out"
rm -rf ./*.pem ./*.key ./*.csr ./*.ext ./ca-db
export OPENSSL_CONF=/dev/null  # no system defaults leak into the certificates

rsa_key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }

# make_ca NAME KEYTYPE
make_ca() {
  "$2_key" "$1"
  openssl req -x509 -new -key "$1.key" -subj "/O=Perlwing Photos tests/CN=$1" \
    -days 3650 -sha256 -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}

server_ext() {  # server_ext NAME SAN
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" > "$1.ext"
}

# make_server NAME KEYTYPE ISSUER CN SAN
make_server() {
  "$2_key" "$1"
  server_ext "$1" "$5"
  openssl req -new -key "$1.key" -subj "/O=Perlwing Photos tests/CN=$4" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
    -days 825 -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

local_san="DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1,IP:::1"

make_ca ca rsa
make_ca unknown-ca ec
make_ca ec-ca ec
make_server good ec ca localhost "$local_san"
make_server good-rsa rsa ca localhost "$local_san"
make_server other ec ca other.invalid "DNS:other.invalid"
make_server unknown ec unknown-ca localhost "$local_san"
make_server good-ec-chain ec ec-ca localhost "$local_san"

# The expired certificate needs fixed dates in the past: "openssl ca" sets them.
ec_key expired
server_ext expired "$local_san"
openssl req -new -key expired.key -subj "/O=Perlwing Photos tests/CN=localhost" -out expired.csr
mkdir -p ca-db
: > ca-db/index.txt
cat > ca-db/ca.cnf <<EOF
[ca]
default_ca = test
[test]
database = ca-db/index.txt
new_certs_dir = ca-db
serial = ca-db/serial
default_md = sha256
policy = anything
[anything]
organizationName = optional
commonName = supplied
EOF
echo 01 > ca-db/serial
openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr \
  -startdate 20200101000000Z -enddate 20201231000000Z -extfile expired.ext \
  -notext -out expired.pem 2>/dev/null

# Self-signed, but not an authority.
rsa_key selfsigned
openssl req -x509 -new -key selfsigned.key -subj "/O=Perlwing Photos tests/CN=localhost" \
  -days 825 -sha256 -out selfsigned.pem \
  -addext basicConstraints=critical,CA:FALSE -addext "subjectAltName=$local_san"

rm -f ./*.csr ./*.ext ./*.srl
rm -rf ca-db
