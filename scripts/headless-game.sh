#!/usr/bin/env bash
# headless-game.sh <seconds> <screenshot folder> <log>: runs Game.exe (in the
# current folder) with the libraries it loads listed in <log>. With seconds
# above 0 it runs on the virtual display for that time, a picture of its
# window saved every 10 seconds (010s.png, 020s.png, ...; the last one a
# second before it is closed), so that whoever ran the game on a machine
# without a screen can see what it showed; with 0 it runs until it ends.
set -uo pipefail
seconds=$1
shots=$2
log=$3
WINE=/usr/lib/wine/wine64

if [ "$seconds" -le 0 ]; then
    WINEDEBUG=-all,+loaddll "$WINE" Game.exe 2>"$log"
    exit 0
fi

rm -rf "$shots"
mkdir -p "$shots"
WINEDEBUG=-all,+loaddll timeout --preserve-status "$seconds" "$WINE" Game.exe 2>"$log" &
game=$!

# A picture of the game's window (the whole screen when it cannot be found).
shoot() {
    # The game's windows as xwininfo lists them: "WxH+x+y  +absX+absY"; the
    # largest is the main window (a renderer may add small helper windows).
    local geometry
    geometry=$(xwininfo -root -tree 2>/dev/null | grep '("game.exe" "game.exe")' | grep -v 'Default IME' |
        awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, g, /[+-]/); split(g[1], s, "x");
                   if (s[1] * s[2] > best) { best = s[1] * s[2]; found = g[1] $(i + 1) } break } }
             END { if (found != "") print found }')
    if [ -n "$geometry" ]; then
        import -window root -crop "$geometry" +repage "$1"
    else
        import -window root "$1"
    fi
}

start=$(date +%s)
for ((at = 10; at < seconds; at += 10)); do
    sleep $((start + at - $(date +%s) > 0 ? start + at - $(date +%s) : 0))
    kill -0 "$game" 2>/dev/null || break
    shoot "$shots/$(printf '%03d' "$at")s.png"
done
last=$((seconds > 1 ? seconds - 1 : 1))
if kill -0 "$game" 2>/dev/null; then
    sleep $((start + last - $(date +%s) > 0 ? start + last - $(date +%s) : 0))
    kill -0 "$game" 2>/dev/null && shoot "$shots/$(printf '%03d' "$last")s.png"
fi
wait "$game" || true
