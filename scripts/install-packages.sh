#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, and enables
# source packages so the dependency script can fetch the pinned sources.
# Safe to run again: it only acts on what is missing.
set -euo pipefail

packages=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
    cmake ninja-build pkg-config dpkg-dev make autoconf automake libtool
    wine64 xvfb xauth libz-mingw-w64-dev googletest x11-apps imagemagick
    python3 file ca-certificates
    # Compiled objects are reused across build trees and clones (see the
    # top-level CMakeLists.txt).
    ccache
    python3-pil python3-fonttools xfonts-mplus lame
    # The Theora benchmark's source clip is drawn with numpy.
    python3-numpy
    # The engine's built-in bitmap font is drawn from xfonts-base's 8x16 at build time.
    xfonts-base
    # Sound test fixtures and benchmark inputs, made at build time.
    sox vorbis-tools opus-tools
    # Media Foundation under Wine decodes through GStreamer's plugins (only a
    # Recommends of wine).
    gstreamer1.0-plugins-good
    # The movie-file tests' clips are encoded by ffmpeg at build time; Wine's
    # GStreamer needs the libav plugins to decode H.264 and MPEG-4 in them.
    ffmpeg gstreamer1.0-libav
    # Theora clips for the movie tests, encoded and decoded for reference.
    libtheora-bin
    # Fonts the font tests create through GDI (Wine sees fontconfig's fonts) and
    # register from a file.
    fonts-dejavu-core fonts-ipafont-gothic fonts-wine
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_src=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    need_src=1
fi

if [ "$need_src" = 1 ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    elif [ -f /etc/apt/sources.list ]; then
        $SUDO sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/quarn-src.list >/dev/null
    fi
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_src" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
