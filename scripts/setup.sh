#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Run as root; packages
# that are already installed are skipped, and nothing is fetched when all are there.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config clang-format
    # libraries
    libcurl4-openssl-dev libssl-dev libzip-dev nlohmann-json3-dev libsodium-dev
    # the table of decimal digits, made at build time; ICU to check it against, in a test
    unicode-data libicu-dev
    # tests: GoogleTest, and the local HTTPS server with its test CA; nginx serves HTTP/2
    libgtest-dev python3 openssl ca-certificates nginx-light
    # the window: GTK 3 and WebKitGTK 4.1, GIO for opening links, the icon made from the logo
    libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin icoutils
    # window tests: a display, a session bus with AT-SPI, and tools that act as a person would
    xvfb xauth dbus dbus-bin at-spi2-core python3-pyatspi python3-xlib xdotool imagemagick
    fonts-noto-color-emoji
    # page tests: Debian's Chromium, driven by playwright-core from npm; the Chinese, Japanese
    # and Korean glyphs of the page in those languages
    chromium fonts-noto-cjk
    # fuzzing and ThreadSanitizer: clang and its sanitizer runtimes, libFuzzer among them
    clang-14 libclang-rt-14-dev
    # the Debian package: its dependencies computed, and Debian's checks of it
    dpkg-dev file lintian appstream desktop-file-utils man-db
    # the Windows release: its setup program is made with NSIS
    nsis
    # benchmarks: timing, peak memory, and the baseline's standard tools
    hyperfine time curl libarchive-tools
    # the window tests of a German user under Wine, which takes its language from the locale
    locales
)
# Node.js comes with this kind of machine; Debian's serves where it does not.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
# A German locale for the window tests of a German user (Wine takes the user's language from it).
german_locale() {
    if locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: the de_DE.UTF-8 locale is missing; run as root to make it" >&2
        return 1
    fi
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
}
if [ ${#missing[@]} -eq 0 ]; then
    german_locale
    exit
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing; run as root to install them: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# nginx is started by the tests and benchmarks that need it, never as a service: no package's
# service is started while these are installed.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' >$policy && chmod +x $policy && made_policy=1
fi
trap 'if [ $made_policy = 1 ]; then rm -f $policy; fi' EXIT
apt-get install -y -q --no-install-recommends "${missing[@]}"
german_locale
