#!/usr/bin/python3
"""Writes the engine's code-page sources: for each table encoding, the
forward mapping (code-page code -> UTF-16 unit) as runs of consecutive
defined codes. The build runs this with Debian's Python, whose codecs carry
the vendor mapping files; the additions below bring them to what the
system converter (MultiByteToWideChar with MB_ERR_INVALID_CHARS) returns:
the user-defined areas mapped into the Private Use Area, and single bytes
the system passes through that the plain mapping files leave undefined.

Usage: QnCodePageGen.py <folder>
writes <folder>/<page>.bin for each table encoding: the runs as little-endian
16-bit values. scripts/pack-code-pages.sh packs them into the engine's sources.
"""
import os
import struct
import sys

SHIFTJIS_LEAD = lambda b: 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC
HIGH_BIT_LEAD = lambda b: b >= 0x80
NO_LEAD = lambda b: False

TRAILS_GBK = [t for t in range(0x40, 0xFF) if t != 0x7F]
TRAILS_BIG5 = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
TRAILS_HIGH = list(range(0xA1, 0xFF))


def codes_between(first, last, trails):
    """The rectangle of double-byte codes with leads and trails between those of
    first and last, in code order, trail bytes limited to trails."""
    for lead in range(first >> 8, (last >> 8) + 1):
        for trail in trails:
            if (first & 0xFF) <= trail <= (last & 0xFF):
                yield lead * 256 + trail


def user_defined(areas, trails):
    """Areas that follow each other in the Private Use Area: (first, last, first PUA unit)."""
    table = {}
    for first, last, pua in areas:
        for code in codes_between(first, last, trails):
            table[code] = pua
            pua += 1
    return table


def gbk_fill(table, base):
    """CP936 also gives the codes its standard leaves empty in the symbol rows
    A1-A9, D7 and FE a Private Use unit each, in code order from base."""
    for first, last, trails in ((0xA1A1, 0xA7FE, TRAILS_HIGH), (0xA840, 0xA9FE, TRAILS_GBK), (0xD7A1, 0xD7FE, TRAILS_HIGH),
                                (0xFE40, 0xFEA0, TRAILS_GBK)):
        for code in codes_between(first, last, trails):
            if table[code] == 0:
                table[code] = base
                base += 1


# (id, Python codec, lead-byte test, single bytes {byte: unit}, user-defined areas)
# The single-byte table 32764 is Windows code page 1251 (Cyrillic): the
# narrow encoding for programs whose texts are written in it.
PAGES = [
    (932, 'cp932', SHIFTJIS_LEAD, {0xA0: 0, 0xFD: 0, 0xFE: 0, 0xFF: 0}, {}),
    (936, 'gbk', HIGH_BIT_LEAD, {0x80: 0x20AC},
     user_defined([(0xAAA1, 0xAFFE, 0xE000), (0xF8A1, 0xFEFE, 0xE234), (0xA140, 0xA7A0, 0xE4C6)], TRAILS_GBK)),
    (949, 'cp949', HIGH_BIT_LEAD, {0x80: 0x80},
     user_defined([(0xC9A1, 0xC9FE, 0xE000), (0xFEA1, 0xFEFE, 0xE05E)], TRAILS_HIGH)),
    (950, 'cp950', HIGH_BIT_LEAD, {0x80: 0x80},
     user_defined([(0xFA40, 0xFEFE, 0xE000), (0x8E40, 0xA0FE, 0xE311), (0x8140, 0x8DFE, 0xEEB8),
                   (0xC6A1, 0xC6FE, 0xF6B1), (0xC740, 0xC8FE, 0xF70F)], TRAILS_BIG5)),
    (1252, 'cp1252', NO_LEAD, {b: b for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)}, {}),
    (32764, 'cp1251', NO_LEAD, {0x98: 0x98}, {}),
]


def forward_table(codec, is_lead, single, areas):
    table = [0] * 65536
    for code in range(1, 65536):
        if code < 256:
            raw = bytes([code])
        elif is_lead(code >> 8):
            raw = bytes([code >> 8, code & 0xFF])
        else:
            continue
        try:
            text = raw.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(text) == 1 and ord(text) < 0x10000:
            table[code] = ord(text)
    for code, unit in single.items():
        table[code] = unit
    for code, unit in areas.items():
        table[code] = unit
    return table


def runs_of(table):
    """Flat list: first code, count, then count units; ends with a zero count."""
    out = []
    code = 1
    while code < 65536:
        if table[code] == 0:
            code += 1
            continue
        end = code
        while end < 65536 and table[end] != 0:
            end += 1
        out += [code, end - code] + table[code:end]
        code = end
    return out + [0, 0]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for page, codec, is_lead, single, areas in PAGES:
        table = forward_table(codec, is_lead, single, areas)
        if page == 936:
            gbk_fill(table, 0xE766)
        runs = runs_of(table)
        with open(os.path.join(folder, '%d.bin' % page), 'wb') as f:
            f.write(struct.pack('<%dH' % len(runs), *runs))


if __name__ == '__main__':
    main()
