#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A monochrome bitmap as the fax image machinery keeps it in memory: one bit
// per pixel, rows top-down, every row a whole number of 16-bit words (an even
// number of bytes), pixel x of a row in bit 7 - (x mod 8) of byte x div 8, so
// the leftmost pixel is the most significant bit of the row's first byte.
//
// What a 1 bit means is the owner's business: page bitmaps are stored
// inverted (0 = black fax pixel), which is how the viewer and the printer
// draw them.  Qt images are made from it only at the edge (display, print,
// clipboard).
//
// Bits past the width in a row's last word belong to the bitmap too: they
// are kept as they were written and are never part of the picture.
class MonoBitmap {
public:
    MonoBitmap() = default;

    // Bytes in one row of a bitmap of the given width: the width rounded up
    // to a multiple of 16 pixels, in bytes.
    static constexpr int RowBytesFor(int width) { return width <= 0 ? 0 : ((width + 15) / 16) * 2; }

    // Makes a width x height bitmap with every bit 0 (or 1 when set is true).
    // A width or height of 0 gives an empty bitmap.  False, with the bitmap
    // left as it was, when a size is negative or the memory cannot be had.
    bool Create(int width, int height, bool set = false);

    // Takes over rows already packed in this layout: bits must hold exactly
    // RowBytesFor(width) * height bytes.  False (nothing taken) otherwise.
    bool Assign(int width, int height, std::vector<uint8_t>&& bits);

    // Back to the empty bitmap; frees the memory.
    void Clear();

    bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int RowBytes() const { return rowBytes_; }
    std::size_t SizeBytes() const { return bits_.size(); }

    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }
    uint8_t* Row(int y) { return bits_.data() + static_cast<std::size_t>(y) * rowBytes_; }
    const uint8_t* Row(int y) const { return bits_.data() + static_cast<std::size_t>(y) * rowBytes_; }

    // Single pixels; coordinates must lie inside the bitmap.
    bool Pixel(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void SetPixel(int x, int y, bool on)
    {
        uint8_t& b = Row(y)[x >> 3];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        b = on ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
    }

    // Every bit to 1 (set) or 0, padding included.
    void Fill(bool set);
    // Flips every bit, padding included.
    void Invert();

    bool operator==(const MonoBitmap& other) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    int rowBytes_ = 0;
    std::vector<uint8_t> bits_;
};

// Stretches the block (sx, sy, sw, sh) of src onto the block (dx, dy, dw, dh)
// of dst, the way a plain source copy in the default stretch mode does: when a
// block is shrunk, the source pixels that fall on one destination pixel are
// combined by AND, so 0 bits (black on an inverted page) survive; when it is
// enlarged, source pixels are repeated.  Destination pixel (i, j) takes the
// source columns [i*sw/dw, (i+1)*sw/dw) and rows [j*sh/dh, (j+1)*sh/dh), or the
// single column i*sw/dw (row j*sh/dh) when that range is empty.  Parts of
// either block that lie outside their bitmap are skipped (source pixels
// outside src count as 1).  Sizes <= 0 copy nothing.
void StretchMonoBlock(const MonoBitmap& src, int sx, int sy, int sw, int sh, MonoBitmap& dst, int dx, int dy, int dw,
                      int dh);

// A new newWidth x newHeight bitmap holding all of src stretched onto it.
// False, with out untouched, when a size is not positive or the memory cannot
// be had.
bool StretchMonoBitmap(const MonoBitmap& src, int newWidth, int newHeight, MonoBitmap& out);
