#pragma once

// The line encoder: one raster line (most significant bit leftmost, 1 =
// black) becomes an EOL at a byte boundary followed by the T.4 Modified
// Huffman codes of its runs, with LeftMargin white pixels in front, in
// State->CodeBuffer.  The encoder keeps no state outside its ConverterState,
// so each thread that codes lines uses a state of its own.  The code tables
// must have been prepared by InitFaxEngineUnit.

#include <cstdint>

#include "faximage/converter.h"

constexpr uint32_t kEndOfPageCodeLength = 12;

// Zeroes all of CodeBuffer; position byte 0, bit 0.
void ResetCodeBuffer(ConverterState* State);
// Appends one code (in the file's bit order, Length 1..16) at the current bit position.
void AppendCodeBits(ConverterState* State, uint16_t Code, uint16_t Length);
// Appends the code of one run (0..2623 pixels) of the given colour.
void EmitRunCode(ConverterState* State, uint32_t Run, bool White);
// Appends the runs of one raster line, left margin included.
void EncodeLineRuns(ConverterState* State, const uint8_t* RasterLine);
// Builds the complete coded line: afterwards CodeBuffer[0 .. CodeBytePos-1]
// holds it.  RasterLine holds at least Width div 8 bytes.
void EncodeRasterLine(ConverterState* State, const uint8_t* RasterLine);
// Puts the 12-byte end-of-page code (seven EOLs) into Buffer and sets Len to
// 12; CodeBuffer is used as scratch.
void MakeEndOfPageCode(ConverterState* State, uint8_t* Buffer, uint32_t& Len);
// Builds a blank line for a page's top margin in CodeBuffer: a 12-bit EOL, a
// white run of Width pixels, zero fill and one more zero byte.
void MakeBlankLineCode(ConverterState* State);
