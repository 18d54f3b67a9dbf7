#!/usr/bin/env bash
# Builds the libraries of the Windows program from Debian's source packages, for x86-64 Windows
# with mingw-w64, as static libraries: libcurl (Schannel, HTTP only, HTTP/2 by nghttp2), nghttp2,
# libzip, libsodium and GoogleTest. They
# go into a prefix outside the source tree (KELVORA_WINDOWS_DEPS, by default
# ~/.cache/kelvora-windows-deps) and are reused while Debian's versions of them stay the same.
# Installs what it needs first (run as root on a fresh machine), Debian's source archive included.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
prefix=${KELVORA_WINDOWS_DEPS:-$HOME/.cache/kelvora-windows-deps}

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev cmake ninja-build
    googletest autoconf automake libtool make)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# Debian's source archive: the binary entry's archive and key, for source packages.
sources_file=/etc/apt/sources.list.d/kelvora-deb-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "windows-deps: Debian's source archive is not enabled; run as root to enable it" >&2
        exit 1
    fi
    cat >"$sources_file" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "windows-deps: these packages are missing; run as root to install them: ${missing[*]}" >&2
        exit 1
    fi
    echo "windows-deps: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

source_version() {
    apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}
curl_version=$(source_version curl)
libzip_version=$(source_version libzip)
nghttp2_version=$(source_version nghttp2)
sodium_version=$(source_version libsodium)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
mingw_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
stamp="curl $curl_version; nghttp2 $nghttp2_version; libzip $libzip_version; libsodium $sodium_version; googletest $gtest_version; mingw $mingw_version; $(sha256sum "$0" cmake/mingw-w64.cmake | sha256sum | cut -c1-16)"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp" ]; then
    echo "windows-deps: $prefix is up to date ($stamp)"
    exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt fetches as its own user
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
toolchain="$source_dir/cmake/mingw-w64.cmake"
zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)

# Runs a step with its output in a log, shown only when the step fails.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "windows-deps: failed: $*" >&2
        exit 1
    fi
}

cd "$work"
echo "windows-deps: fetching the sources of curl $curl_version, nghttp2 $nghttp2_version, libzip $libzip_version and libsodium $sodium_version"
apt-get source -q --download-only "curl=$curl_version" "nghttp2=$nghttp2_version" \
    "libzip=$libzip_version" "libsodium=$sodium_version" >/dev/null
# apt has checked the files against the signed index; dpkg-source has no keyring to check them again.
dpkg-source -x curl_*.dsc curl >unpack.log 2>&1
dpkg-source -x nghttp2_*.dsc nghttp2 >>unpack.log 2>&1
dpkg-source -x libzip_*.dsc libzip >>unpack.log 2>&1
dpkg-source -x libsodium_*.dsc libsodium >>unpack.log 2>&1

# With both clock_gettime (from winpthreads) and GetTickCount64 found, nghttp2 1.52 calls a
# function it leaves out: it is told there is no clock_gettime and uses the Windows clock.
echo "windows-deps: building nghttp2"
logged nghttp2-configure.log cmake -S nghttp2 -B nghttp2-build "${common[@]}" -DENABLE_LIB_ONLY=ON \
    -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DWITH_LIBXML2=OFF \
    -DWITH_JEMALLOC=OFF -DHAVE_CLOCK_GETTIME=0
logged nghttp2-build.log cmake --build nghttp2-build
logged install.log cmake --install nghttp2-build

# nghttp2's header declares its functions as imported from a DLL unless NGHTTP2_STATICLIB is set.
# curl 7.88 asks Schannel for ALPN, which HTTP/2 needs, only when built by Microsoft's compiler
# (HAS_ALPN); mingw-w64 from version 9 declares all that it uses, so it is set here.
echo "windows-deps: building libcurl"
logged curl-configure.log cmake -S curl -B curl-build "${common[@]}" "${zlib[@]}" \
    -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB -DHAS_ALPN=1" \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" \
    -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
logged curl-build.log cmake --build curl-build
logged install.log cmake --install curl-build

echo "windows-deps: building libzip"
logged libzip-configure.log cmake -S libzip -B libzip-build "${common[@]}" "${zlib[@]}" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON
logged libzip-build.log cmake --build libzip-build
logged install.log cmake --install libzip-build

# libsodium's source package has no configure script: autogen.sh makes it.
echo "windows-deps: building libsodium"
(
    cd libsodium
    logged ../sodium-autogen.log ./autogen.sh -s
    logged ../sodium-configure.log ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --disable-shared --enable-static
    logged ../sodium-build.log make -j"$(nproc)"
    logged ../install.log make install
)

echo "windows-deps: building GoogleTest"
logged gtest-configure.log cmake -S /usr/src/googletest -B gtest-build "${common[@]}" -Dgtest_disable_pthreads=OFF
logged gtest-build.log cmake --build gtest-build
logged install.log cmake --install gtest-build

echo "$stamp" >"$prefix/stamp"
echo "windows-deps: built into $prefix"
