#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "faximage/faxcodes.h"

// The fax image file (".FXI"): a 64-byte file header, then pages, each a
// 16-byte page header followed by its MH data, either as length-prefixed line
// records or as the raw bit stream a remote machine sent.  All integers are
// little-endian and are written field by field.

inline constexpr uint8_t kFxiSignature[6] = {'F', 'X', 'I', '1', '0', 0x1A};
inline constexpr size_t kFxiFileHeaderSize = 64;
inline constexpr size_t kFxiPageHeaderSize = 16;
inline constexpr size_t kFxiStationIdMax = 20;
inline constexpr size_t kFxiMaxRecordLength = 4096;
inline constexpr size_t kFxiCopyBlock = 4096;

enum FxiPageFlags : uint16_t {
    pfFine = 1,        // fine resolution (7.7 lines/mm), else normal (3.85)
    pfWide = 2,        // 2048 pixels per scan line, else 1728
    pfLineRecords = 4, // data held as line records, else the raw bit stream
};

inline constexpr int kNormalWidth = 1728;
inline constexpr int kWideWidth = 2048;

// The end-of-page record of a line-record page: seven EOLs in a row.
inline constexpr uint8_t kEndOfPageRecord[12] = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                                 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

struct FxiFileHeader {
    uint32_t DateTime = 0; // MS-DOS packed date and time, 0 outside 1980 .. 2099
    std::string StationId; // at most 20 characters; longer values are cut
    uint16_t PageCount = 0;
    uint32_t FirstPageOffset = kFxiFileHeaderSize;

    // Writes all 64 bytes: reserved bytes 0, identifier slots past its length spaces.
    void Serialize(uint8_t out[kFxiFileHeaderSize]) const;
    // False when the signature is missing; the other fields are read as stored.
    bool Parse(const uint8_t in[kFxiFileHeaderSize]);
};

struct FxiPageHeader {
    uint32_t DataLength = 0;
    uint16_t Flags = 0;

    void Serialize(uint8_t out[kFxiPageHeaderSize]) const;
    void Parse(const uint8_t in[kFxiPageHeaderSize]);
    bool Fine() const { return Flags & pfFine; }
    bool Wide() const { return Flags & pfWide; }
    bool LineRecords() const { return Flags & pfLineRecords; }
    int Width() const { return Wide() ? kWideWidth : kNormalWidth; }
};

// The MS-DOS packed date and time of a moment in local time; 0 when its year
// lies outside 1980 .. 2099.
uint32_t DosDateTime(std::time_t t);
uint32_t DosDateTimeNow();

// True when the named file can be opened and begins with the signature.  Never fails otherwise.
bool HasFxiSignature(const std::string& path);

// Reads a fax image file page by page.  Every routine returns 0 (or a count)
// or a negative error code; the file is closed by Close or the destructor.
class FxiPageReader {
public:
    FxiPageReader() = default;
    FxiPageReader(const FxiPageReader&) = delete;
    FxiPageReader& operator=(const FxiPageReader&) = delete;
    ~FxiPageReader();

    // Opens the file and reads its header: -2 for an empty name, the negated
    // I/O result when it cannot be opened, -8001 without the signature.
    int Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    const FxiFileHeader& Header() const { return header_; }

    // Finds the header of page n (1-based) by walking from the first page
    // offset.  -8001 when n is 0 or above the page count, or when the walk would
    // leave the file.  Afterwards the page's data can be read.
    int SeekPage(unsigned n, FxiPageHeader* page = nullptr);

    // Data bytes of the current page not yet read.
    uint32_t DataRemaining() const { return remaining_; }

    // Reads the next line record at the current position into rec (at most
    // 4096 bytes; the rest of a longer record is skipped).  Returns the record's
    // length as stored, -8001 when the file ends before or inside a record, or
    // an I/O error.  It does not stop at the page's data length (the decoder
    // reads to the end-of-page record); callers that count use DataRemaining()
    // or consumed, which is advanced by 2 + the stored length.
    int ReadRecord(std::vector<uint8_t>& rec, uint32_t* consumed = nullptr);

    // Reads up to max raw data bytes of the current page; 0 when its data is
    // used up, -8001 when the file ends before the header's data length.
    int ReadRaw(uint8_t* buf, size_t max);

private:
    int ReadExact(void* buf, size_t n);
    // The file position after a read of r bytes (r < 0: an error, which
    // leaves it unknown).
    void Advance(int64_t r) { pos_ = (r < 0 || pos_ == kUnknownPos) ? kUnknownPos : pos_ + static_cast<uint64_t>(r); }
    static constexpr uint64_t kUnknownPos = ~uint64_t{0};
    int fd_ = -1;
    FxiFileHeader header_;
    uint64_t fileSize_ = 0;
    uint32_t remaining_ = 0;
    uint64_t pos_ = kUnknownPos;                // the file position, where known: a seek to it is left out
    uint8_t nextPage_[kFxiPageHeaderSize] = {}; // the page header after the file header, read with it
    uint64_t nextPageAt_ = kUnknownPos;
    bool recordsLeftOver_ = false;
};

// Writes raw pages as the receive side gets them: the file is readable after
// every completed page (the header's page count and each finished page's data
// length are rewritten when the page ends).
class FxiRawWriter {
public:
    FxiRawWriter() = default;
    FxiRawWriter(const FxiRawWriter&) = delete;
    FxiRawWriter& operator=(const FxiRawWriter&) = delete;
    ~FxiRawWriter();

    // Creates the file (never replacing one that exists: O_EXCL) and writes
    // the header with the remote identifier padded to 20 characters.
    int Create(const std::string& path, const std::string& remoteId);
    // Starts a page with the given flags (fine, wide; the record flag is never set).
    int BeginPage(uint16_t flags);
    int Append(const uint8_t* data, size_t n);
    // Ends the current page: page count + 1, file and page header rewritten.
    int EndPage();
    int Close();

    bool IsOpen() const { return fd_ >= 0; }
    uint16_t PageCount() const { return header_.PageCount; }
    uint32_t PageBytes() const { return pageBytes_; }
    bool InPage() const { return inPage_; }

private:
    int WriteAt(uint64_t pos, const void* buf, size_t n);
    int fd_ = -1;
    FxiFileHeader header_;
    uint64_t end_ = 0;
    uint64_t pageHeaderPos_ = 0;
    uint16_t pageFlags_ = 0;
    uint32_t pageBytes_ = 0;
    bool inPage_ = false;
};

// Appends the pages of file b to file a: b is copied from its first page
// offset to its end, a's page count becomes the sum and a's header keeps its
// date and station identifier.
int JoinFxiFiles(const std::string& a, const std::string& b);

// Little-endian field access shared by the file's readers and writers.
inline void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
