#!/usr/bin/python3
"""Expands the built-in shader families (families.py) into Direct3D 9
assembly for every file name and pack position that has a shader, and
writes them as one listing for the assembling tool (QnShaderTool), which
assembles, packs and writes the engine's shader blobs.

Usage: shadergen.py <listing>

The listing, line by line:
    @blob <symbol> archive            a blob of named files follows
    @blob <symbol> pack <entries>     a positional pack follows
    @shader <name or index> <profile> a shader; its assembly lines follow
Blobs come in the engine's order, shaders in archive-name or pack-index
order; the same families give the same listing byte for byte.
"""
import os
import sys

# The build reads the descriptions from the source tree and writes nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import d3d9asm  # noqa: E402
from families import BLOBS, file_name  # noqa: E402


def expand(blob):
    """(key, profile, text) of every shader of the blob, in storage order."""
    shaders = {}
    taken = set()
    for family in blob.families:
        if blob.is_pack:
            span = range(family.first, family.first + family.size())
            if span.stop > blob.entries or taken & set(span):
                raise SystemExit(f"{blob.symbol}: entries {span.start}-{span.stop - 1} overlap or overrun the pack")
            taken |= set(span)
        for selection in family.selections():
            key = family.index(selection) if blob.is_pack else file_name(family, selection)
            if not blob.is_pack and key in taken:
                raise SystemExit(f"{blob.symbol}: {key} is named twice")
            taken.add(key)
            shader = family.build(selection)
            if shader is not None:
                shaders[key] = d3d9asm.write(shader)
    if blob.is_pack and len(taken) != blob.entries and blob.families:
        raise SystemExit(f"{blob.symbol}: the families place {len(taken)} of {blob.entries} entries")
    return [(key, *shaders[key]) for key in sorted(shaders)]


def listing():
    lines = []
    for blob in BLOBS:
        lines.append(f"@blob {blob.symbol} " + (f"pack {blob.entries}" if blob.is_pack else "archive"))
        for key, profile, text in expand(blob):
            lines.append(f"@shader {key} {profile}")
            lines.append(text.rstrip("\n"))
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: shadergen.py <listing>")
    text = listing()
    # Written only when it changed, so that an unchanged listing is not
    # assembled again.
    try:
        with open(sys.argv[1], encoding="ascii") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
