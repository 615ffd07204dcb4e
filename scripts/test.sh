#!/usr/bin/env bash
# The test command: installs what is missing, builds both triplets with
# warnings as errors, checks the shipped executable's form, and runs every
# test program under Wine.
set -euo pipefail
. "$(dirname "$0")/common.sh"

quarn_setup i686-w64-mingw32 x86_64-w64-mingw32
# x86_64 first: its archive tool packs the game data that both trees ship.
quarn_build x86_64-w64-mingw32
quarn_build i686-w64-mingw32

game32="$QUARN_BUILD_ROOT/i686-w64-mingw32/game/Game.exe"
game64="$QUARN_BUILD_ROOT/x86_64-w64-mingw32/game/Game.exe"
file -b "$game32" | grep -q '^PE32 executable (GUI) Intel 80386' || { echo "unexpected form: $(file -b "$game32")"; exit 1; }
file -b "$game64" | grep -q '^PE32+ executable (GUI) x86-64' || { echo "unexpected form: $(file -b "$game64")"; exit 1; }

quarn_log "running tests"
# Each test runs once: no test depends on how fast a busy machine runs it,
# so a failure is a fault.
# Programs that open windows need a display each: the session offers one for
# every two processors (at most four), each with its own Wine prefix.
cd "$QUARN_BUILD_ROOT/x86_64-w64-mingw32"
prefix="$QUARN_BUILD_ROOT/x86_64-w64-mingw32/wine-prefix"
displays=$(( $(nproc) / 2 ))
[ "$displays" -ge 1 ] || displays=1
[ "$displays" -le 4 ] || displays=4
export QUARN_DISPLAYS=$displays
quarn_wine_session "$prefix" \
    ctest --output-on-failure --no-tests=error -j "$(nproc)" --resource-spec-file "$prefix-displays.json" "$@"
