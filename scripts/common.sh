# Shared steps of the project's commands: install what is missing, build the
# third-party libraries, configure and build one triplet, and run a command
# inside a Wine session (a virtual display when none is set, one prefix per
# build tree with a persistent server for the session).
# shellcheck shell=bash

QUARN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUARN_BUILD_ROOT=${QUARN_BUILD_ROOT:-$QUARN_ROOT/build}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

quarn_log() { printf '== %s\n' "$*" >&2; }

quarn_setup() {
    quarn_log "checking packages"
    bash "$QUARN_ROOT/scripts/install-packages.sh"
    quarn_log "checking third-party libraries"
    local line
    while IFS= read -r line; do
        case $line in
        i686-w64-mingw32=*) QUARN_DEPS_i686=${line#*=} ;;
        x86_64-w64-mingw32=*) QUARN_DEPS_x86_64=${line#*=} ;;
        esac
    done < <(bash "$QUARN_ROOT/scripts/build-deps.sh" "$@")
}

quarn_configure() {
    local triplet=$1 prefix
    case $triplet in
    i686-w64-mingw32) prefix=$QUARN_DEPS_i686 ;;
    x86_64-w64-mingw32) prefix=$QUARN_DEPS_x86_64 ;;
    esac
    local dir="$QUARN_BUILD_ROOT/$triplet"
    if [ ! -f "$dir/build.ninja" ] || ! grep -qs "QUARN_DEPS_PREFIX:.*=$prefix\$" "$dir/CMakeCache.txt"; then
        cmake -S "$QUARN_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$QUARN_ROOT/cmake/toolchain-$triplet.cmake" \
            -DQUARN_DEPS_PREFIX="$prefix" >/dev/null
    fi
}

# quarn_build <triplet>: configure (first time) and build build/<triplet>.
quarn_build() {
    local triplet=$1
    quarn_log "building $triplet"
    quarn_configure "$triplet"
    cmake --build "$QUARN_BUILD_ROOT/$triplet"
}

# quarn_build_quietly <triplet> <target...>: builds only those targets (and
# what they need), showing progress every tenth of the steps instead of
# every command; the full output goes to build/<triplet>/build.log and its
# end is shown when the build fails.
quarn_build_quietly() {
    local triplet=$1; shift
    local dir="$QUARN_BUILD_ROOT/$triplet" log="$QUARN_BUILD_ROOT/$triplet/build.log"
    quarn_log "building $* ($triplet)"
    quarn_configure "$triplet"
    local targets=() target
    for target in "$@"; do targets+=(--target "$target"); done
    local status
    { NINJA_STATUS='[%f/%t] ' cmake --build "$dir" "${targets[@]}" 2>&1 && echo 0 >"$log.status" ||
        echo $? >"$log.status"; } |
        tee "$log" |
        awk 'BEGIN { shown = -1 }
             /^\[[0-9]+\/[0-9]+\] / {
                 split(substr($1, 2, length($1) - 2), n, "/")
                 tenth = int(n[1] * 10 / n[2])
                 if (n[1] > 0 && tenth > shown) { shown = tenth; printf "== built %d of %d steps\n", n[1], n[2]; fflush() }
             }' >&2
    status=$(cat "$log.status")
    rm -f "$log.status"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        quarn_log "the build failed; the whole output is in $log"
        return 1
    fi
}

# quarn_wine_session <prefix dir> <command...>: runs the command with a Wine
# server kept alive for its duration, under Xvfb when there is no display.
quarn_wine_session() {
    local prefix=$1; shift
    export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C LC_ALL=C
    if [ -z "${DISPLAY:-}" ] && [ -z "${QUARN_IN_XVFB:-}" ]; then
        QUARN_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$QUARN_ROOT/scripts/wine-session.sh" "$prefix" "$@"
    fi
    bash "$QUARN_ROOT/scripts/wine-session.sh" "$prefix" "$@"
}
