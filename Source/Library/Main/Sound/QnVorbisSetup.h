// The engine's own look at Vorbis set-up headers before libvorbis decodes
// with them (QnVorbisSetup.cpp). The library takes headers that later make it
// divide by zero or loop without end; the Vorbis readers of the sound
// decoders (QnUseCLibOgg.cpp, QnVorbisFileVariant.cpp) refuse such streams
// here.
#pragma once

#include "Sound/QnSoundConvert.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

namespace Quarn {

// A codebook of a set-up header: its dimension and value-mapping type, and
// where its dimension field and its quantized values lie in the packet.
struct VorbisSetupBook {
    long dim;
    int maptype;
    long long dimBit;       // bit offset of the 16-bit dimension
    long long lengthsBit;   // bit offset of the code word lengths (after the ordered and sparse flags)
    int ordered;            // 1: lengths as runs; 0: one 5-bit length (and a used flag when sparse) per entry
    int sparse;
    long long valuesBit;    // bit offset of the quantized values
    long long valuesBits;   // their length in bits (0 without a mapping)
    int usedEntries;        // entries with a code word
    int lengthsFormCode;    // 1 when the code word lengths make a whole prefix code
};

// What the walk of a set-up header found: the codebooks and which of them a
// residue decodes with; walked is 1 when the walk reached the end of the
// residues, 0 where it met something the library refuses by itself.
struct VorbisSetupShape {
    int walked;
    int bookCount;
    VorbisSetupBook books[256];
    uint8_t stageBook[256];   // 1 for a book some residue names as a stage book
    uint8_t groupBook[256];   // 1 for a book some residue classifies with
};

// Walks a set-up header packet as far as its residues.
void WalkVorbisSetup(const ogg_packet *packet, VorbisSetupShape *shape);

// 0 when the header packet can go to the synthesis layer: any packet but a
// set-up header, and every set-up header but one whose residues name a
// stage book of dimension 0 or with a codebook whose code word lengths make
// no prefix code. What the library refuses at once is left to it.
int CheckVorbisHeaderPacket(const ogg_packet *packet);

// vorbis_synthesis_headerin behind the check above: OV_EBADHEADER for a
// set-up header the library must not see.
int VorbisCheckedHeaderIn(vorbis_info *info, vorbis_comment *comment, ogg_packet *packet);

// Walks the whole stream once and checks the set-up header of every Vorbis
// logical stream in it (every link of a chained file, the sound of a
// multiplexed one): 0 when all may be decoded, -1 otherwise. The stream's
// position is kept.
int CheckVorbisStreamSetups(const STREAMACCESS &stream);

} // namespace Quarn
