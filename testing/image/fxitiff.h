#pragma once

// Test-only oracle: hands MH data that we wrote to libtiff, an independent
// decoder, by wrapping it as a TIFF (Compression 3, FillOrder 2).

#include <cstdint>
#include <string>
#include <vector>

#include "testing/util/tempdir.h" // ScratchDir

namespace testing_fx {

using Row = std::vector<uint8_t>; // width / 8 bytes, most significant bit leftmost, 1 = black

// The page's coded data as one bit stream: record pages have their records'
// bytes joined (each record starts at a byte boundary), raw pages their bytes.
// Returns false when the file or page cannot be read.
bool ReadFxiPageStream(const std::string& fxiPath, unsigned page, std::vector<uint8_t>& stream, int* width = nullptr,
                       bool* fine = nullptr);

// Writes stream as a one-strip TIFF of rows lines.
bool WriteMhAsTiff(const std::string& tiffPath, const std::vector<uint8_t>& stream, int width, bool fine, int rows);

// Decodes rows lines of stream with libtiff.  Returns false (and says why in
// error) when libtiff rejects the data.
bool DecodeMhWithLibtiff(const std::vector<uint8_t>& stream, int width, int rows, std::vector<Row>& out,
                         std::string* error = nullptr);

// Encodes rows with the program's code tables, the plain way (EOL, then runs),
// for tests that need hand-made coded lines.
std::vector<uint8_t> EncodeRowsPlain(const std::vector<Row>& rows, int width);

} // namespace testing_fx
