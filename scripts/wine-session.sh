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

"$@"
rc=$?
"$WINESERVER" -k </dev/null >/dev/null 2>&1
"$WINESERVER" -w </dev/null >/dev/null 2>&1
exit $rc
