#!/usr/bin/env bash
# assemble.sh <wine-session.sh> <wine prefix> <QnShaderTool.exe> <listing> <output.cpp>
# Runs the shader assembling tool under Wine, in a session of its own (see
# tools/gamedata/pack-archive.sh for why the session script starts the
# server). The output is replaced only when it changed, so that the engine
# is not rebuilt for a listing that assembles to the same blobs.
set -euo pipefail
session=$1 prefix=$2 tool=$3 listing=$4 output=$5
mkdir -p "$(dirname "$output")"
bash "$session" "$prefix" /usr/lib/wine/wine64 "$tool" "Z:$listing" "Z:$output.new" </dev/null
test -s "$output.new"
if cmp -s "$output.new" "$output"; then rm -f "$output.new"; else mv -f "$output.new" "$output"; fi
