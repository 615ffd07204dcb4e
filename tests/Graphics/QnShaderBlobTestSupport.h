// Shared steps of the hardware back ends' shader-store tests: a blob's
// stored form of some bytes (the archive LZ, then binary text, in a writable
// buffer the store converts in place), a positional pack with chosen sizes
// up front, and a scope that lends a store test blobs.
#pragma once

#include "File/QnArchive_Codec.h"
#include "Graphics/QnGraphicsShaderCode.h"
#include "Quarn/QnArchive.h"

#include <vector>

namespace QnTest {

inline std::vector<char> StoredShaderText(const std::vector<unsigned char> &bytes)
{
    std::vector<unsigned char> block(2 * bytes.size() + Quarn::ARCHIVE_LZ_HEADER_SIZE);
    const int blockSize = Quarn::EncodeArchiveLz(bytes.data(), static_cast<int>(bytes.size()), block.data());
    std::vector<char> text(static_cast<size_t>(Quarn::EncodeBinaryText(block.data(), blockSize, nullptr)) + 1, '\0');
    Quarn::EncodeBinaryText(block.data(), blockSize, text.data());
    return text;
}

// A pack of `count` entries with these sizes up front (the rest 0) followed
// by `dataBytes` bytes; entry bytes are numbered so that a pointer can be
// checked by what it points at.
inline std::vector<unsigned char> ShaderPack(int count, const std::vector<int> &sizes, int dataBytes)
{
    std::vector<unsigned char> pack(2 * static_cast<size_t>(count), 0);
    for (size_t i = 0; i < sizes.size(); ++i) {
        pack[2 * i] = static_cast<unsigned char>(sizes[i]);
        pack[2 * i + 1] = static_cast<unsigned char>(sizes[i] >> 8);
    }
    for (int i = 0; i < dataBytes; ++i) pack.push_back(static_cast<unsigned char>(i));
    return pack;
}

// Frees what a test left unpacked (`release`) and puts back the blobs it
// replaced with its own; the built-in ones keep their state (their text,
// once converted, stays converted).
template <int Count, void (*Release)()> class ShaderBlobScope {
public:
    explicit ShaderBlobScope(Quarn::StoredShaderBlob *blobs) : blobs_(blobs) {}
    ~ShaderBlobScope()
    {
        Release();
        for (int i = 0; i < Count; ++i)
            if (replaced_[i]) blobs_[i] = saved_[i];
    }
    ShaderBlobScope(const ShaderBlobScope &) = delete;
    ShaderBlobScope &operator=(const ShaderBlobScope &) = delete;
    void Use(int index, std::vector<char> &text)
    {
        if (!replaced_[index]) saved_[index] = blobs_[index];
        replaced_[index] = true;
        blobs_[index] = Quarn::StoredShaderBlob{text.data(), 0, 0};
    }

private:
    Quarn::StoredShaderBlob *blobs_;
    Quarn::StoredShaderBlob saved_[Count] = {};
    bool replaced_[Count] = {};
};

} // namespace QnTest
