#pragma once

// The TIFF input of the converter: one bilevel picture, uncompressed or
// PackBits, in either byte order and either fill order, from the first image
// directory of the file, delivered as the raster lines of one fax page.  Nothing in the file is
// trusted: a directory whose sizes do not fit the page or the file is -8002.

#include <cstdint>
#include <vector>

#include "faximage/converter.h"
#include "faximage/inputfile.h"

constexpr uint32_t kTiffReadBufferSize = 8192;

struct TiffReaderState {
    bool Intel = false;           // "II": least significant byte first
    uint16_t LastByteMask = 0xFF; // bits of a row's last byte inside the image
    uint32_t BufCount = 0;
    uint32_t BufPos = 0;
    uint32_t CurrentStrip = 0; // from 1
    uint32_t RowInStrip = 0;   // next row of that strip, from 1
    uint32_t ImageWidth = 0;
    uint32_t ImageLength = 0;
    uint32_t RowBytes = 0;
    uint32_t RowsInStrip = 0;
    uint16_t Compression = 1;
    uint16_t Photometric = 0;
    uint16_t FillOrder = 1; // tag 266: 2 packs each byte's pixels from its least significant bit
    uint32_t RowsPerStrip = 0;
    uint32_t StripOffsets = 0; // the one strip's offset, or where the offsets array lies
    uint32_t StripCount = 0;
    uint16_t StripOffsetsType = 0;
    uint8_t StripOffsetsField[4] = {}; // the tag's value field as stored (arrays of up to 4 bytes live here)
    std::vector<uint32_t> StripTable;  // strip offsets, only when StripCount > 1
    uint32_t StripByteCounts = 0;      // kept for completeness; rows are read by the image's size
    uint8_t* ReadBuffer = nullptr;     // kTiffReadBufferSize bytes, owned
    InputFile File;
};

int CreateTiffReader(ConverterState*& State);
void FreeTiffReader(ConverterState*& State);

int OpenTiffInput(ConverterState* State, const std::string& Name);
int ReadTiffLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void CloseTiffInput(ConverterState* State);
