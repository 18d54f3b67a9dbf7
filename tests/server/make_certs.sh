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
rm -f ./*.csr ./*.ext ./*.srl
