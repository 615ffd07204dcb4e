#!/usr/bin/env bash
# pack-archive.sh <wine-session.sh> <wine prefix> <QnArchiveTool.exe> <folder> <archive> <time>
# Packs the generated GameData folder with the project's archive tool under
# Wine. The session script starts the Wine server with its stdio on /dev/null:
# Wine's helper processes inherit the server's stdio, and the build tool
# reading this command's output would otherwise wait for them forever.
set -euo pipefail
session=$1 prefix=$2 tool=$3 folder=$4 archive=$5 time=$6
rm -f "$archive"
mkdir -p "$(dirname "$archive")"
bash "$session" "$prefix" /usr/lib/wine/wine64 "$tool" archive "Z:$folder" "Z:$archive" --compress "--time=$time" </dev/null
test -s "$archive"
