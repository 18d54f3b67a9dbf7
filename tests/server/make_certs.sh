#!/usr/bin/env bash
# Makes a throw-away CA and a server certificate for 127.0.0.1 and localhost in folder $1.
# Also makes certificates that must be refused: from an unknown CA, for another name, expired.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
[ -f ca.pem ] && [ -f server.pem ] && exit 0
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Kelvora Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
sign() { # name subject-alt-names ca-prefix days
    q openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
    q openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
        -out "$1.pem" -days "$4" -extfile "$1.ext"
}
sign server "IP:127.0.0.1,DNS:localhost" ca 2
sign othername "DNS:other.example" ca 2
q openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue-ca.key -out rogue-ca.pem -days 2 \
    -subj "/CN=Unknown CA" -addext "basicConstraints=critical,CA:TRUE"
sign untrusted "IP:127.0.0.1,DNS:localhost" rogue-ca 2
# Expired: valid for one day in 2020, signed by the trusted CA.
q openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=expired"
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > expired.ext
mkdir -p ca-db
: > ca-db/index.txt
echo 01 > ca-db/serial
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=ca-db/index.txt\nnew_certs_dir=ca-db\nserial=ca-db/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' > ca.cnf
q openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
    -startdate 20200101000000Z -enddate 20200102000000Z -extfile expired.ext -notext
rm -rf ./*.csr ./*.ext ./*.srl ca.cnf ca-db
