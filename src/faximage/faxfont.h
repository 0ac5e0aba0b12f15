#pragma once

// The built-in fax font, embedded in the program: 16384 bytes, the small
// font (256 glyphs of 8 rows x 2 bytes, 12 pixels wide) at offset 0 and the
// standard font (256 glyphs of 16 rows x 3 bytes, 20 pixels wide) at 4096.
// Glyph n is code page 437 character n; rows top to bottom, most significant
// bit leftmost, 1 = black.  Generated at build time from data/faxfont.

#include <cstddef>
#include <cstdint>

constexpr std::size_t kFaxFontTableSize = 16384;
constexpr std::size_t kFaxFontStandardOffset = 4096;

extern const uint8_t kFaxFontTable[kFaxFontTableSize];
