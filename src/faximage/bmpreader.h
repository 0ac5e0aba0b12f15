#pragma once

// The bitmap inputs of the converter.  The BMP input reads a one-bit Windows
// bitmap file as one fax page, top row first (the rows of a bottom-up bitmap
// from its pixel-data offset, last row first), black where the palette says
// so; a colour file is first dithered into a temporary one-bit copy, which the
// page loop deletes when the conversion ends.  The
// bitmap-handle input reads a monochrome bitmap held in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/converter.h"
#include "faximage/inputfile.h"

class MonoBitmap;

struct BmpReaderState {
    uint32_t RowBytes = 0;   // bytes of one image row
    uint32_t RowStride = 0;  // bytes of one row in the file: RowBytes rounded up to 4
    uint64_t NextRowPos = 0; // file position of the next row to deliver
    InputFile File;
    uint8_t FileHeader[14] = {}; // BITMAPFILEHEADER
    uint8_t InfoHeader[40] = {}; // BITMAPINFOHEADER (the start of any later, longer one)
    int32_t Width = 0;           // biWidth
    int32_t Height = 0;          // biHeight
    // Which bit values the palette makes black: index 0 alone for the usual
    // black-and-white palette, index 1 alone for a white-first one.
    bool ZeroIsBlack = true;
    bool OneIsBlack = false;
};

int CreateBmpReader(ConverterState*& State);
void FreeBmpReader(ConverterState*& State);

int OpenBmpInput(ConverterState* State, const std::string& Name);
int ReadBmpLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void CloseBmpInput(ConverterState* State);

// Opens Name and checks its headers; 0, the negated I/O result, or -8002.
int OpenBmpFile(ConverterState* State, const std::string& Name);
// "BM", an info header of at least 40 bytes, no compression, one bit per
// pixel, a width of 1 .. Width pixels (the whole line), and a height of
// 0 .. kMaxPageRows rows (bottom-up).
bool CheckBmpHeader(const ConverterState* State);

// The name of a one-bit bitmap file with the picture of Name: Name itself
// when it holds one bit per pixel, else a dithered temporary copy (then
// DitherFileName and DitherFileMade are set).  Throws std::runtime_error when
// the picture cannot be loaded, is larger than MaxWidth x MaxHeight pixels,
// or the copy cannot be written.
std::string DitherToMonochrome(const std::string& Name, int MaxWidth = kWideWidth, int MaxHeight = kMaxPageRows);
// A new, empty, unique file for the dithered copy, in the system's temporary
// folder; its full name.  Throws std::runtime_error when none can be made.
std::string MakeDitherFileName();

// The 16 x 16 ordered-dither threshold table.
class TDitherMatrix {
public:
    TDitherMatrix();
    int32_t Entry(uint32_t i, uint32_t j) const { return Matrix[i & 15][j & 15]; }
    int32_t Matrix[16][16];
};

uint32_t DitherIndex(uint32_t A, uint32_t B, uint32_t N);
// White 0xFFFFFF when the grey of Colour exceeds the threshold at (X mod 16, Y mod 16), else black 0.
uint32_t DitherPixel(const TDitherMatrix& Matrix, uint32_t X, uint32_t Y, uint32_t Colour);

// The bitmap-handle input.  Nothing in the program supplies a bitmap; the
// input reads the one set with SetBitmapReaderBitmap, whose 0 bits are black
// (the way page bitmaps keep them).
struct BitmapReaderState {
    const MonoBitmap* BitmapHandle = nullptr; // not owned
    uint32_t RowBytes = 0;
    uint32_t RowCount = 0;
    uint32_t CurrentRow = 0;   // from 1
    uint64_t Offset = 0;       // of the next row in Bits
    std::vector<uint8_t> Bits; // copy of the bitmap's rows while the input is open
};

int CreateBitmapReader(ConverterState*& State);
void FreeBitmapReader(ConverterState*& State);
void SetBitmapReaderBitmap(ConverterState* State, const MonoBitmap* Bitmap);
int OpenBitmapInput(ConverterState* State, const std::string& Name);
int ReadBitmapLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void CloseBitmapInput(ConverterState* State);
