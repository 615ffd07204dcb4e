// Media types of the engine's DirectShow classes: what equality and pattern
// matching compare, the format block's life in task memory (copies, clones,
// blocks of 0 and 65,535 bytes, refused allocations) and the owner
// reference a record holds.

#include "QnStrmTestSupport.h"

#include <vector>

using namespace Quarn;
using QnTest::StrmTest;
using QnTest::TaskMemoryCounter;
using namespace QnTest;

namespace {


// Builds a block in which byte i is seed + 7*i, cut to a BYTE. Seed 1 gives 1, 8, 15 and so on.
// Blocks made with seeds 3 and 4 therefore differ in every byte, and size 0 gives an empty vector.
std::vector<BYTE> Bytes(size_t size, BYTE seed)
{
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(seed + i * 7);
    return bytes;
}

// Sets all three GUIDs and copies the block into the record's own format block.
void Describe(StrmMediaType &type, const GUID &major, const GUID &sub, const GUID &format,
              const std::vector<BYTE> &block)
{
    type.SetMajorType(major);
    type.SetSubtype(sub);
    type.SetFormatType(format);
    ASSERT_TRUE(type.SetFormatBlock(block.data(), static_cast<ULONG>(block.size())));
}

// lSampleSize, the fixed-size and temporal flags and pUnk play no part in equality. One changed
// format byte, the subtype, the format type, the block length or a missing block each make two
// records unequal.
TEST_F(StrmTest, EqualityComparesTypesAndFormatBytesOnly)
{
    // The AddRef further down stands for the reference that b's pUnk holds, since that field is
    // set directly.
    QnTest::CountingUnknown owner; // outlives the record that holds it
    StrmMediaType empty;
    StrmMediaType reset;
    reset.lSampleSize = 4096;
    reset.Reset();
    // This holds whatever Reset leaves in lSampleSize, because the next check shows that equality
    // ignores that field.
    EXPECT_TRUE(empty == reset);
    AM_MEDIA_TYPE bare = {};
    bare.lSampleSize = 77;
    EXPECT_TRUE(empty == bare);

    StrmMediaType a;
    StrmMediaType b;
    Describe(a, MajorAudio, SubPcm, FormatWave, Bytes(18, 1));
    Describe(b, MajorAudio, SubPcm, FormatWave, Bytes(18, 1));
    b.lSampleSize = 4;
    b.bFixedSizeSamples = FALSE;
    b.bTemporalCompression = TRUE;
    b.pUnk = &owner;
    owner.AddRef();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Flips the last of the 18 bytes and later flips it back, so only the byte comparison decides
    // the result.
    b.pbFormat[17] ^= 1;
    EXPECT_FALSE(a == b);
    b.pbFormat[17] ^= 1;
    b.SetSubtype(SubMp3);
    EXPECT_TRUE(a != b);
    b.SetSubtype(SubPcm);
    b.SetFormatType(FormatVideoInfo);
    EXPECT_TRUE(a != b);
    b.SetFormatType(FormatWave);
    // Shrinking to 17 bytes keeps the first 17 equal bytes, so here only the length differs.
    b.ReallocateFormatBlock(17);
    EXPECT_TRUE(a != b);
    // A record with no block still differs from one with an 18-byte block: in equality, an absent
    // block is no wildcard.
    b.ClearFormatBlock();
    EXPECT_FALSE(a == b);
}

// GUID_NULL fields in a pattern match anything. A set format type needs a block of equal length
// and bytes. In the "format open" row, the 3-byte block is ignored because the format type is
// GUID_NULL.
TEST_F(StrmTest, MatchesPatternAndIsPartial)
{
    StrmMediaType type;
    Describe(type, MajorAudio, SubPcm, FormatWave, Bytes(16, 3));
    StrmMediaType otherBlock;
    Describe(otherBlock, MajorAudio, SubPcm, FormatWave, Bytes(16, 4));

    struct Row {
        const char *what;
        GUID major, sub, format;
        std::vector<BYTE> block;
        BOOL matches;
    };
    const Row rows[] = {
        {"all GUID_NULL", GUID_NULL, GUID_NULL, GUID_NULL, {}, TRUE},
        {"major only, equal", MajorAudio, GUID_NULL, GUID_NULL, {}, TRUE},
        {"major only, other", MajorVideo, GUID_NULL, GUID_NULL, {}, FALSE},
        {"subtype only, other", GUID_NULL, SubMp3, GUID_NULL, {}, FALSE},
        {"major and subtype, format open", MajorAudio, SubPcm, GUID_NULL, Bytes(3, 9), TRUE},
        {"full, equal block", MajorAudio, SubPcm, FormatWave, Bytes(16, 3), TRUE},
        {"full, other block", MajorAudio, SubPcm, FormatWave, Bytes(16, 4), FALSE},
        {"full, shorter block", MajorAudio, SubPcm, FormatWave, Bytes(15, 3), FALSE},
        {"full, other format type", MajorAudio, SubPcm, FormatVideoInfo, Bytes(16, 3), FALSE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        StrmMediaType pattern;
        pattern.SetMajorType(row.major);
        pattern.SetSubtype(row.sub);
        pattern.SetFormatType(row.format);
        // Rows with an empty block leave the pattern with no format block at all.
        if (!row.block.empty()) pattern.SetFormatBlock(row.block.data(), static_cast<ULONG>(row.block.size()));
        EXPECT_EQ(type.MatchesPattern(pattern), row.matches);
    }

    // Constructed from a major type alone, so the subtype and the format type stay GUID_NULL.
    StrmMediaType partial(MajorAudio);
    EXPECT_TRUE(partial.HasMajorType());
    EXPECT_TRUE(partial.IsPartial()); // no format type
    partial.SetFormatType(FormatWave);
    EXPECT_FALSE(partial.IsPartial()); // the subtype is not looked at
    partial.SetMajorType(GUID_NULL);
    EXPECT_TRUE(partial.IsPartial());
    EXPECT_FALSE(partial.HasMajorType());
}

// Self-assignment, through Assign or through operator=, keeps the same block without freeing it or
// copying it.
TEST_F(StrmTest, AssignAndSampleSizeSetters)
{
    StrmMediaType type;
    Describe(type, MajorAudio, SubPcm, FormatWave, Bytes(24, 5));
    BYTE *block = type.pbFormat;
    EXPECT_EQ(type.Assign(type), S_OK);
    type = type;
    EXPECT_EQ(type.pbFormat, block);
    EXPECT_EQ(type.cbFormat, 24u);
    // TaskBlocksAlive counts task-memory blocks not yet freed. A count of one shows that
    // self-assignment neither leaked nor dropped the block.
    EXPECT_EQ(TaskBlocksAlive(), 1);

    StrmMediaType copy;
    EXPECT_EQ(copy.Assign(type), S_OK);
    EXPECT_TRUE(copy == type);
    // The copy gets its own block with equal bytes, not a shared pointer.
    EXPECT_NE(copy.pbFormat, type.pbFormat);

    type.SetFixedSampleSize(640);
    EXPECT_EQ(type.FixedSampleSize(), 640u);
    // A size of 0 turns fixed-size samples off but leaves lSampleSize at 640. FixedSampleSize then
    // reports 0 because the flag is off.
    type.SetFixedSampleSize(0);
    EXPECT_FALSE(type.bFixedSizeSamples);
    EXPECT_EQ(type.lSampleSize, 640u);
    EXPECT_EQ(type.FixedSampleSize(), 0u);
    type.SetFixedSampleSize(2);
    // SetVariableSamples clears the flag whatever size was set before.
    type.SetVariableSamples();
    EXPECT_FALSE(type.bFixedSizeSamples);
}

// For blocks of 0, 1 and 65,535 bytes, each clone and each copy takes an owner reference (1, then
// 2, then 3) and gives it back when deleted.
TEST_F(StrmTest, CopiesAndClonesOwnTheirFormatBlocks)
{
    for (size_t size : {size_t(0), size_t(1), size_t(65535)}) {
        SCOPED_TRACE(size);
        StrmMediaType source;
        const std::vector<BYTE> block = Bytes(size, 11);
        Describe(source, MajorAudio, SubPcm, FormatWave, block);
        QnTest::CountingUnknown owner;
        // pUnk is cleared before the matching Release at the end, so source has nothing left to
        // release when it goes out of scope.
        owner.AddRef();
        source.pUnk = &owner;

        AM_MEDIA_TYPE *clone = MediaTypeClone(&source);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(owner.count, 2);
        EXPECT_EQ(clone->cbFormat, size);
        // A 0-byte block has no pointer to compare, because an empty block is no block.
        if (size != 0) {
            EXPECT_NE(clone->pbFormat, source.pbFormat);
            EXPECT_EQ(std::vector<BYTE>(clone->pbFormat, clone->pbFormat + size), block);
        }
        {
            // Copy-constructing from the clone takes a third reference, which is given back when
            // copied leaves scope.
            StrmMediaType copied(*clone);
            EXPECT_TRUE(copied == source);
            EXPECT_EQ(owner.count, 3);
        }
        MediaTypeDelete(clone);
        // A null pointer is accepted and does nothing.
        MediaTypeDelete(nullptr);
        EXPECT_EQ(owner.count, 1);
        source.pUnk = nullptr;
        owner.Release();
    }
}

// A copy refused for lack of memory must leave the destination empty: no length, no block and no
// borrowed owner. Clearing it afterwards then releases nothing.
TEST_F(StrmTest, ARefusedFormatBlockLeavesNoBorrowedOwner)
{
    StrmMediaType source;
    Describe(source, MajorAudio, SubPcm, FormatWave, Bytes(40, 2));
    QnTest::CountingUnknown owner;
    owner.AddRef();
    source.pUnk = &owner;

    {
        // Makes task allocations fail from the first one on until AllowAll, so the copy's format
        // block is refused.
        TaskMemoryCounter::RefuseAfter(0);
        AM_MEDIA_TYPE destination = {};
        EXPECT_EQ(MediaTypeCopy(&destination, &source), E_OUTOFMEMORY);
        EXPECT_EQ(destination.cbFormat, 0u);
        EXPECT_EQ(destination.pbFormat, nullptr);
        EXPECT_EQ(destination.pUnk, nullptr);
        MediaTypeClear(&destination); // releases nothing twice
        EXPECT_EQ(owner.count, 1);

        HRESULT result = S_OK;
        // The copying constructor and Assign both report the refusal as E_OUTOFMEMORY.
        StrmMediaType constructed(source, &result);
        EXPECT_EQ(result, E_OUTOFMEMORY);
        StrmMediaType assigned;
        EXPECT_EQ(assigned.Assign(source), E_OUTOFMEMORY);
        TaskMemoryCounter::AllowAll();
    }
    EXPECT_EQ(owner.count, 1);

    // A clone refused at its record or at its block takes nothing.
    for (LONG allowed : {0, 1}) {
        TaskMemoryCounter::RefuseAfter(allowed);
        EXPECT_EQ(MediaTypeClone(&source), nullptr);
        TaskMemoryCounter::AllowAll();
        // Only source's block is still alive, so a clone record allocated before a refused block
        // was freed again.
        EXPECT_EQ(TaskBlocksAlive(), 1);
        EXPECT_EQ(owner.count, 1);
    }
    source.pUnk = nullptr;
    owner.Release();
}

TEST_F(StrmTest, FormatBlockFunctions)
{
    StrmMediaType type;
    const std::vector<BYTE> first = Bytes(32, 1);
    ASSERT_TRUE(type.SetFormatBlock(first.data(), 32));
    BYTE *block = type.pbFormat;
    // Asking for the length already held returns the existing block, with no new allocation.
    EXPECT_EQ(type.AllocateFormatBlock(32), block); // same length: same block

    // Growth refused: NULL, record unchanged. Shrink refused: the old block.
    TaskMemoryCounter::RefuseAfter(0);
    EXPECT_EQ(type.AllocateFormatBlock(64), nullptr);
    EXPECT_EQ(type.pbFormat, block);
    EXPECT_EQ(type.cbFormat, 32u);
    // A shrink that cannot allocate keeps the old 32-byte block and its length, and still returns
    // a usable pointer.
    EXPECT_EQ(type.ReallocateFormatBlock(8), block);
    const std::vector<BYTE> small = Bytes(8, 90);
    // Eight bytes fit into the kept 32-byte block, so they are written in place and cbFormat stays
    // 32. Thirty-three bytes would need growth, which is refused.
    EXPECT_TRUE(type.SetFormatBlock(small.data(), 8)); // into the old, larger block
    EXPECT_EQ(type.cbFormat, 32u);
    EXPECT_EQ(std::vector<BYTE>(type.pbFormat, type.pbFormat + 8), small);
    EXPECT_FALSE(type.SetFormatBlock(first.data(), 33));
    TaskMemoryCounter::AllowAll();

    // Reallocation keeps the bytes both lengths share.
    ASSERT_NE(type.ReallocateFormatBlock(40), nullptr);
    EXPECT_EQ(type.cbFormat, 40u);
    EXPECT_EQ(std::vector<BYTE>(type.pbFormat, type.pbFormat + 8), small);
    // Shrinking to 4 keeps the first 4 of the 8 bytes written earlier.
    ASSERT_NE(type.ReallocateFormatBlock(4), nullptr);
    EXPECT_EQ(std::vector<BYTE>(type.pbFormat, type.pbFormat + 4), std::vector<BYTE>(small.begin(), small.begin() + 4));
    // Each reallocation frees the block it replaces, so exactly one block stays alive.
    EXPECT_EQ(TaskBlocksAlive(), 1);

    EXPECT_TRUE(type.SetFormatBlock(nullptr, 0)); // an empty block is no block
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(TaskBlocksAlive(), 0);
    type.SetFormatBlock(first.data(), 32);
    // ClearFormatBlock frees the block and nulls the pointer, so no task block is left.
    type.ClearFormatBlock();
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(TaskBlocksAlive(), 0);
}

} // namespace
