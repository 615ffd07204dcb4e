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
cd "$QUARN_BUILD_ROOT/x86_64-w64-mingw32"
quarn_wine_session "$QUARN_BUILD_ROOT/x86_64-w64-mingw32/wine-prefix" \
    ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
