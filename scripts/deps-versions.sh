# Pinned third-party versions (Debian 12 source packages) and the cache they
# are built into. Sourced by the build scripts; changing a version changes the
# cache key, so stale builds are never reused.
QUARN_DEPS_SOURCES=(
    "zlib=1:1.2.13.dfsg-1"
    "libpng1.6=1.6.39-2+deb12u5"
    "libjpeg-turbo=1:2.1.5-2"
    "tiff=4.5.0-6+deb12u4"
    "libogg=1.3.5-3"
    "libvorbis=1.3.7-1"
    "libtheora=1.1.1+dfsg.1-16.1+deb12u1"
    "opus=1.3.1-3"
    "opusfile=0.12-4"
)
# Bump the last field when the build recipe itself changes.
QUARN_DEPS_KEY=$(printf '%s\n' "${QUARN_DEPS_SOURCES[@]}" "googletest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null)" "recipe=1" | sha256sum | cut -c1-12)
QUARN_DEPS_CACHE=${QUARN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarn-deps}
# The benchmark's reference library, built into the same prefixes under a
# stamp of its own so that it does not change the key above.
QUARN_BENCH_DEPS_SOURCES=(
    "pixman=0.42.2-1"
)
