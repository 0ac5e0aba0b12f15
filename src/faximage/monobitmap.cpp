/*
 * Holds one-bit images as rows of packed bytes and rescales them. Create and Assign check the size
 * before they touch the bitmap, so a refused size leaves the old image in place. StretchMonoBitmap
 * makes a new bitmap and hands the work to StretchMonoBlock, which maps each destination pixel
 * back to a block of source pixels and clears it if any of them is 0.
 */
#include "faximage/monobitmap.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Largest bitmap we agree to hold; far above any fax page (2048 x a few
// thousand rows) and well inside what size_t and int offsets can address.
constexpr std::size_t kMaxBitmapBytes = std::size_t(1) << 30;

bool SizeFits(int width, int height, std::size_t& bytes)
{
    if (width < 0 || height < 0)
        return false;
    bytes = static_cast<std::size_t>(MonoBitmap::RowBytesFor(width)) * static_cast<std::size_t>(height);
    return bytes <= kMaxBitmapBytes;
}

} // namespace

bool MonoBitmap::Create(int width, int height, bool set)
{
    std::size_t bytes = 0;
    if (!SizeFits(width, height, bytes))
        return false;
    // Filled apart from bits_, so that running out of memory leaves the old image and its sizes as
    // they were.
    std::vector<uint8_t> bits;
    try {
        bits.assign(bytes, set ? 0xFF : 0x00);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width_ = width;
    height_ = height;
    rowBytes_ = RowBytesFor(width);
    bits_ = std::move(bits);
    return true;
}

bool MonoBitmap::Assign(int width, int height, std::vector<uint8_t>&& bits)
{
    std::size_t bytes = 0;
    // The buffer must hold exactly the bytes of all rows; on false it has not been moved from and
    // stays with the caller.
    if (!SizeFits(width, height, bytes) || bits.size() != bytes)
        return false;
    width_ = width;
    height_ = height;
    rowBytes_ = RowBytesFor(width);
    bits_ = std::move(bits);
    return true;
}

void MonoBitmap::Clear()
{
    width_ = height_ = rowBytes_ = 0;
    std::vector<uint8_t>().swap(bits_);
}

void MonoBitmap::Fill(bool set)
{
    std::fill(bits_.begin(), bits_.end(), set ? 0xFF : 0x00);
}

void MonoBitmap::Invert()
{
    for (auto& b : bits_)
        b = static_cast<uint8_t>(~b);
}

void StretchMonoBlock(const MonoBitmap& src, int sx, int sy, int sw, int sh, MonoBitmap& dst, int dx, int dy, int dw,
                      int dh)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || src.IsEmpty() || dst.IsEmpty())
        return;

    // Source span [first, last) of destination index i along one axis.
    auto span = [](int64_t i, int64_t s, int64_t d, int64_t origin, int64_t& first, int64_t& last) {
        // Shrinking 3 to 2 gives the spans [0,1) and [1,3), so no source column is skipped.
        // Enlarging 2 to 3 would give the empty span [0,0) for index 0; widening it to one column
        // makes it [0,1), and the columns used are 0, 0, 1.
        first = i * s / d;
        last = (i + 1) * s / d;
        if (last <= first)
            last = first + 1;
        first += origin;
        last += origin;
    };

    // Destination columns that land inside dst, with their source columns
    // clipped to src (an empty clipped range means "all 1").
    const int colBegin = std::max(0, -dx);
    const int colEnd = std::min(dw, dst.Width() - dx);
    if (colBegin >= colEnd)
        return;
    std::vector<int> c0(colEnd - colBegin), c1(colEnd - colBegin);
    int64_t minCol = std::numeric_limits<int64_t>::max(), maxCol = -1;
    for (int i = colBegin; i < colEnd; ++i) {
        int64_t f, l;
        span(i, sw, dw, sx, f, l);
        f = std::max<int64_t>(f, 0);
        l = std::min<int64_t>(l, src.Width());
        c0[i - colBegin] = static_cast<int>(f);
        // A span wholly outside src ends with c0 equal to c1, so the pixel loop below does not run
        // and the pixel becomes 1.
        c1[i - colBegin] = static_cast<int>(std::max(f, l));
        if (f < l) {
            minCol = std::min(minCol, f);
            maxCol = std::max(maxCol, l);
        }
    }

    // One combined source row: the AND of every source row that falls on the
    // destination row, over the bytes the columns need.
    const int byteFirst = maxCol < 0 ? 0 : static_cast<int>(minCol >> 3);
    // The end is exclusive and rounded up: columns 5 to 17 give maxCol 18 and bytes 0 to 2. With
    // no column inside src both bounds are 0 and no byte is combined.
    const int byteLast = maxCol < 0 ? 0 : static_cast<int>((maxCol + 7) >> 3);
    std::vector<uint8_t> combined(src.RowBytes(), 0xFF);

    const int rowBegin = std::max(0, -dy);
    const int rowEnd = std::min(dh, dst.Height() - dy);
    for (int j = rowBegin; j < rowEnd; ++j) {
        int64_t f, l;
        span(j, sh, dh, sy, f, l);
        f = std::max<int64_t>(f, 0);
        l = std::min<int64_t>(l, src.Height());
        // Starting from all ones makes a destination row with no source row under it come out as
        // 1.
        std::fill(combined.begin() + byteFirst, combined.begin() + byteLast, 0xFF);
        for (int64_t r = f; r < l; ++r) {
            const uint8_t* row = src.Row(static_cast<int>(r));
            for (int b = byteFirst; b < byteLast; ++b)
                combined[b] &= row[b];
        }

        uint8_t* out = dst.Row(dy + j);
        for (int i = colBegin; i < colEnd; ++i) {
            bool on = true;
            // Pixels run from the high bit down: column 10 is bit 5 of byte 1. The first 0 ends
            // the scan, since it decides the pixel.
            for (int x = c0[i - colBegin]; x < c1[i - colBegin] && on; ++x)
                on = (combined[x >> 3] >> (7 - (x & 7))) & 1;
            const int ox = dx + i;
            const uint8_t m = static_cast<uint8_t>(0x80 >> (ox & 7));
            out[ox >> 3] = on ? static_cast<uint8_t>(out[ox >> 3] | m) : static_cast<uint8_t>(out[ox >> 3] & ~m);
        }
    }
}

bool StretchMonoBitmap(const MonoBitmap& src, int newWidth, int newHeight, MonoBitmap& out)
{
    if (newWidth <= 0 || newHeight <= 0)
        return false;
    MonoBitmap result;
    if (!result.Create(newWidth, newHeight))
        return false;
    StretchMonoBlock(src, 0, 0, src.Width(), src.Height(), result, 0, 0, newWidth, newHeight);
    // The result is built separately, so out may be src itself, and a failure leaves out
    // unchanged.
    out = std::move(result);
    return true;
}
