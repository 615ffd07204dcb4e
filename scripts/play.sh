#!/usr/bin/env bash
# The game command: installs what is missing, builds, and runs the game under
# Wine. These machines cannot run the shipped 32-bit executable, so its 64-bit
# twin runs. Without a display the game runs on a virtual one for
# QUARN_HEADLESS_SECONDS seconds (default 10) and is then closed; a picture of
# its window taken just before, build/x86_64-w64-mingw32/game-screenshot.png,
# shows what it ran.
set -euo pipefail
. "$(dirname "$0")/common.sh"

quarn_setup x86_64-w64-mingw32
quarn_build x86_64-w64-mingw32

cd "$QUARN_BUILD_ROOT/x86_64-w64-mingw32/game"
if [ -z "${DISPLAY:-}" ]; then
    quarn_wine_session "$QUARN_BUILD_ROOT/x86_64-w64-mingw32/wine-prefix" \
        bash "$QUARN_ROOT/scripts/headless-game.sh" "${QUARN_HEADLESS_SECONDS:-10}" \
        "$QUARN_BUILD_ROOT/x86_64-w64-mingw32/game-screenshot.png" || true
else
    quarn_wine_session "$QUARN_BUILD_ROOT/x86_64-w64-mingw32/wine-prefix" "$WINE" Game.exe
fi
