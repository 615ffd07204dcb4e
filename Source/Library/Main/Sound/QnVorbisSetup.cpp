// Checks of Vorbis set-up headers, made before libvorbis sees them (the
// declarations in QnVorbisSetup.h say who calls them).
//
// The set-up header lists codebooks, time-domain transforms, floors,
// residues, mappings and modes. The library checks most of it as it reads
// it, but two faults pass:
// - a residue stage book of dimension 0: the first audio packet then divides
//   by that dimension (residue type 0) or loops for ever over it (types 1
//   and 2);
// - a codebook whose code word lengths make no prefix code (a tree with too
//   many or too few leaves): the library finds it only when decoding starts,
//   fails that start but keeps the half-built books, and the next start (the
//   next read or seek) decodes with books of no dimension and divides by 0.
// A damaged file reaches either with a handful of flipped bits, so the
// header is walked here, field for field as the library reads it, as far as
// the residues. Only those faults refuse a header: wherever the walk meets
// something the library refuses at once (a wrong sync pattern, the end of
// the packet, a type it does not know), the header is passed on and the
// library's own answer stands.

#include "Sound/QnVorbisSetup.h"

#include "Base/QnMemory.h"

#include <cstring>

namespace Quarn {

namespace {

constexpr int SETUP_PACKET_TYPE = 5;
constexpr long CODEBOOK_SYNC = 0x564342;
constexpr int MAX_FLOOR1_POSTS = 63;       // the library's limit of floor 1 points
constexpr int SCAN_READ_SIZE = 8192;
constexpr int MAX_TRACKED_STREAMS = 8;     // Vorbis streams opened in one group of opening pages

int BitCount(uint32_t v)
{
    int bits = 0;
    while (v != 0) ++bits, v >>= 1;
    return bits;
}

// The largest v with v^dim <= entries, in integers (the library's count of
// values of a lattice codebook).
long LatticeValues(long entries, long dim)
{
    if (entries < 1 || dim < 1) return 0;
    long low = 1, high = entries;
    while (low < high) {
        const long mid = low + (high - low + 1) / 2;
        long long power = 1;
        bool over = false;
        for (long i = 0; i < dim && !over; ++i) {
            power *= mid;
            over = power > entries;
        }
        if (over) high = mid - 1;
        else low = mid;
    }
    return low;
}

// Whether code word lengths (0 for an unused entry) make a whole prefix
// code, by the library's own construction of the code words: no length may
// find its level of the tree full, and no level may keep a free node, except
// in a book of one entry of length 1.
bool LengthsFormCode(const uint8_t *lengths, long count)
{
    uint32_t marker[33] = {};
    long used = 0;
    for (long i = 0; i < count; ++i) {
        const int length = lengths[i];
        if (length == 0) continue;
        uint32_t entry = marker[length];
        if (length < 32 && (entry >> length) != 0) return false;
        ++used;
        for (int j = length; j > 0; --j) {
            if (marker[j] & 1) {
                if (j == 1) ++marker[1];
                else marker[j] = marker[j - 1] << 1;
                break;
            }
            ++marker[j];
        }
        for (int j = length + 1; j < 33; ++j) {
            if ((marker[j] >> 1) != entry) break;
            entry = marker[j];
            marker[j] = marker[j - 1] << 1;
        }
    }
    if (used == 1 && marker[2] == 2) return true;
    for (int i = 1; i < 33; ++i)
        if (marker[i] & (0xFFFFFFFFu >> (32 - i))) return false;
    return true;
}

class SetupReader {
public:
    explicit SetupReader(const ogg_packet *packet)
    {
        oggpack_readinit(&bits_, packet->packet, static_cast<int>(packet->bytes));
        storage_ = packet->bytes;
    }
    ~SetupReader()
    {
        if (lengths_ != nullptr) QN_FREE(lengths_);
    }
    SetupReader(const SetupReader &) = delete;
    SetupReader &operator=(const SetupReader &) = delete;
    // Room for n code word lengths; null when memory is short.
    uint8_t *Lengths(long n)
    {
        if (n > lengthCapacity_) {
            if (lengths_ != nullptr) QN_FREE(lengths_);
            lengths_ = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(n)));
            lengthCapacity_ = lengths_ != nullptr ? n : 0;
        }
        return n == 0 ? nullptr : lengths_;
    }
    // n bits (at most 24); -1 past the end of the packet.
    long Read(int n)
    {
        if (n == 0) return 0;
        return oggpack_read(&bits_, n);
    }
    bool Skip(long long n)
    {
        if (n < 0 || n > BitsLeft()) return false;
        while (n > 0) {
            const int step = n > 24 ? 24 : static_cast<int>(n);
            if (oggpack_read(&bits_, step) < 0) return false;
            n -= step;
        }
        return true;
    }
    long long Position() { return oggpack_bits(&bits_); }
    long long BitsLeft() { return static_cast<long long>(storage_) * 8 - Position(); }

private:
    oggpack_buffer bits_;
    long storage_;
    uint8_t *lengths_ = nullptr;
    long lengthCapacity_ = 0;
};

// One codebook, read past; its shape kept. False where the library refuses.
bool WalkCodebook(SetupReader &r, VorbisSetupBook &book)
{
    if (r.Read(24) != CODEBOOK_SYNC) return false;
    book.dimBit = r.Position();
    const long dim = r.Read(16), entries = r.Read(24);
    if (dim < 0 || entries < 0) return false;
    if (BitCount(static_cast<uint32_t>(dim)) + BitCount(static_cast<uint32_t>(entries)) > 24) return false;
    const long ordered = r.Read(1);
    if (ordered < 0) return false;
    const long sparse = ordered == 0 ? r.Read(1) : 0;
    if (sparse < 0 || (ordered == 0 && (entries * (sparse ? 1 : 5) + 7) / 8 > r.BitsLeft() / 8)) return false;
    book.ordered = static_cast<int>(ordered);
    book.sparse = static_cast<int>(sparse);
    book.lengthsBit = r.Position();
    uint8_t *lengths = r.Lengths(entries);
    if (lengths == nullptr && entries > 0) return false;
    if (ordered == 0) {
        for (long i = 0; i < entries; ++i) {
            const long used = sparse ? r.Read(1) : 1;
            const long length = used == 1 ? r.Read(5) : 0;
            if (used < 0 || length < 0) return false;
            lengths[i] = static_cast<uint8_t>(used == 1 ? length + 1 : 0);
        }
    } else {
        long length = r.Read(5) + 1;
        if (length == 0) return false;
        for (long i = 0; i < entries; ++length) {
            const long count = r.Read(BitCount(static_cast<uint32_t>(entries - i)));
            if (count < 0 || length > 32 || count > entries - i) return false;
            std::memset(lengths + i, static_cast<int>(length), static_cast<size_t>(count));
            i += count;
        }
    }
    book.usedEntries = 0;
    for (long i = 0; i < entries; ++i) book.usedEntries += lengths[i] != 0 ? 1 : 0;
    book.lengthsFormCode = book.usedEntries == 0 || LengthsFormCode(lengths, entries) ? 1 : 0;
    const long maptype = r.Read(4);
    book.valuesBits = 0;
    if (maptype == 1 || maptype == 2) {
        if (!r.Skip(64)) return false;
        const long quant = r.Read(4) + 1;
        if (quant == 0 || r.Read(1) < 0) return false;
        const long long values = maptype == 1 ? LatticeValues(entries, dim) : static_cast<long long>(entries) * dim;
        book.valuesBits = values * quant;
    } else if (maptype != 0) {
        return false;
    }
    book.valuesBit = r.Position();
    book.dim = dim;
    book.maptype = static_cast<int>(maptype);
    return r.Skip(book.valuesBits);
}

bool WalkFloor(SetupReader &r)
{
    const long type = r.Read(16);
    if (type == 0) {
        if (!r.Skip(8 + 16 + 16 + 6 + 8)) return false;
        const long books = r.Read(4) + 1;
        return books > 0 && r.Skip(8LL * books);
    }
    if (type != 1) return false;
    const long partitions = r.Read(5);
    if (partitions < 0) return false;
    int partitionClass[32] = {};
    int maxClass = -1;
    for (long j = 0; j < partitions; ++j) {
        partitionClass[j] = static_cast<int>(r.Read(4));
        if (partitionClass[j] < 0) return false;
        if (partitionClass[j] > maxClass) maxClass = partitionClass[j];
    }
    int classDim[16] = {};
    for (int j = 0; j <= maxClass; ++j) {
        classDim[j] = static_cast<int>(r.Read(3)) + 1;
        const long subs = r.Read(2);
        if (classDim[j] == 0 || subs < 0) return false;
        if (subs != 0 && r.Read(8) < 0) return false;
        if (!r.Skip(8LL << subs)) return false;
    }
    if (r.Read(2) < 0) return false;
    const long rangeBits = r.Read(4);
    if (rangeBits < 0) return false;
    int posts = 0;
    for (long j = 0; j < partitions; ++j) {
        posts += classDim[partitionClass[j]];
        if (posts > MAX_FLOOR1_POSTS) return false;
    }
    return r.Skip(static_cast<long long>(posts) * rangeBits);
}

// One residue, its stage books marked in the shape.
bool WalkResidue(SetupReader &r, VorbisSetupShape &shape)
{
    const long type = r.Read(16);
    if (type < 0 || type > 2 || !r.Skip(24 + 24 + 24)) return false;
    const long partitions = r.Read(6) + 1;
    const long groupBook = r.Read(8);
    if (partitions == 0 || groupBook < 0) return false;
    if (groupBook < shape.bookCount) shape.groupBook[groupBook] = 1;
    int stages = 0;
    for (long j = 0; j < partitions; ++j) {
        long cascade = r.Read(3);
        const long more = r.Read(1);
        if (cascade < 0 || more < 0) return false;
        if (more == 1) {
            const long high = r.Read(5);
            if (high < 0) return false;
            cascade |= high << 3;
        }
        for (long bit = cascade; bit != 0; bit >>= 1) stages += static_cast<int>(bit & 1);
    }
    for (int j = 0; j < stages; ++j) {
        const long book = r.Read(8);
        if (book < 0 || book >= shape.bookCount) return false;
        shape.stageBook[book] = 1;
    }
    return true;
}

// The sections in order; false where the library refuses by itself.
bool WalkSections(SetupReader &r, VorbisSetupShape &shape)
{
    char magic[6];
    if (r.Read(8) != SETUP_PACKET_TYPE) return false;
    for (char &c : magic) c = static_cast<char>(r.Read(8));
    if (std::memcmp(magic, "vorbis", 6) != 0) return false;
    shape.bookCount = static_cast<int>(r.Read(8) + 1);
    if (shape.bookCount <= 0) return false;
    for (int i = 0; i < shape.bookCount; ++i)
        if (!WalkCodebook(r, shape.books[i])) return false;
    const long transforms = r.Read(6) + 1;
    if (transforms <= 0) return false;
    for (long i = 0; i < transforms; ++i)
        if (r.Read(16) != 0) return false;
    const long floors = r.Read(6) + 1;
    if (floors <= 0) return false;
    for (long i = 0; i < floors; ++i)
        if (!WalkFloor(r)) return false;
    const long residues = r.Read(6) + 1;
    if (residues <= 0) return false;
    for (long i = 0; i < residues; ++i)
        if (!WalkResidue(r, shape)) return false;
    return true;
}

// One Vorbis logical stream met while walking a file: its headers so far.
struct TrackedStream {
    ogg_stream_state state;
    int headers;
    bool live;
};

} // namespace

void WalkVorbisSetup(const ogg_packet *packet, VorbisSetupShape *shape)
{
    std::memset(shape, 0, sizeof *shape);
    SetupReader r(packet);
    shape->walked = WalkSections(r, *shape) ? 1 : 0;
}

int CheckVorbisHeaderPacket(const ogg_packet *packet)
{
    if (packet == nullptr || packet->bytes < 7 || packet->packet[0] != SETUP_PACKET_TYPE) return 0;
    VorbisSetupShape *shape = static_cast<VorbisSetupShape *>(QN_ALLOC(sizeof(VorbisSetupShape)));
    if (shape == nullptr) return -1;
    WalkVorbisSetup(packet, shape);
    int result = 0;
    for (int i = 0; shape->walked && i < shape->bookCount; ++i) {
        const VorbisSetupBook &book = shape->books[i];
        if (!book.lengthsFormCode || (shape->stageBook[i] && book.dim < 1)) result = -1;
    }
    QN_FREE(shape);
    return result;
}

int VorbisCheckedHeaderIn(vorbis_info *info, vorbis_comment *comment, ogg_packet *packet)
{
    if (CheckVorbisHeaderPacket(packet) != 0) return OV_EBADHEADER;
    return vorbis_synthesis_headerin(info, comment, packet);
}

int CheckVorbisStreamSetups(const STREAMACCESS &stream)
{
    const int64_t position = SoundStreamTell(stream);
    SoundStreamSeek(stream, 0, 0);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    TrackedStream tracked[MAX_TRACKED_STREAMS] = {};
    int result = 0;
    ogg_page page;
    for (;;) {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got < 0) continue;
        if (got == 0) {
            char *buffer = ogg_sync_buffer(&sync, SCAN_READ_SIZE);
            const size_t read = buffer != nullptr ? SoundStreamRead(stream, buffer, SCAN_READ_SIZE) : 0;
            if (read == 0) break;
            ogg_sync_wrote(&sync, static_cast<long>(read));
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        TrackedStream *entry = nullptr;
        for (TrackedStream &t : tracked)
            if (t.live && t.state.serialno == serial) entry = &t;
        if (entry == nullptr && ogg_page_bos(&page)) {
            // A new logical stream: followed when its first packet says Vorbis.
            for (TrackedStream &t : tracked)
                if (!t.live && entry == nullptr) entry = &t;
            if (entry == nullptr) continue;
            ogg_stream_init(&entry->state, serial);
            entry->live = true;
            entry->headers = 0;
        }
        if (entry == nullptr) continue;
        ogg_stream_pagein(&entry->state, &page);
        ogg_packet packet;
        int out;
        while (entry->live && (out = ogg_stream_packetout(&entry->state, &packet)) != 0) {
            if (out < 0) continue;
            const bool vorbisHeader = packet.bytes >= 7 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0 &&
                                      packet.packet[0] == 2 * entry->headers + 1;
            if (vorbisHeader && CheckVorbisHeaderPacket(&packet) != 0) result = -1;
            // Followed only through its three headers.
            if (!vorbisHeader || ++entry->headers == 3) {
                ogg_stream_clear(&entry->state);
                entry->live = false;
            }
        }
    }
    for (TrackedStream &t : tracked)
        if (t.live) ogg_stream_clear(&t.state);
    ogg_sync_clear(&sync);
    SoundStreamSeek(stream, position, 0);
    return result;
}

} // namespace Quarn
