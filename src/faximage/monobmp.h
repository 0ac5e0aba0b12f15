#pragma once

// One-bit BMP files as the program writes them: BITMAPFILEHEADER and
// BITMAPINFOHEADER, a two-entry palette with index 0 black and index 1 white,
// rows bottom-up padded to four bytes, and nothing after the pixels (the BMP
// input reads rows from the end of the file backwards).

#include <cstdint>
#include <string>

class MonoBitmap;

// Writes a width x height picture whose rows (top-down, most significant bit
// leftmost) hold 1 for black; rowStride is the distance between rows in
// bytes.  Bits past the width are written white.  0 or a negative error code
// (the negated I/O result; -1002 for a size that is not positive).
int WriteMonoBmpFile(const std::string& path, int width, int height, const uint8_t* rows, std::size_t rowStride);

// The same for a bitmap whose 1 bits are black.
int WriteMonoBmpFile(const std::string& path, const MonoBitmap& bitmap);
