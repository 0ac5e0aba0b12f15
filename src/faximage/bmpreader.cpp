#include "faximage/bmpreader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <unistd.h>

#include "faximage/colourbitmap.h"
#include "platform/base/fxerrors.h"
#include "faximage/monobitmap.h"
#include "faximage/monobmp.h"
#include "platform/base/yieldpump.h"

namespace {

BmpReaderState* Reader(ConverterState* State)
{
    return static_cast<BmpReaderState*>(State->ReaderState);
}
const BmpReaderState* Reader(const ConverterState* State)
{
    return static_cast<const BmpReaderState*>(State->ReaderState);
}

int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kPaletteEntrySize = 4; // blue, green, red, reserved

int Grey(const uint8_t* entry)
{
    return (entry[0] + entry[1] + entry[2]) / 3;
}

// Reads the two palette entries that follow the info header, when the file
// has room for them before its pixels, and decides which bit value is black:
// the darker entry (both, or neither, when they are equally dark or light).
// Without a palette the usual one (index 0 black) is taken.
int ReadBmpPalette(BmpReaderState* R, uint64_t pixelOffset)
{
    R->ZeroIsBlack = true;
    R->OneIsBlack = false;
    const uint64_t at = kBmpFileHeaderSize + static_cast<uint32_t>(Le32(R->InfoHeader));
    if (at + 2 * kPaletteEntrySize > pixelOffset)
        return 0;
    uint8_t palette[2 * kPaletteEntrySize];
    int rc = R->File.Seek(at);
    if (rc < 0 || (rc = R->File.ReadExact(palette, sizeof palette)) < 0)
        return rc;
    const int g0 = Grey(palette);
    const int g1 = Grey(palette + kPaletteEntrySize);
    constexpr int kMidGrey = 128;
    R->ZeroIsBlack = g0 < g1 || (g0 == g1 && g0 < kMidGrey);
    R->OneIsBlack = g1 < g0 || (g0 == g1 && g1 < kMidGrey);
    return 0;
}

// Bits of a row's last byte that lie inside the image.
uint8_t LastByteMask(int32_t width)
{
    return static_cast<uint8_t>(0xFF00 >> (width % 8 == 0 ? 8 : width % 8));
}

void DeleteDitherFile()
{
    if (DitherFileMade)
        ::unlink(DitherFileName.c_str());
    DitherFileMade = false;
}

} // namespace

// ---- BMP input --------------------------------------------------------------

int CreateBmpReader(ConverterState*& State)
{
    State = nullptr;
    auto* R = new (std::nothrow) BmpReaderState;
    if (!R)
        return ecOutOfMemory;
    int rc = CreateConverter(State, R, ReadBmpLine, OpenBmpInput, CloseBmpInput, "BMP");
    if (rc < 0) {
        delete R;
        State = nullptr;
    }
    return rc;
}

void FreeBmpReader(ConverterState*& State)
{
    if (!State)
        return;
    delete Reader(State);
    State->ReaderState = nullptr;
    FreeConverter(State);
}

bool CheckBmpHeader(const ConverterState* State)
{
    const BmpReaderState* R = Reader(State);
    // Shorter (OS/2) info headers lay their fields out differently; any
    // compression leaves the pixel data no plain rows of bits.
    return R->FileHeader[0] == 'B' && R->FileHeader[1] == 'M' &&
           static_cast<uint32_t>(Le32(R->InfoHeader)) >= kBmpInfoHeaderSize && Le32(R->InfoHeader + 16) == 0 &&
           Le16(R->InfoHeader + 14) == 1 && R->Width > 0 && R->Width <= State->Width && R->Height >= 0 &&
           R->Height <= kMaxPageRows;
}

int OpenBmpFile(ConverterState* State, const std::string& Name)
{
    BmpReaderState* R = Reader(State);
    int rc = R->File.Open(Name);
    if (rc < 0)
        return rc;
    if ((rc = R->File.ReadExact(R->FileHeader, sizeof R->FileHeader)) < 0 ||
        (rc = R->File.ReadExact(R->InfoHeader, sizeof R->InfoHeader)) < 0) {
        R->File.Close();
        // Too short to hold its own headers: no bitmap file at all.
        return rc == ecReadPastEnd ? ecBadGraphicsFormat : rc;
    }
    R->Width = Le32(R->InfoHeader + 4);
    R->Height = Le32(R->InfoHeader + 8);
    if (!CheckBmpHeader(State)) {
        R->File.Close();
        return ecBadGraphicsFormat;
    }
    return 0;
}

int OpenBmpInput(ConverterState* State, const std::string& Name)
{
    BmpReaderState* R = Reader(State);
    DitherFileMade = false;
    std::string name2;
    try {
        // A picture wider than the line or taller than a page is refused
        // below: it is not decoded and dithered first.
        name2 = DitherToMonochrome(Name, State->Width, kMaxPageRows);
    } catch (...) {
        // The file is then judged as it stands.
        name2 = Name;
    }
    int rc = OpenBmpFile(State, name2);
    uint64_t size = 0;
    // The rows lie at the header's pixel-data offset, whatever follows them
    // (some writers pad the file).  An offset inside the headers, or rows
    // that the file cannot hold from there on, make no picture.
    const uint64_t start = static_cast<uint32_t>(Le32(R->FileHeader + 10));
    if (rc == 0 && (rc = R->File.Size(size)) == 0) {
        R->RowBytes = (static_cast<uint32_t>(R->Width) + 7) / 8;
        R->RowStride = (R->RowBytes + 3) & ~3u;
        const uint64_t pixels = uint64_t(R->RowStride) * uint64_t(R->Height);
        if (start < kBmpFileHeaderSize + static_cast<uint32_t>(Le32(R->InfoHeader)) || start > size ||
            pixels > size - start)
            rc = ecBadGraphicsFormat;
        else
            rc = ReadBmpPalette(R, start);
        if (rc < 0)
            R->File.Close();
    }
    if (rc < 0) {
        // The page loop ends at once on a failed open: the copy goes now.
        DeleteDitherFile();
        return rc;
    }
    ApplyImagePlacement(State, R->Width);
    const uint64_t total = uint64_t(R->RowBytes) * uint64_t(R->Height);
    State->BytesTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    // Bottom-up: the top row is the last one of the pixel data.
    R->NextRowPos = R->Height > 0 ? start + uint64_t(R->RowStride) * uint64_t(R->Height - 1) : start;
    return 0;
}

int ReadBmpLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    BmpReaderState* R = Reader(State);
    MorePages = false;
    EndOfPage = State->CurrentLine > R->Height;
    if (EndOfPage)
        return 0;
    int rc = R->File.Seek(R->NextRowPos);
    if (rc < 0 || (rc = R->File.ReadExact(RasterLine, R->RowBytes)) < 0)
        return rc;
    State->BytesRead += R->RowBytes;
    // Each bit value becomes black (1) where the palette makes it black.
    const uint8_t ones = R->OneIsBlack ? 0xFF : 0x00;
    const uint8_t zeros = R->ZeroIsBlack ? 0xFF : 0x00;
    for (uint32_t i = 0; i < R->RowBytes; ++i)
        RasterLine[i] = static_cast<uint8_t>((RasterLine[i] & ones) | (~RasterLine[i] & zeros));
    RasterLine[R->RowBytes - 1] &= LastByteMask(R->Width); // the padding past the width is white
    const uint32_t shift = static_cast<uint32_t>(State->CenterBytes);
    if (shift > 0) {
        std::memmove(RasterLine + shift, RasterLine, R->RowBytes);
        std::memset(RasterLine, 0, shift);
    }
    R->NextRowPos -= R->RowStride;
    Len = static_cast<int32_t>(R->RowBytes);
    return 0;
}

void CloseBmpInput(ConverterState* State)
{
    Reader(State)->File.Close();
}

// ---- dithering --------------------------------------------------------------

uint32_t DitherIndex(uint32_t A, uint32_t B, uint32_t N)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < N; ++i) {
        r = (((A ^ B) & 1) << 1) | (r << 1) | (B & 1);
        A >>= 1;
        B >>= 1;
    }
    return r;
}

TDitherMatrix::TDitherMatrix()
{
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t j = 0; j < 16; ++j)
            Matrix[i][j] = static_cast<int32_t>(DitherIndex(i, j, 4) * 4);
}

uint32_t DitherPixel(const TDitherMatrix& Matrix, uint32_t X, uint32_t Y, uint32_t Colour)
{
    const int32_t grey = static_cast<int32_t>((((Colour >> 16) & 0xFF) + ((Colour >> 8) & 0xFF) + (Colour & 0xFF)) / 3);
    return grey > Matrix.Entry(X, Y) ? 0xFFFFFFu : 0u;
}

std::string MakeDitherFileName()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        dir = "/tmp";
    std::string pattern = (dir / "~DITXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file: " + std::string(std::strerror(errno)));
    ::close(fd);
    return std::string(buf.data());
}

namespace {

// True when Name is a BMP file of one bit per pixel: it needs no copy, and no
// picture loader has to read it.
bool IsOneBitBmp(const std::string& Name)
{
    InputFile f;
    uint8_t head[30];
    if (f.Open(Name) < 0 || f.ReadExact(head, sizeof head) < 0)
        return false;
    return head[0] == 'B' && head[1] == 'M' && Le16(head + 28) == 1;
}

} // namespace

std::string DitherToMonochrome(const std::string& Name, int MaxWidth, int MaxHeight)
{
    if (IsOneBitBmp(Name))
        return Name;
    ColourBitmapLoader load = GetColourBitmapLoader();
    if (!load)
        throw std::runtime_error("no picture loader installed");
    ColourBitmap picture;
    if (!load(Name, MaxWidth, MaxHeight, picture))
        throw std::runtime_error("cannot load " + Name);
    if (picture.Width > MaxWidth || picture.Height > MaxHeight)
        throw std::runtime_error("picture too large for a page: " + Name);
    if (picture.Monochrome)
        return Name;
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() != static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height))
        throw std::runtime_error("unusable picture " + Name);

    MonoBitmap copy;
    if (!copy.Create(picture.Width, picture.Height))
        throw std::bad_alloc();
    YieldToMessageLoop();
    {
        const TDitherMatrix matrix;
        for (int x = 0; x < picture.Width; ++x)
            for (int y = 0; y < picture.Height; ++y) {
                const uint32_t c = picture.Pixels[static_cast<std::size_t>(y) * picture.Width + x];
                copy.SetPixel(x, y, DitherPixel(matrix, x, y, c) == 0); // 1 = black in the copy
            }
    }
    YieldToMessageLoop();

    const std::string name = MakeDitherFileName();
    const int rc = WriteMonoBmpFile(name, copy);
    if (rc < 0) {
        ::unlink(name.c_str());
        throw std::runtime_error("cannot write " + name);
    }
    DitherFileName = name;
    DitherFileMade = true;
    return DitherFileName;
}

// ---- bitmap-handle input ----------------------------------------------------

namespace {
BitmapReaderState* BitmapReader(ConverterState* State)
{
    return static_cast<BitmapReaderState*>(State->ReaderState);
}
} // namespace

int CreateBitmapReader(ConverterState*& State)
{
    State = nullptr;
    auto* R = new (std::nothrow) BitmapReaderState;
    if (!R)
        return ecOutOfMemory;
    int rc = CreateConverter(State, R, ReadBitmapLine, OpenBitmapInput, CloseBitmapInput, "");
    if (rc < 0) {
        delete R;
        State = nullptr;
    }
    return rc;
}

void FreeBitmapReader(ConverterState*& State)
{
    if (!State)
        return;
    delete BitmapReader(State);
    State->ReaderState = nullptr;
    FreeConverter(State);
}

void SetBitmapReaderBitmap(ConverterState* State, const MonoBitmap* Bitmap)
{
    BitmapReader(State)->BitmapHandle = Bitmap;
}

int OpenBitmapInput(ConverterState* State, const std::string&)
{
    BitmapReaderState* R = BitmapReader(State);
    if (!R->BitmapHandle || R->BitmapHandle->IsEmpty())
        return ecBadArgument;
    const MonoBitmap& b = *R->BitmapHandle;
    // Rows wider than the line would not fit the raster line.
    if (b.Width() > State->Width)
        return ecBadGraphicsFormat;
    R->RowBytes = static_cast<uint32_t>(b.RowBytes());
    R->RowCount = static_cast<uint32_t>(b.Height());
    const uint64_t total = uint64_t(R->RowBytes) * R->RowCount;
    State->BytesTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    R->CurrentRow = 1;
    R->Offset = 0;
    ApplyImagePlacement(State, b.Width());
    try {
        R->Bits.assign(b.Bits(), b.Bits() + b.SizeBytes());
    } catch (const std::bad_alloc&) {
        return ecOutOfMemory;
    }
    return 0;
}

int ReadBitmapLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    BitmapReaderState* R = BitmapReader(State);
    MorePages = false;
    EndOfPage = R->CurrentRow > R->RowCount;
    if (EndOfPage)
        return 0;
    const int width = R->BitmapHandle->Width();
    const uint32_t used = (static_cast<uint32_t>(width) + 7) / 8; // the padding past the width stays white
    uint8_t* dst = RasterLine + State->CenterBytes;
    for (uint32_t i = 0; i < used; ++i)
        dst[i] = static_cast<uint8_t>(~R->Bits[R->Offset + i]);
    dst[used - 1] &= LastByteMask(width);
    R->Offset += R->RowBytes;
    R->CurrentRow += 1;
    State->BytesRead += R->RowBytes;
    Len = State->Width / 8;
    return 0;
}

void CloseBitmapInput(ConverterState* State)
{
    BitmapReaderState* R = BitmapReader(State);
    R->Bits.clear();
    R->Bits.shrink_to_fit();
    R->RowBytes = R->RowCount = R->CurrentRow = 0;
    R->Offset = 0;
}
