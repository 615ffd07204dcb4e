#!/usr/bin/env bash
# wine-session.sh <prefix> <command...>
# Creates the Wine prefix when missing, starts a persistent server for it with
# all its output on /dev/null (Wine's helper processes inherit the server's
# stdio, and a test runner reading those pipes would wait for them forever),
# runs the command, and stops the server again.
set -uo pipefail
prefix=$1; shift
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX=$prefix WINEDEBUG=-all

mkdir -p "$prefix"
# Sound needs a default ALSA device; a null sink keeps audio APIs working headless.
if [ -z "${ALSA_CONFIG_PATH:-}" ]; then
    export ALSA_CONFIG_PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/alsa-null.conf"
fi
"$WINESERVER" -k </dev/null >/dev/null 2>&1
"$WINESERVER" -w </dev/null >/dev/null 2>&1
"$WINESERVER" -p </dev/null >/dev/null 2>&1
if [ ! -f "$prefix/.quarn-ready" ]; then
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1
    # Without a window manager Wine waits 2 s on every window hide unless
    # its windows are unmanaged; Wine then draws their captions itself. The
    # prefix counts as ready only once the value is there.
    for attempt in 1 2 3; do
        "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
        if "$WINE" reg query 'HKCU\Software\Wine\X11 Driver' /v Managed </dev/null 2>/dev/null | grep -q Managed; then
            touch "$prefix/.quarn-ready"
            break
        fi
    done
else
    "$WINE" wineboot </dev/null >/dev/null 2>&1
fi
# Captions, message boxes and dialogs are drawn in faces the prefix does not
# have; wine-fonts.reg maps them to Debian's Japanese font, so Japanese text
# there shows its glyphs. Applied again whenever that file changes.
fonts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-fonts.reg"
if ! cmp -s "$fonts" "$prefix/.quarn-fonts.reg"; then
    "$WINE" regedit /S "Z:${fonts//\//\\}" </dev/null >/dev/null 2>&1 && cp "$fonts" "$prefix/.quarn-fonts.reg"
fi

# Wine ends its desktop process a second after the last program on the
# desktop; the next program to need one starts a new desktop process that
# holds that program's error output, and a test runner then waits on that
# pipe long after the test ended. DesktopHold (built with the tests) keeps
# the desktop wineboot started, whose output is /dev/null, for the session.
holder=${QUARN_DESKTOP_HOLDER:-$(dirname "$prefix")/tests/DesktopHold.exe}
if [ -f "$holder" ]; then
    marker="$prefix/.quarn-desktop-held"
    rm -f "$marker"
    "$WINE" "$holder" "Z:${marker//\//\\}" </dev/null >/dev/null 2>&1 &
    # The bound only keeps a holder that cannot start from stopping the session.
    for _ in $(seq 600); do
        [ -f "$marker" ] && break
        sleep 0.1
    done
    [ -f "$marker" ] || echo "wine-session: the desktop holder did not start" >&2
    rm -f "$marker"
fi

"$@"
rc=$?
"$WINESERVER" -k </dev/null >/dev/null 2>&1
"$WINESERVER" -w </dev/null >/dev/null 2>&1
exit $rc
