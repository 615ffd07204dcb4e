#!/usr/bin/python3
"""Expands the built-in shader families into the text of every file name
and pack position that has a shader, and writes them as one listing for
the shader tool (QnShaderTool), which assembles or compiles them, packs
them and writes the engine's shader blobs: the Direct3D 9 families
(families.py) as shader assembly, or with --d3d11 the Direct3D 11 ones
(families_d3d11.py) as HLSL.

Usage: shadergen.py [--d3d11] <listing>

The listing, line by line:
    @blob <symbol> archive            a blob of named files follows
    @blob <symbol> pack <entries>     a positional pack follows
    @shader <name or index> <profile> a shader; its assembly lines follow
Blobs come in the engine's order, shaders in archive-name or pack-index
order; the same families give the same listing byte for byte.
"""
import multiprocessing
import os
import sys

# The build reads the descriptions from the source tree and writes nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import d3d9asm  # noqa: E402
import families  # noqa: E402
import families_d3d11  # noqa: E402
import hlsl  # noqa: E402
from families import file_name  # noqa: E402

# Per back end: its blobs and the writer of its shader text.
BACK_ENDS = {"d3d9": (families.BLOBS, d3d9asm.write), "d3d11": (families_d3d11.BLOBS, hlsl.write)}


def _write_one(task):
    """The text of one shader: (back end, blob number, family number,
    selection) -> (profile, text), or None where the family has none. Run
    in worker processes, which import the descriptions themselves."""
    back_end, b, f, selection = task
    blobs, write = BACK_ENDS[back_end]
    shader = blobs[b].families[f].build(selection)
    return None if shader is None else write(shader)


def expand(back_end, b, pool):
    """(key, profile, text) of every shader of blob b, in storage order."""
    blob = BACK_ENDS[back_end][0][b]
    taken = set()
    keys, tasks = [], []
    for f, family in enumerate(blob.families):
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
            keys.append(key)
            tasks.append((back_end, b, f, selection))
    if blob.is_pack and len(taken) != blob.entries and blob.families:
        raise SystemExit(f"{blob.symbol}: the families place {len(taken)} of {blob.entries} entries")
    written = pool.map(_write_one, tasks, chunksize=32) if pool is not None and len(tasks) > 64 else map(
        _write_one, tasks)
    shaders = {key: result for key, result in zip(keys, written) if result is not None}
    return [(key, *shaders[key]) for key in sorted(shaders)]


def listing(back_end="d3d9", pool=None):
    lines = []
    for b, blob in enumerate(BACK_ENDS[back_end][0]):
        lines.append(f"@blob {blob.symbol} " + (f"pack {blob.entries}" if blob.is_pack else "archive"))
        for key, profile, text in expand(back_end, b, pool):
            lines.append(f"@shader {key} {profile}")
            lines.append(text.rstrip("\n"))
    return "\n".join(lines) + "\n"


def main():
    arguments = sys.argv[1:]
    back_end = "d3d9"
    if arguments[:1] == ["--d3d11"]:
        back_end, arguments = "d3d11", arguments[1:]
    if len(arguments) != 1:
        raise SystemExit("usage: shadergen.py [--d3d11] <listing>")
    # The thousands of standard 3D shaders are written on every core; the
    # order of the listing does not depend on it.
    with multiprocessing.Pool(min(os.cpu_count() or 1, 8)) as pool:
        text = listing(back_end, pool)
    # Written only when it changed, so that an unchanged listing is not
    # assembled again.
    try:
        with open(arguments[0], encoding="ascii") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(arguments[0], "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
