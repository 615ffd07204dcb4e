#!/usr/bin/env bash
# wine-session.sh <prefix> <command...>
# Creates the Wine prefix when missing, starts a persistent server for it with
# all its output on /dev/null (Wine's helper processes inherit the server's
# stdio, and a test runner reading those pipes would wait for them forever),
# runs the command, and stops the server again.
#
# With QUARN_DISPLAYS=N (N > 1) the session also offers N - 1 more displays:
# each its own Xvfb, its own prefix "<prefix>-display<i>" and its own server,
# so programs that open windows can run side by side without sharing a
# screen, a desktop or a keyboard focus. They are described for CTest in
# "<prefix>-displays.json" (resource "display", ids 0 … N-1; id 0 is this
# session's own display and prefix); scripts/wine-display.sh starts a test
# program on the display CTest gave it.
set -uo pipefail
prefix=$1; shift
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEDEBUG=-all

# Sound needs a default ALSA device; a null sink keeps audio APIs working headless.
if [ -z "${ALSA_CONFIG_PATH:-}" ]; then
    export ALSA_CONFIG_PATH="$here/alsa-null.conf"
fi

# prepare_prefix <prefix>: creates or updates the prefix and leaves its
# persistent server running.
prepare_prefix() {
    local WINEPREFIX=$1
    export WINEPREFIX
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -k </dev/null >/dev/null 2>&1
    "$WINESERVER" -w </dev/null >/dev/null 2>&1
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/.quarn-ready" ]; then
        "$WINE" wineboot --init </dev/null >/dev/null 2>&1
        # Without a window manager Wine waits 2 s on every window hide unless
        # its windows are unmanaged; Wine then draws their captions itself. The
        # prefix counts as ready only once the value is there.
        for attempt in 1 2 3; do
            "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
            if "$WINE" reg query 'HKCU\Software\Wine\X11 Driver' /v Managed </dev/null 2>/dev/null | grep -q Managed; then
                touch "$WINEPREFIX/.quarn-ready"
                break
            fi
        done
    else
        "$WINE" wineboot </dev/null >/dev/null 2>&1
    fi
    # Captions, message boxes and dialogs are drawn in faces the prefix does not
    # have; wine-fonts.reg maps them to Debian's Japanese font, so Japanese text
    # there shows its glyphs, and names fonts-wine's symbol face that draws the
    # caption buttons (without it they show as the letters "0 1 r"). Applied
    # again whenever that file changes.
    local fonts="$here/wine-fonts.reg"
    if ! cmp -s "$fonts" "$WINEPREFIX/.quarn-fonts.reg"; then
        "$WINE" regedit /S "Z:${fonts//\//\\}" </dev/null >/dev/null 2>&1 && cp "$fonts" "$WINEPREFIX/.quarn-fonts.reg"
    fi
}

# Wine ends its desktop process a second after the last program on the
# desktop; the next program to need one starts a new desktop process that
# holds that program's error output, and a test runner then waits on that
# pipe long after the test ended. DesktopHold (built with the tests) keeps
# the desktop wineboot started, whose output is /dev/null, for the session.
holder=${QUARN_DESKTOP_HOLDER:-$(dirname "$prefix")/tests/DesktopHold.exe}
hold_desktop() {
    local WINEPREFIX=$1
    export WINEPREFIX
    [ -f "$holder" ] || return 0
    local marker="$WINEPREFIX/.quarn-desktop-held"
    rm -f "$marker"
    "$WINE" "$holder" "Z:${marker//\//\\}" </dev/null >/dev/null 2>&1 &
    # The bound only keeps a holder that cannot start from stopping the session.
    for _ in $(seq 600); do
        [ -f "$marker" ] && break
        sleep 0.1
    done
    [ -f "$marker" ] || echo "wine-session: the desktop holder did not start" >&2
    rm -f "$marker"
}

displays=${QUARN_DISPLAYS:-1}
case $displays in ''|*[!0-9]*|0) displays=1 ;; esac
servers=()
# start_display <slot> <depth>: an Xvfb for the slot's prefix; Xvfb chooses a
# free display number itself and writes it once it takes connections.
start_display() {
    mkdir -p "$1"
    rm -f "$1/.quarn-display"
    Xvfb -displayfd 3 -screen 0 "1280x1024x$2" -nolisten tcp 3>"$1/.quarn-display" </dev/null >/dev/null 2>&1 &
    servers+=($!)
}
# display_ready <slot>: waits for the slot's display and writes its name;
# false when it did not start.
display_ready() {
    for _ in $(seq 600); do
        grep -qs '^[0-9]' "$1/.quarn-display" && break
        sleep 0.1
    done
    grep -qs '^[0-9]' "$1/.quarn-display" || return 1
    echo ":$(head -n 1 "$1/.quarn-display")" >"$1/.quarn-display"
}
for ((i = 1; i < displays; i++)); do
    start_display "$prefix-display$i" 24
done
depth16="$prefix-depth16"
start_display "$depth16" 16
for ((i = 1; i < displays; i++)); do
    if ! display_ready "$prefix-display$i"; then
        echo "wine-session: display $i did not start; running on $i displays" >&2
        displays=$i
        break
    fi
done
have16=1
if ! display_ready "$depth16"; then
    echo "wine-session: the 16-bit display did not start" >&2
    have16=0
fi

# The prefixes are made ready side by side: a new one takes a while.
prepare_prefix "$prefix" &
preparing=($!)
slots=()
for ((i = 1; i < displays; i++)); do
    slots+=("$prefix-display$i")
done
[ "$have16" = 1 ] && slots+=("$depth16")
for slot in "${slots[@]}"; do
    (DISPLAY=$(cat "$slot/.quarn-display"); export DISPLAY; prepare_prefix "$slot") &
    preparing+=($!)
done
wait "${preparing[@]}"
hold_desktop "$prefix"
for slot in "${slots[@]}"; do
    (DISPLAY=$(cat "$slot/.quarn-display"); export DISPLAY; hold_desktop "$slot")
done

{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"display": ['
    for ((i = 0; i < displays; i++)); do
        [ "$i" -gt 0 ] && printf ', '
        printf '{"id": "%d", "slots": 1}' "$i"
    done
    printf ']'
    [ "$have16" = 1 ] && printf ', "display16": [{"id": "0", "slots": 1}]'
    printf '}]}\n'
} >"$prefix-displays.json"

export WINEPREFIX=$prefix
"$@"
rc=$?
for slot in "$prefix" "${slots[@]}"; do
    WINEPREFIX=$slot "$WINESERVER" -k </dev/null >/dev/null 2>&1
    WINEPREFIX=$slot "$WINESERVER" -w </dev/null >/dev/null 2>&1
done
[ "${#servers[@]}" -gt 0 ] && kill "${servers[@]}" 2>/dev/null
exit $rc
