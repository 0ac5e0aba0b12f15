/*
 * Reads a one-bit TIFF picture, uncompressed or PackBits, and delivers it as raster lines in which
 * 1 is black. CreateTiffReader registers the open, read and close functions, which share a
 * TiffReaderState. Opening reads the header and one directory, refuses pictures the row reader
 * cannot handle and moves to the first strip. ReadTiffLine then takes one row per call through the
 * read buffer and seeks only when a strip is used up, so rows come strictly from the top down.
 */
#include "faximage/tiffreader.h"

#include <cstring>
#include <new>

#include "platform/base/fxerrors.h"

namespace {

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kCompressionPackBits = 32773;

constexpr uint16_t kFillMsbFirst = 1;
constexpr uint16_t kFillLsbFirst = 2;

// Swaps the halves, then the pairs, then the single bits: 0x01 becomes 0x10, then 0x40, then 0x80.
uint8_t ReverseBits(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

TiffReaderState* Reader(ConverterState* State)
{
    return static_cast<TiffReaderState*>(State->ReaderState);
}

// The end of the file is an error here, not a normal result, so the loops over directory entries
// and PackBits counts stop on a truncated file.
int ReadTiffByte(TiffReaderState* R, uint8_t& b)
{
    if (R->BufPos >= R->BufCount) {
        std::size_t got = 0;
        int rc = R->File.ReadSome(R->ReadBuffer, kTiffReadBufferSize, got);
        if (rc < 0)
            return rc;
        if (got == 0)
            return ecDeviceRead; // the file ended inside the header, a table or a row
        R->BufCount = static_cast<uint32_t>(got);
        R->BufPos = 0;
    }
    b = R->ReadBuffer[R->BufPos++];
    return 0;
}

int ReadTiffBytes(TiffReaderState* R, uint8_t* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        int rc = ReadTiffByte(R, out[i]);
        if (rc < 0)
            return rc;
    }
    return 0;
}

// The bytes 01 02 give 0x0201 when Intel is set and 0x0102 when not. ReadTiffHeader has to set
// Intel before Word or Long is used.
uint16_t Word(const TiffReaderState* R, const uint8_t* p)
{
    return R->Intel ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Long(const TiffReaderState* R, const uint8_t* p)
{
    return R->Intel ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24))
                    : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// On failure w is left as it was, so callers must test the result before using it.
int ReadTiffWord(TiffReaderState* R, uint16_t& w)
{
    uint8_t b[2];
    int rc = ReadTiffBytes(R, b, 2);
    if (rc == 0)
        w = Word(R, b);
    return rc;
}

int ReadTiffLong(TiffReaderState* R, uint32_t& v)
{
    uint8_t b[4];
    int rc = ReadTiffBytes(R, b, 4);
    if (rc == 0)
        v = Long(R, b);
    return rc;
}

int SeekTiff(TiffReaderState* R, uint32_t position)
{
    // The buffered bytes belong to the old position. If they were kept, ReadTiffByte would go on
    // serving them after the seek.
    R->BufCount = 0;
    R->BufPos = 0;
    return R->File.Seek(position);
}

// ReadStripTable never meets the 0, because ReadTiffTag accepts only SHORT and LONG strip offsets.
int TypeSize(uint16_t type)
{
    switch (type) {
    case kTypeByte: return 1;
    case kTypeShort: return 2;
    case kTypeLong: return 4;
    default: return 0;
    }
}

// A single value held in the value field, read by its type (a SHORT sits in
// the first two bytes whatever the byte order).  False for a type that holds
// no plain unsigned number.
bool FieldValue(const TiffReaderState* R, uint16_t type, const uint8_t* field, uint32_t& value)
{
    switch (type) {
    case kTypeByte: value = field[0]; return true;
    case kTypeShort: value = Word(R, field); return true;
    case kTypeLong: value = Long(R, field); return true;
    default: return false;
    }
}

int ReadTiffHeader(TiffReaderState* R)
{
    uint8_t mark[2];
    int rc = ReadTiffBytes(R, mark, 2);
    if (rc < 0)
        return rc;
    // The byte order has to be known before the version and the directory offset can be read.
    if (mark[0] == 'I' && mark[1] == 'I')
        R->Intel = true;
    else if (mark[0] == 'M' && mark[1] == 'M')
        R->Intel = false;
    else
        return ecBadGraphicsFormat;
    uint16_t version;
    uint32_t first;
    if ((rc = ReadTiffWord(R, version)) < 0 || (rc = ReadTiffLong(R, first)) < 0)
        return rc;
    // An offset of 0 makes no seek; reading goes on at byte 8, just after the header.
    return first > 0 ? SeekTiff(R, first) : 0;
}

// Takes one 12-byte entry: tag, type, count and a 4-byte value field. An unknown tag is ignored,
// but its 12 bytes are consumed, so the next entry starts in the right place. Checks that need
// several tags wait for ReadTiffDirectory.
int ReadTiffTag(TiffReaderState* R)
{
    uint8_t e[12];
    int rc = ReadTiffBytes(R, e, 12);
    if (rc < 0)
        return rc;
    const uint16_t tag = Word(R, e);
    const uint16_t type = Word(R, e + 2);
    const uint32_t count = Long(R, e + 4); // always 32 bits, whatever the type
    const uint8_t* field = e + 8;
    uint32_t value = 0;

    switch (tag) {
    case 256: // ImageWidth
        if (!FieldValue(R, type, field, value))
            return ecBadGraphicsFormat;
        R->ImageWidth = value;
        R->RowBytes = (value + 7) / 8;
        // Marks the used pixels of the last byte from the top bit down: width 20 leaves 4, and
        // 0xFF00 >> 4 cut to a byte is 0xF0. A width divisible by 8 needs the shift of 8 to give
        // 0xFF, as a shift of 0 would give 0.
        R->LastByteMask = static_cast<uint16_t>((0xFF00 >> (value % 8 == 0 ? 8 : value % 8)) & 0xFF);
        break;
    case 257: // ImageLength
        if (!FieldValue(R, type, field, value))
            return ecBadGraphicsFormat;
        R->ImageLength = R->RowsInStrip = value;
        break;
    case 258: // BitsPerSample: one sample of one bit
        if (count != 1 || !FieldValue(R, type, field, value) || value != 1)
            return ecBadGraphicsFormat;
        break;
    case 259: // Compression
        // ReadTiffRow treats whatever is not uncompressed as PackBits, so other schemes have to be
        // refused here.
        if (!FieldValue(R, type, field, value) || (value != kCompressionNone && value != kCompressionPackBits))
            return ecBadGraphicsFormat;
        R->Compression = static_cast<uint16_t>(value);
        break;
    case 266: // FillOrder: the bit order of every byte of the strips, compressed or not
        if (!FieldValue(R, type, field, value) || (value != kFillMsbFirst && value != kFillLsbFirst))
            return ecBadGraphicsFormat;
        R->FillOrder = static_cast<uint16_t>(value);
        break;
    case 262: // PhotometricInterpretation
        if (!FieldValue(R, type, field, value))
            return ecBadGraphicsFormat;
        // With 0 the 1 bits are black already; any other value makes ReadTiffRow invert the row.
        R->Photometric = static_cast<uint16_t>(value);
        break;
    case 273: // StripOffsets
        if (type != kTypeShort && type != kTypeLong)
            return ecBadGraphicsFormat;
        R->StripCount = count;
        R->StripOffsetsType = type;
        // The raw bytes are kept because they can hold two SHORT offsets, which ReadStripTable
        // takes apart.
        std::memcpy(R->StripOffsetsField, field, 4);
        FieldValue(R, type, field, R->StripOffsets);
        break;
    case 278: // RowsPerStrip
        if (!FieldValue(R, type, field, value))
            return ecBadGraphicsFormat;
        // Matters only with several strips: ReadStripTable refuses 0, the value left when the tag
        // is absent. A single strip takes its row count from ImageLength.
        R->RowsPerStrip = value;
        break;
    case 279: // StripByteCounts
        FieldValue(R, type, field, R->StripByteCounts);
        break;
    default: break;
    }
    return 0;
}

int ReadTiffDirectory(ConverterState* State, TiffReaderState* R)
{
    uint16_t entries;
    int rc = ReadTiffWord(R, entries);
    if (rc < 0)
        return rc;
    for (uint16_t i = 0; i < entries; ++i)
        if ((rc = ReadTiffTag(R)) < 0)
            return rc;
    // A zero also stands for an absent tag. Later code relies on this test: RowBytes is at least
    // 1, so ReadTiffRow can address its last byte, and StripCount - 1 cannot wrap.
    if (R->ImageWidth == 0 || R->ImageLength == 0 || R->StripCount == 0 || R->StripOffsets == 0)
        return ecBadGraphicsFormat;
    // Rows wider than the page would not fit the raster line; a picture
    // taller than any fax page is refused before a row is read.
    if (R->ImageWidth > static_cast<uint32_t>(State->Width) || R->ImageLength > uint32_t(kMaxPageRows))
        return ecBadGraphicsFormat;
    return 0;
}

// The strip offsets, read by their type: from the value field itself when
// they fit in its four bytes, else from the array it points at.  The strips
// must add up to the image: every strip but the last holds RowsPerStrip rows
// and the last at least one.
int ReadStripTable(TiffReaderState* R)
{
    const uint64_t n = R->StripCount;
    // With 100 rows and 40 per strip, 3 strips pass because 80 < 100, and 4 fail because 120 is
    // not. ImageLength is already limited, so this also bounds n before the table is allocated.
    if (R->RowsPerStrip == 0 || (n - 1) * uint64_t(R->RowsPerStrip) >= R->ImageLength)
        return ecBadGraphicsFormat;
    const int size = TypeSize(R->StripOffsetsType);
    uint64_t fileSize = 0;
    int rc = R->File.Size(fileSize);
    if (rc < 0)
        return rc;
    std::vector<uint32_t> table;
    try {
        table.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return ecOutOfMemory;
    }
    // With two strips or more, only a pair of SHORTs fits, the second at byte 2 of the field.
    if (n * size <= 4) {
        for (uint64_t i = 0; i < n; ++i)
            table[i] = size == 2 ? Word(R, R->StripOffsetsField + 2 * i) : Long(R, R->StripOffsetsField);
    } else {
        if (uint64_t(R->StripOffsets) + n * size > fileSize)
            return ecBadGraphicsFormat;
        if ((rc = SeekTiff(R, R->StripOffsets)) < 0)
            return rc;
        for (uint64_t i = 0; i < n; ++i) {
            if (size == 2) {
                uint16_t w;
                rc = ReadTiffWord(R, w);
                table[i] = w;
            } else {
                rc = ReadTiffLong(R, table[i]);
            }
            if (rc < 0)
                return rc;
        }
    }
    // Taken over only when every entry has been read, so a failure leaves no half-filled table
    // behind.
    R->StripTable = std::move(table);
    return 0;
}

int OpenTiffFile(ConverterState* State, TiffReaderState* R, const std::string& Name)
{
    R->BufCount = R->BufPos = 0;
    // Every tag starts from its default: nothing of an earlier file carries over.
    R->LastByteMask = 0xFF;
    R->ImageWidth = R->ImageLength = R->RowBytes = R->RowsInStrip = 0;
    R->Compression = kCompressionNone;
    R->Photometric = 0;
    R->FillOrder = kFillMsbFirst;
    R->RowsPerStrip = R->StripOffsets = R->StripCount = R->StripByteCounts = 0;
    R->StripOffsetsType = 0;
    int rc = R->File.Open(Name);
    if (rc < 0)
        return rc;
    // Each step needs the one before: the header sets the byte order and the position of the
    // directory, and the directory gives the strip count and type. The first failure ends the
    // chain. A single strip needs no table, as StripOffset then returns StripOffsets.
    if ((rc = ReadTiffHeader(R)) == 0 && (rc = ReadTiffDirectory(State, R)) == 0 && R->StripCount > 1)
        rc = ReadStripTable(R);
    if (rc < 0) {
        R->File.Close();
        R->StripTable.clear();
        return rc;
    }
    // Counts unpacked bytes, because ReadTiffRow adds RowBytes for each row whatever the
    // compression.
    const uint64_t total = uint64_t(R->RowBytes) * R->ImageLength;
    State->BytesTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    return 0;
}

// One byte of strip data, in the most-significant-bit-first order that the
// rest of the reader expects.  Fill order 2 turns every stored byte round,
// PackBits counts included, as the writers of such files store them.
int ReadStripByte(TiffReaderState* R, uint8_t& b)
{
    int rc = ReadTiffByte(R, b);
    if (rc == 0 && R->FillOrder == kFillLsbFirst)
        b = ReverseBits(b);
    return rc;
}

// One row into the start of RasterLine, 1 = black, the bits past the image
// width white.
int ReadTiffRow(ConverterState* State, TiffReaderState* R, uint8_t* RasterLine)
{
    int rc;
    if (R->Compression == kCompressionNone) {
        for (uint32_t i = 0; i < R->RowBytes; ++i)
            if ((rc = ReadStripByte(R, RasterLine[i])) < 0)
                return rc;
    } else {
        // PackBits: a run that would carry past the row belongs to no row of
        // the picture; its excess is dropped rather than left in the line.
        uint32_t p = 0;
        while (p < R->RowBytes) {
            uint8_t c;
            if ((rc = ReadStripByte(R, c)) < 0)
                return rc;
            // The count is signed. 0 to 127 copies the next n + 1 bytes, so 2 copies 3; -1 to -127
            // repeats one byte 1 - n times, so 0xFE, which is -2, gives 3 copies; -128 does
            // nothing.
            const int n = static_cast<int8_t>(c);
            if (n >= 0) {
                for (int i = 0; i <= n; ++i) {
                    uint8_t b;
                    if ((rc = ReadStripByte(R, b)) < 0)
                        return rc;
                    // Bytes past the row are still read, so that the next count byte is found.
                    // With RowBytes 4 and p at 3, a literal run of 3 stores one byte and drops
                    // two.
                    if (p < R->RowBytes)
                        RasterLine[p] = b;
                    ++p;
                }
            } else if (n != -128) {
                uint8_t b;
                if ((rc = ReadStripByte(R, b)) < 0)
                    return rc;
                for (int i = 0; i < 1 - n; ++i, ++p)
                    if (p < R->RowBytes)
                        RasterLine[p] = b;
            }
        }
    }
    State->BytesRead += R->RowBytes;
    // Inverting has to come before the mask; the other way round, the cleared bits past the width
    // would turn black.
    if (R->Photometric != 0)
        for (uint32_t i = 0; i < R->RowBytes; ++i)
            RasterLine[i] = static_cast<uint8_t>(~RasterLine[i]);
    RasterLine[R->RowBytes - 1] &= static_cast<uint8_t>(R->LastByteMask);
    return 0;
}

int ReadTiffRowCentred(ConverterState* State, TiffReaderState* R, uint8_t* RasterLine)
{
    int rc = ReadTiffRow(State, R, RasterLine);
    if (rc < 0)
        return rc;
    const uint32_t shift = static_cast<uint32_t>(State->CenterBytes);
    // The row moves by whole bytes, 8 pixels each. One that would not fit behind the margin stays
    // at the left edge.
    if (shift > 0 && shift + R->RowBytes < kConverterBufferSize) {
        // Source and target can overlap, hence memmove. With RowBytes 10 and shift 4 the row goes
        // to bytes 4 to 13, and bytes 0 to 3, which still hold old pixels, are then cleared.
        std::memmove(RasterLine + shift, RasterLine, R->RowBytes);
        std::memset(RasterLine, 0, shift);
    }
    return 0;
}

// Strips are numbered from 1, the table from 0.
uint32_t StripOffset(const TiffReaderState* R, uint32_t strip)
{
    return R->StripCount > 1 ? R->StripTable[strip - 1] : R->StripOffsets;
}

} // namespace

int CreateTiffReader(ConverterState*& State)
{
    State = nullptr;
    auto* R = new (std::nothrow) TiffReaderState;
    if (!R)
        return ecOutOfMemory;
    R->ReadBuffer = new (std::nothrow) uint8_t[kTiffReadBufferSize];
    if (!R->ReadBuffer) {
        delete R;
        return ecOutOfMemory;
    }
    int rc = CreateConverter(State, R, ReadTiffLine, OpenTiffInput, CloseTiffInput, "TIF");
    // When CreateConverter fails, the buffer and the reader state still belong to this function;
    // after success FreeTiffReader releases them.
    if (rc < 0) {
        delete[] R->ReadBuffer;
        delete R;
        State = nullptr;
    }
    return rc;
}

void FreeTiffReader(ConverterState*& State)
{
    if (!State)
        return;
    if (auto* R = Reader(State)) {
        delete[] R->ReadBuffer;
        delete R;
        State->ReaderState = nullptr;
    }
    FreeConverter(State);
}

int OpenTiffInput(ConverterState* State, const std::string& Name)
{
    TiffReaderState* R = Reader(State);
    int rc = OpenTiffFile(State, R, Name);
    if (rc < 0)
        return rc;
    // Has to follow OpenTiffFile, since the width is known only from the directory.
    ApplyImagePlacement(State, static_cast<int32_t>(R->ImageWidth));
    R->CurrentStrip = 1;
    R->RowInStrip = 1;
    // With several strips the first is never the last, and ReadStripTable has made sure that it is
    // a full one.
    R->RowsInStrip = R->StripCount > 1 ? R->RowsPerStrip : R->ImageLength;
    // Reading the directory has left the file at another place. If the seek fails the file is
    // closed, so a failed open leaves nothing open.
    if ((rc = SeekTiff(R, StripOffset(R, 1))) < 0) {
        CloseTiffInput(State);
        return rc;
    }
    return 0;
}

int ReadTiffLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    TiffReaderState* R = Reader(State);
    MorePages = false;
    // The end is reported on the call after the last row, and that call leaves RasterLine and Len
    // untouched. MorePages stays false because only one directory is read.
    EndOfPage = R->RowInStrip > R->RowsInStrip && R->CurrentStrip >= R->StripCount;
    if (EndOfPage)
        return 0;
    int rowRc = ReadTiffRowCentred(State, R, RasterLine);
    // A row is counted even when reading it failed, so the place in the strip keeps pace with the
    // calls.
    R->RowInStrip += 1;
    int rc = 0;
    // The move to the next strip is made right after the last row of the old one, so the next call
    // begins on its first row. The seek is needed because strips need not lie one after another in
    // the file.
    if (R->StripCount > 1 && R->RowInStrip > R->RowsInStrip && R->CurrentStrip < R->StripCount) {
        R->CurrentStrip += 1;
        R->RowInStrip = 1;
        // The last strip takes what is left: 100 rows in 3 strips of 40 leave 100 - 2 * 40 = 20.
        R->RowsInStrip =
            R->CurrentStrip < R->StripCount ? R->RowsPerStrip : R->ImageLength - (R->StripCount - 1) * R->RowsPerStrip;
        rc = SeekTiff(R, StripOffset(R, R->CurrentStrip));
    }
    Len = static_cast<int32_t>(R->RowBytes);
    // An error in the row takes precedence over one from the seek.
    return rowRc < 0 ? rowRc : rc;
}

void CloseTiffInput(ConverterState* State)
{
    TiffReaderState* R = Reader(State);
    R->File.Close();
    R->StripTable.clear();
    // clear alone keeps the vector's capacity; this asks for the memory to be given back while no
    // file is open.
    R->StripTable.shrink_to_fit();
}
