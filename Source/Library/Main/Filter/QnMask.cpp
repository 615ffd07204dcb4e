// The mask screen and the draw bracket. The mask is a byte map as large as the
// screen or the largest draw target selected since it was made; while mask
// drawing is active every 2D draw goes into a work image (software path) or
// the back end's work surface (hardware path), and the after-draw hook puts
// back only the pixels the mask lets through. Owns MaskScreenState, the byte
// buffer (tracked under this source's name), the work image and the "Mask"
// handle type. Called by the graphics start-up and end, the draw-target
// switch, the shapes, graphs and text drawing, and the hardware back ends
// around a device reset.

#include "Filter/QnMask.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

MaskScreenStateRecord MaskScreenState = {};

namespace {

int CreateMaskHandleRecord(HandleHeader *) { return 0; }

int DeleteMaskHandleRecord(HandleHeader *header)
{
    MASKIMAGE *record = reinterpret_cast<MASKIMAGE *>(header);
    if (record->bytes != nullptr) TrackedFree(record->bytes);
    record->bytes = nullptr;
    return 0;
}

bool Hardware() { return GraphicsState.hardware != 0; }

// The image software drawing would reach without the mask: the draw-target
// graph's, or the screen's.
MEMIMG *RealDrawTarget()
{
    MEMIMG *graph = GetGraphMemImg(GraphicsState.renderTargets[0]);
    return graph != nullptr ? graph : &GraphicsState.screenImage;
}

// The draw area, then what both the mask screen and the images can hold: a
// target selected before the mask screen was made may be larger than it.
RECT ClipForMask(int x1, int y1, int x2, int y2, const MEMIMG *target)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    RECT rect = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectToRect(&rect, &GraphicsState.drawArea);
    if (!Hardware()) {
        LONG right = m.width, bottom = m.height;
        if (IsMemImgValid(&m.maskImage)) {
            right = std::min<LONG>(right, m.maskImage.width);
            bottom = std::min<LONG>(bottom, m.maskImage.height);
        }
        if (target != nullptr && IsMemImgValid(target)) {
            right = std::min<LONG>(right, target->width);
            bottom = std::min<LONG>(bottom, target->height);
        }
        const RECT limit = {0, 0, std::max<LONG>(right, 0), std::max<LONG>(bottom, 0)};
        ClipRectToRect(&rect, &limit);
    }
    return rect;
}

// The software path's part of both hooks: the real draw target and the
// rectangle to copy, or false when mask drawing is off, the mask screen or
// its work image is missing, or nothing is left after clipping.
bool SoftwareBracketRect(int x1, int y1, int x2, int y2, MEMIMG **target, RECT *rect)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    if (!m.maskActive || m.buffer == nullptr || !IsMemImgValid(&m.maskImage)) return false;
    *target = RealDrawTarget();
    if (*target == &m.maskImage || !IsMemImgValid(*target)) return false;
    *rect = ClipForMask(x1, y1, x2, y2, *target);
    return rect->left < rect->right && rect->top < rect->bottom;
}

// One put-back loop per pixel size and test sense. Sixteen mask bytes are
// compared with zero at once, giving one bit per pixel, and each eight
// pixels are then copied whole, left alone, or, when they disagree, merged
// through the mask widened to the pixel size. Masks are mostly runs of one
// value, so the merge is the rare case. With 2-byte pixels a group is a
// single vector and deciding costs more than copying, so a group that stays
// is copied too, into a scratch block picked without a branch; with 4-byte
// pixels skipping the reads pays. The 2-byte loop's speed depends on where
// it lies in the code (by about an eighth), so each loop is a function of
// its own at a fixed alignment, the same in every program that links it.
template <class Pixel, bool Reversed>
[[gnu::noinline, gnu::aligned(64)]] void PutBackRows(const MEMIMG *work, MEMIMG *target, const RECT &rect)
{
    constexpr int VECTORS = sizeof(Pixel) / 2;   // vectors per eight pixels
    constexpr bool STORE_ASIDE = sizeof(Pixel) == 2;
    const MaskScreenStateRecord &m = MaskScreenState;
    const int width = rect.right - rect.left;
    const intptr_t workPitch = work->store->pitch;
    const intptr_t targetPitch = target->store->pitch;
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint8_t aside[16 * VECTORS];
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        const uint8_t *mask = m.buffer + static_cast<intptr_t>(m.pitch) * y + rect.left;
        const Pixel *from = reinterpret_cast<const Pixel *>(static_cast<const uint8_t *>(work->pixels) +
                                                            workPitch * y) + rect.left;
        Pixel *to = reinterpret_cast<Pixel *>(static_cast<uint8_t *>(target->pixels) + targetPitch * y) + rect.left;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            __m128i pass = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + x)), zero);
            if constexpr (Reversed) pass = _mm_xor_si128(pass, _mm_cmpeq_epi8(zero, zero));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(pass));
            if (!STORE_ASIDE && bits == 0) continue;
            const auto putGroup = [&](int group) {
                const unsigned groupBits = bits >> (8 * group) & 0xFF;
                const __m128i *in = reinterpret_cast<const __m128i *>(from + x + 8 * group);
                __m128i *out = reinterpret_cast<__m128i *>(to + x + 8 * group);
                if (groupBits - 1 < 0xFE) {
                    // The mask bytes of these pixels, each repeated over its pixel.
                    const __m128i half = group == 0 ? _mm_unpacklo_epi8(pass, pass) : _mm_unpackhi_epi8(pass, pass);
                    for (int v = 0; v < VECTORS; ++v) {
                        __m128i select = half;
                        if constexpr (VECTORS == 2)
                            select = v == 0 ? _mm_unpacklo_epi16(half, half) : _mm_unpackhi_epi16(half, half);
                        const __m128i kept = _mm_andnot_si128(select, _mm_loadu_si128(out + v));
                        _mm_storeu_si128(out + v, _mm_or_si128(kept, _mm_and_si128(select, _mm_loadu_si128(in + v))));
                    }
                    return;
                }
                __m128i *dest = out;
                if constexpr (STORE_ASIDE) {
                    dest = groupBits == 0xFF ? out : reinterpret_cast<__m128i *>(aside);
                } else if (groupBits == 0) {
                    return;
                }
                for (int v = 0; v < VECTORS; ++v) _mm_storeu_si128(dest + v, _mm_loadu_si128(in + v));
            };
            putGroup(0);
            putGroup(1);
        }
        for (; x < width; ++x)
            if ((mask[x] != 0) == Reversed) to[x] = from[x];
    }
}

template <class Pixel> void PutBack(const MEMIMG *work, MEMIMG *target, const RECT &rect)
{
    if (MaskScreenState.reverse == 1)
        PutBackRows<Pixel, true>(work, target, rect);
    else
        PutBackRows<Pixel, false>(work, target, rect);
}

void ReleaseWorkImage()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (m.maskImageMade) ReleaseMemImg(&m.maskImage);
    m.maskImageMade = 0;
    m.maskImage = {};
}

void FreeBuffer()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (m.buffer != nullptr) TrackedFree(m.buffer);
    m.buffer = nullptr;
}

} // namespace

int InitMaskModule()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (m.initialised) return -1;
    if (InitHandleType(HANDLE_TYPE_MASK, sizeof(MASKIMAGE), MASK_HANDLE_MAX, CreateMaskHandleRecord,
                       DeleteMaskHandleRecord, L"Mask") < 0)
        return -1;
    m.initialised = 1;
    return 0;
}

int TermMaskModule()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised) return -1;
    CloseMaskScreen();
    DeleteAllHandles(HANDLE_TYPE_MASK, nullptr);
    m.initialised = 0;
    TerminateHandleType(HANDLE_TYPE_MASK);
    return 0;
}

int OpenMaskScreen()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised) return -1;
    WaitWhileInactive();
    if (CreateMaskScreenBuffer(1, GraphicsState.graphWidth, GraphicsState.graphHeight) < 0) return -1;
    m.maskScreenCreated = 1;
    m.maskActive = m.useMask != 0;
    EnableMaskDraw(1);
    return 0;
}

int CloseMaskScreen()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised) return -1;
    if (m.useMask) EnableMaskDraw(0);
    FreeBuffer();
    ReleaseWorkImage();
    G_Hw_MaskReleaseSurfaces();
    m.maskScreenCreated = 0;
    m.maskActive = 0;
    return 0;
}

int CreateMaskScreenBuffer(int flag, int width, int height)
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (flag == 0) return 0;
    if (width <= 0 || height <= 0) return -1;

    bool grew = false;
    uint8_t *oldBuffer = nullptr;
    int oldWidth = 0, oldHeight = 0, oldPitch = 0;
    MEMIMG oldImage = {};
    int oldImageMade = 0;
    if (m.buffer != nullptr) {
        width = std::max(width, static_cast<int>(m.width));
        height = std::max(height, static_cast<int>(m.height));
        if (width > m.width || height > m.height) {
            grew = true;
            oldBuffer = m.buffer;
            oldWidth = m.width;
            oldHeight = m.height;
            oldPitch = m.pitch;
            oldImage = m.maskImage;
            oldImageMade = m.maskImageMade;
            m.buffer = nullptr;
            m.maskImage = {};
            m.maskImageMade = 0;
            G_Hw_MaskScreenSetupStep0();
        }
    }

    // A failure while growing puts the old mask screen back whole.
    const auto fail = [&]() {
        if (!grew) return -1;
        FreeBuffer();
        ReleaseWorkImage();
        m.buffer = oldBuffer;
        m.width = oldWidth;
        m.height = oldHeight;
        m.pitch = oldPitch;
        m.maskImage = oldImage;
        m.maskImageMade = oldImageMade;
        return -1;
    };

    if (m.buffer == nullptr) {
        const int pitch = (width + 3) & ~3;
        const uint64_t bytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height);
        if (bytes > 0x7FFFFFFFu) return fail();
        uint8_t *buffer = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes)));
        if (buffer == nullptr) return fail();
        m.buffer = buffer;
        m.pitch = pitch;
    }
    const int keptWidth = m.width, keptHeight = m.height;
    m.width = width;
    m.height = height;

    if (Hardware()) {
        if (G_Hw_MaskScreenSetupStep1(width, height) < 0) {
            if (grew) return fail();
            m.width = keptWidth;
            m.height = keptHeight;
            return -1;
        }
    } else if (!IsMemImgValid(&m.maskImage)) {
        m.maskImage = {};
        if (CreateMemImg(&m.maskImage, width, height, -1) < 0) {
            WriteLogTextUtf16(L"マスク用 MEMIMG の作成に失敗しました\n");
            if (IsMemImgValid(&m.maskImage)) ReleaseMemImg(&m.maskImage);
            m.maskImage = {};
            if (grew) return fail();
            return -1;
        }
        m.maskImageMade = 1;
    }

    if (grew) {
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(m.buffer + static_cast<intptr_t>(m.pitch) * y, oldBuffer + static_cast<intptr_t>(oldPitch) * y,
                        static_cast<size_t>(oldWidth));
        TrackedFree(oldBuffer);
        if (Hardware()) {
            if (G_Hw_MaskScreenSetupStep2(oldWidth, oldHeight) < 0) return -1;
        } else if (oldImageMade) {
            MemImageBlit(&m.maskImage, &oldImage, 0, 0, 0, nullptr);
            ReleaseMemImg(&oldImage);
        }
    }
    return 0;
}

int PaintMaskScreen(int flag)
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised || m.buffer == nullptr) return -1;
    WaitWhileInactive();
    const int rows = std::clamp(static_cast<int>(GraphicsState.targetHeight), 0, static_cast<int>(m.height));
    std::memset(m.buffer, flag != 0 ? 0xFF : 0, static_cast<size_t>(m.pitch) * static_cast<size_t>(rows));
    if (Hardware()) G_Hw_MaskFillScreen(flag);
    return 0;
}

int EnableMaskDraw(int flag)
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised || m.buffer == nullptr) return -1;
    m.useMask = flag;
    m.maskActive = flag != 0 && m.maskScreenCreated != 0;
    if (Hardware()) {
        G_Hw_MaskSetDrawTarget();
    } else if (m.maskActive && IsMemImgValid(&m.maskImage)) {
        GraphicsState.softDrawImage = &m.maskImage;
    } else {
        GraphicsState.softDrawImage = RealDrawTarget();
    }
    return 0;
}

int IsMaskDrawEnabled() { return MaskScreenState.useMask; }

int SetMaskTestReversed(int value)
{
    MaskScreenState.reverse = value;
    return 0;
}

int SetMaskSourceGraph(int graph)
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised) return -1;
    if (graph == -1) {
        m.maskGraph = 0;
        return 0;
    }
    const GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->image == nullptr || !IsHardwareOrigImage(record->image) ||
        record->image->request.renderTarget == 0)
        return -1;
    m.maskGraph = graph;
    return 0;
}

int SetMaskSourceGraphChannel(int channel)
{
    if (static_cast<unsigned>(channel) > 3u) return -1;
    MaskScreenState.maskGraphChannel = channel;
    return 0;
}

int SaveMaskAreaBeforeDraw(int x1, int y1, int x2, int y2)
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (++m.depth != 1) return 0;
    if (Hardware()) {
        const RECT rect = ClipForMask(x1, y1, x2, y2, nullptr);
        G_Hw_MaskBeginDraw(&rect);
        return 0;
    }
    MEMIMG *target = nullptr;
    RECT rect;
    if (!SoftwareBracketRect(x1, y1, x2, y2, &target, &rect)) return 0;
    CopyMemImgRect(&m.maskImage, target, &rect, rect.left, rect.top);
    return 0;
}

int ApplyMaskAfterDraw(int x1, int y1, int x2, int y2)
{
    MaskScreenStateRecord &m = MaskScreenState;
    // An after-draw hook without its before-draw hook does nothing and leaves
    // the depth at 0, so that masking goes on for the following brackets.
    if (m.depth <= 0) {
        m.depth = 0;
        return 0;
    }
    if (--m.depth != 0) return 0;
    if (Hardware()) {
        const RECT rect = ClipForMask(x1, y1, x2, y2, nullptr);
        if (rect.left == rect.right || rect.top == rect.bottom) return 0;
        G_Hw_MaskEndDraw(&rect);
        return 0;
    }
    MEMIMG *target = nullptr;
    RECT rect;
    if (!SoftwareBracketRect(x1, y1, x2, y2, &target, &rect)) return 0;
    const int bytes = target->store->colorFormat->bytesPerPixel;
    if (bytes != m.maskImage.store->colorFormat->bytesPerPixel) return 0;
    if (bytes == 2)
        PutBack<uint16_t>(&m.maskImage, target, rect);
    else if (bytes == 4)
        PutBack<uint32_t>(&m.maskImage, target, rect);
    return 0;
}

int RestoreMaskScreen()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (!m.initialised) return -1;
    CreateMaskScreenBuffer(m.maskScreenCreated, GraphicsState.targetWidth, GraphicsState.targetHeight);
    if (m.useMask) EnableMaskDraw(1);
    return 0;
}

bool ClipMaskUpdateRect(const RECT *rect, int copyWidth, int copyHeight, RECT *clipped)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    if (rect == nullptr || m.buffer == nullptr) return false;
    *clipped = *rect;
    ClipRectToRect(clipped, &GraphicsState.drawArea);
    const RECT limit = {0, 0, std::max(0, std::min(static_cast<int>(m.width), copyWidth)),
                        std::max(0, std::min(static_cast<int>(m.height), copyHeight))};
    ClipRectToRect(clipped, &limit);
    return clipped->left < clipped->right && clipped->top < clipped->bottom;
}

void MaskFillSize(int copyWidth, int copyHeight, int *width, int *height)
{
    *width = std::clamp(static_cast<int>(GraphicsState.graphWidth), 0, std::max(copyWidth, 0));
    *height = std::clamp(static_cast<int>(GraphicsState.graphHeight), 0, std::max(copyHeight, 0));
}

GRAPHDATA *ResolveMaskSourceGraph()
{
    MaskScreenStateRecord &m = MaskScreenState;
    if (m.maskGraph == 0) return nullptr;
    GRAPHDATA *graph = LookupLoadedGraph(m.maskGraph);
    if (graph == nullptr || graph->image == nullptr || graph->drawList.count <= 0) m.maskGraph = 0;
    return m.maskGraph != 0 ? graph : nullptr;
}

int FreeMaskScreenMemory()
{
    FreeBuffer();
    ReleaseWorkImage();
    G_Hw_MaskReleaseSurfaces();
    return 0;
}

} // namespace Quarn
