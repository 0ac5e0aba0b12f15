#include "faximage/pcxreader.h"

#include <cstring>
#include <new>

#include "platform/base/fxerrors.h"

namespace {

PcxReaderState* Reader(ConverterState* State)
{
    return static_cast<PcxReaderState*>(State->ReaderState);
}

uint16_t HeaderWord(const PcxReaderState* R, int offset)
{
    return static_cast<uint16_t>(R->Header[offset] | (R->Header[offset + 1] << 8));
}

uint16_t BytesPerLine(const PcxReaderState* R)
{
    return HeaderWord(R, 66);
}
uint8_t Version(const PcxReaderState* R)
{
    return R->Header[1];
}

// Manufacturer 10, run-length encoding, one bit per pixel in one plane, a
// width that fits the line (XMax - XMin + 1 pixels, like the other inputs'
// widths), a height no fax page outgrows, and rows of at least one byte (a
// row of none would never use up the picture's bytes).  The picture still
// ends when its data does; a height stored upside down says nothing.
bool CheckPcxHeader(const ConverterState* State, const PcxReaderState* R)
{
    const int xmin = HeaderWord(R, 4);
    const int ymin = HeaderWord(R, 6);
    const int xmax = HeaderWord(R, 8);
    const int ymax = HeaderWord(R, 10);
    const uint8_t planes = R->Header[65];
    return R->Header[0] == 10 && R->Header[2] == 1 && R->Header[3] == 1 && planes <= 1 && xmax >= xmin &&
           xmax - xmin < State->Width && (ymax < ymin || ymax - ymin < kMaxPageRows) && BytesPerLine(R) > 0;
}

int ReadPcxHeader(ConverterState* State, PcxReaderState* R)
{
    int rc = R->File.ReadExact(R->Header, kPcxHeaderSize);
    if (rc < 0)
        return rc;
    if (!CheckPcxHeader(State, R))
        return ecBadGraphicsFormat;
    R->ImageWidth = static_cast<uint16_t>(HeaderWord(R, 8) - HeaderWord(R, 4) + 1);
    ApplyImagePlacement(State, R->ImageWidth);
    R->BufCount = R->BufPos = 0;
    R->LastRefillEmpty = false;
    R->RunBound = (R->ImageWidth + 7u) / 8u;
    return 0;
}

int OpenPcxFile(ConverterState* State, PcxReaderState* R, const std::string& Name)
{
    int rc = R->File.Open(Name);
    if (rc < 0)
        return rc;
    uint64_t size = 0;
    if ((rc = R->File.Size(size)) == 0 && (rc = ReadPcxHeader(State, R)) == 0) {
        const uint64_t data = size - kPcxHeaderSize; // the header was read, so size >= 128
        R->Remaining = data > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(data);
        State->BytesTotal = R->Remaining;
        R->RunBound = R->ImageWidth / 8u;
        return 0;
    }
    R->File.Close();
    return rc;
}

int NextPcxByte(ConverterState* State, PcxReaderState* R, uint8_t& c)
{
    if (R->BufPos >= R->BufCount) {
        const uint32_t want = R->Remaining < kPcxReadBufferSize ? R->Remaining : kPcxReadBufferSize;
        std::size_t got = 0;
        int rc = R->File.ReadSome(R->ReadBuffer, want, got);
        if (rc < 0)
            return rc;
        R->BufCount = static_cast<uint32_t>(got);
        R->BufPos = 0;
        if (got == 0) {
            // The file is shorter than its table said: the picture ends here.
            R->LastRefillEmpty = true;
            R->Remaining = 0;
            return 1;
        }
    }
    c = R->ReadBuffer[R->BufPos++];
    State->BytesRead += 1;
    R->Remaining -= 1;
    return 0;
}

// One row, inverted (a 1 bit of a monochrome PCX picture is white).  Bits
// past the image width are padding, which writers fill with 0 (black once
// inverted): they come out white.
int DecodePcxRow(ConverterState* State, PcxReaderState* R, uint8_t* RasterLine)
{
    const uint32_t bpl = BytesPerLine(R);
    const bool bounded = Version(R) <= 3;
    uint32_t p = 0;
    uint32_t count = 0;
    bool afterCount = false;
    while (R->Remaining > 0 && p < bpl) {
        uint8_t c;
        int rc = NextPcxByte(State, R, c);
        if (rc < 0)
            return rc;
        if (rc > 0)
            break;
        if (afterCount) {
            if (p + count < kConverterBufferSize && (!bounded || p + count <= R->RunBound))
                std::memset(RasterLine + p, static_cast<uint8_t>(~c), count);
            p += count;
            afterCount = false;
        } else if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            afterCount = true;
        } else {
            if (p < kConverterBufferSize)
                RasterLine[p] = static_cast<uint8_t>(~c);
            p += 1;
        }
    }
    const uint32_t rowBytes = (R->ImageWidth + 7u) / 8u;
    const uint32_t written = p < kConverterBufferSize ? p : kConverterBufferSize;
    if (written > rowBytes)
        std::memset(RasterLine + rowBytes, 0, written - rowBytes);
    if (R->ImageWidth % 8 != 0)
        RasterLine[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (R->ImageWidth % 8));
    return 0;
}

int StartDcxPage(ConverterState* State, PcxReaderState* R, uint32_t page)
{
    const DcxPageTable* T = R->PageTable;
    int rc = R->File.Seek(T->Offsets[page - 1]);
    if (rc < 0 || (rc = ReadPcxHeader(State, R)) < 0)
        return rc;
    R->Remaining = T->Sizes[page - 1] - kPcxHeaderSize;
    return 0;
}

// Reads the page table.  Pages must follow each other in the file: offsets
// that repeat, go backwards, or leave no room for a page's header inside the
// file are refused, so every page has its own bytes and ends when they are used.
int OpenDcxFile(ConverterState* State, PcxReaderState* R, const std::string& Name)
{
    int rc = R->File.Open(Name);
    if (rc < 0)
        return rc;
    DcxPageTable* T = R->PageTable;
    *T = DcxPageTable{};
    uint8_t raw[4 + 4 * kDcxMaxPages] = {};
    std::size_t got = 0;
    uint64_t size = 0;
    if ((rc = R->File.ReadSome(raw, sizeof raw, got)) < 0 || (rc = R->File.Size(size)) < 0) {
        R->File.Close();
        return rc;
    }
    if (got < 4) {
        R->File.Close();
        return ecReadPastEnd;
    }
    auto le32 = [&](std::size_t i) {
        return uint32_t(raw[i]) | (uint32_t(raw[i + 1]) << 8) | (uint32_t(raw[i + 2]) << 16) |
               (uint32_t(raw[i + 3]) << 24);
    };
    T->Magic = le32(0);
    if (T->Magic != kDcxMagic) {
        R->File.Close();
        return ecBadGraphicsFormat;
    }
    uint32_t n = 0;
    while (n < kDcxMaxPages && 4 + 4 * (n + 1) <= got && le32(4 + 4 * n) != 0) {
        T->Offsets[n] = le32(4 + 4 * n);
        ++n;
    }
    T->PagesInFile = n;
    uint64_t total = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t end = k + 1 < n ? T->Offsets[k + 1] : size;
        if (end > size || end < uint64_t(T->Offsets[k]) + kPcxHeaderSize) {
            R->File.Close();
            return ecBadGraphicsFormat;
        }
        T->Sizes[k] = static_cast<uint32_t>(end - T->Offsets[k]);
        total += T->Sizes[k] - kPcxHeaderSize;
    }
    if (n == 0) {
        // No page to read: the first "header" would be the table itself.
        R->File.Close();
        return ecBadGraphicsFormat;
    }
    State->BytesTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    if ((rc = StartDcxPage(State, R, 1)) < 0) {
        R->File.Close();
        return rc;
    }
    return 0;
}

void FreePcxState(PcxReaderState*& R)
{
    if (!R)
        return;
    delete[] R->ReadBuffer;
    delete R->PageTable;
    delete R;
    R = nullptr;
}

PcxReaderState* AllocPcxState()
{
    auto* R = new (std::nothrow) PcxReaderState;
    if (!R)
        return nullptr;
    R->ReadBuffer = new (std::nothrow) uint8_t[kPcxReadBufferSize];
    if (!R->ReadBuffer) {
        delete R;
        return nullptr;
    }
    return R;
}

void FreeReader(ConverterState*& State)
{
    if (!State)
        return;
    auto* R = Reader(State);
    FreePcxState(R);
    State->ReaderState = nullptr;
    FreeConverter(State);
}

} // namespace

int CreatePcxReader(ConverterState*& State)
{
    State = nullptr;
    PcxReaderState* R = AllocPcxState();
    if (!R)
        return ecOutOfMemory;
    int rc = CreateConverter(State, R, ReadPcxLine, OpenPcxInput, ClosePcxInput, "PCX");
    if (rc < 0) {
        FreePcxState(R);
        State = nullptr;
    }
    return rc;
}

void FreePcxReader(ConverterState*& State)
{
    FreeReader(State);
}

int CreateDcxReader(ConverterState*& State)
{
    State = nullptr;
    auto* table = new (std::nothrow) DcxPageTable;
    if (!table)
        return ecOutOfMemory;
    PcxReaderState* R = AllocPcxState();
    if (!R) {
        delete table;
        return ecOutOfMemory;
    }
    R->PageTable = table;
    int rc = CreateConverter(State, R, ReadDcxLine, OpenDcxInput, CloseDcxInput, "DCX");
    if (rc < 0) {
        FreePcxState(R);
        State = nullptr;
    }
    return rc;
}

void FreeDcxReader(ConverterState*& State)
{
    FreeReader(State);
}

int OpenPcxInput(ConverterState* State, const std::string& Name)
{
    return OpenPcxFile(State, Reader(State), Name);
}

int ReadPcxLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    PcxReaderState* R = Reader(State);
    MorePages = false;
    EndOfPage = R->Remaining == 0 || R->LastRefillEmpty;
    if (EndOfPage)
        return 0;
    std::memset(RasterLine, 0, kConverterBufferSize);
    int rc = DecodePcxRow(State, R, RasterLine);
    if (rc < 0)
        return rc;
    // The whole row moves, its last partial byte included, also on the
    // picture's last row.
    const uint32_t shift = static_cast<uint32_t>(State->CenterBytes);
    const uint32_t rowBytes = (R->ImageWidth + 7u) / 8u;
    if (shift > 0 && shift + rowBytes < kConverterBufferSize) {
        std::memmove(RasterLine + shift, RasterLine, rowBytes);
        std::memset(RasterLine, 0, shift);
    }
    Len = BytesPerLine(R);
    return 0;
}

void ClosePcxInput(ConverterState* State)
{
    Reader(State)->File.Close();
}

int OpenDcxInput(ConverterState* State, const std::string& Name)
{
    return OpenDcxFile(State, Reader(State), Name);
}

int ReadDcxLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    int rc = ReadPcxLine(State, RasterLine, Len, EndOfPage, MorePages);
    if (rc < 0 || !EndOfPage)
        return rc;
    PcxReaderState* R = Reader(State);
    MorePages = static_cast<uint32_t>(State->CurrentPage) < R->PageTable->PagesInFile;
    if (MorePages)
        return StartDcxPage(State, R, static_cast<uint32_t>(State->CurrentPage) + 1);
    return 0;
}

void CloseDcxInput(ConverterState* State)
{
    Reader(State)->File.Close();
}
