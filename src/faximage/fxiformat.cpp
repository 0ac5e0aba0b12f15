/*
 * Reads, writes and joins fax files made of a file header followed by pages, each a small header
 * with its data length and then the data. A reader is opened, put on a page with SeekPage and then
 * read by record or raw. A writer runs Create, then BeginPage, Append and EndPage for each page,
 * then Close; data lengths and the page count are filled in at EndPage. Both keep their own file
 * offsets, and failures come back as return codes, not exceptions.
 */
#include "faximage/fxiformat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/fxerrors.h"
#include "platform/files/ioerror.h"

namespace {

// read() until n bytes or the end of the file; the count read, or -errno.
ssize_t ReadFull(int fd, void* buf, size_t n)
{
    size_t got = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int WriteFull(int fd, const void* buf, size_t n)
{
    size_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return IoErrorCode(errno, IoOp::Write);
        }
        done += static_cast<size_t>(w);
    }
    return 0;
}

int SeekTo(int fd, uint64_t pos)
{
    if (::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0)
        return IoErrorCode(errno, IoOp::Other);
    return 0;
}

// Opens a file for reading; a folder is refused.  Where st is given it
// receives the file's status, and statError the errno of a status that could
// not be had (else 0).
int OpenForRead(const std::string& path, struct stat* st = nullptr, int* statError = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    struct stat own {};
    struct stat& status = st ? *st : own;
    const bool known = ::fstat(fd, &status) == 0;
    if (statError)
        *statError = known ? 0 : errno;
    // Opening a folder for reading succeeds, so only the status can tell it apart. A status that
    // cannot be had does not refuse the file here; FxiPageReader::Open does that, since it needs
    // the size.
    if (known && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return -ioAccessDenied;
    }
    return fd;
}

} // namespace

// ---- headers ----------------------------------------------------------------

void FxiFileHeader::Serialize(uint8_t out[kFxiFileHeaderSize]) const
{
    std::memset(out, 0, kFxiFileHeaderSize);
    std::memcpy(out, kFxiSignature, sizeof kFxiSignature);
    PutLE32(out + 6, DateTime);
    const size_t len = std::min(StationId.size(), kFxiStationIdMax);
    out[10] = static_cast<uint8_t>(len);
    std::memset(out + 11, ' ', kFxiStationIdMax);
    std::memcpy(out + 11, StationId.data(), len);
    PutLE16(out + 32, PageCount);
    PutLE32(out + 34, FirstPageOffset);
}

bool FxiFileHeader::Parse(const uint8_t in[kFxiFileHeaderSize])
{
    DateTime = GetLE32(in + 6);
    // The length byte is limited to the field, so a damaged value such as 255 cannot pull in bytes
    // beyond it. The fields are filled even when the signature is wrong, so the result must be
    // checked before they are used.
    const size_t len = std::min<size_t>(in[10], kFxiStationIdMax);
    StationId.assign(reinterpret_cast<const char*>(in + 11), len);
    PageCount = GetLE16(in + 32);
    FirstPageOffset = GetLE32(in + 34);
    return std::memcmp(in, kFxiSignature, sizeof kFxiSignature) == 0;
}

void FxiPageHeader::Serialize(uint8_t out[kFxiPageHeaderSize]) const
{
    std::memset(out, 0, kFxiPageHeaderSize);
    PutLE32(out, DataLength);
    PutLE16(out + 4, Flags);
}

void FxiPageHeader::Parse(const uint8_t in[kFxiPageHeaderSize])
{
    DataLength = GetLE32(in);
    Flags = GetLE16(in + 4);
}

uint32_t DosDateTime(std::time_t t)
{
    std::tm tm{};
    if (!::localtime_r(&t, &tm))
        return 0;
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2099)
        return 0;
    // Packs hour, minute and half seconds into 5, 6 and 5 bits: 13:45:30 gives 26624 + 1440 + 15 =
    // 28079, and an odd second is lost. The date goes into the upper half with the year counted
    // from 1980, so earlier years cannot be stored and give 0.
    const uint32_t time = static_cast<uint32_t>((tm.tm_sec / 2) | (tm.tm_min << 5) | (tm.tm_hour << 11));
    const uint32_t date = static_cast<uint32_t>(tm.tm_mday | ((tm.tm_mon + 1) << 5) | ((year - 1980) << 9));
    return (date << 16) | time;
}

uint32_t DosDateTimeNow()
{
    return DosDateTime(std::time(nullptr));
}

bool HasFxiSignature(const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = OpenForRead(path);
    if (fd < 0)
        return false;
    uint8_t sig[sizeof kFxiSignature];
    const ssize_t n = ReadFull(fd, sig, sizeof sig);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof sig) && std::memcmp(sig, kFxiSignature, sizeof sig) == 0;
}

// ---- reading ----------------------------------------------------------------

FxiPageReader::~FxiPageReader()
{
    Close();
}

void FxiPageReader::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    remaining_ = 0;
    pos_ = kUnknownPos;
    // Must be forgotten with the file; otherwise the page header kept from one file could be taken
    // for that of the next one opened.
    nextPageAt_ = kUnknownPos;
}

int FxiPageReader::ReadExact(void* buf, size_t n)
{
    const ssize_t r = ReadFull(fd_, buf, n);
    Advance(r);
    if (r < 0)
        return IoErrorCode(static_cast<int>(-r), IoOp::Read);
    if (static_cast<size_t>(r) < n)
        return ecFaxBadFormat;
    return 0;
}

int FxiPageReader::Open(const std::string& path)
{
    Close();
    if (path.empty())
        return ecFileNotFound;
    struct stat st {};
    int statError = 0;
    const int fd = OpenForRead(path, &st, &statError);
    if (fd < 0)
        return fd;
    fd_ = fd;
    pos_ = 0;
    if (statError != 0) {
        const int code = IoErrorCode(statError, IoOp::Other);
        Close();
        return code;
    }
    fileSize_ = static_cast<uint64_t>(st.st_size);
    // The first page header mostly follows the file header: it is read with
    // it, in one call.
    uint8_t raw[kFxiFileHeaderSize + kFxiPageHeaderSize];
    const ssize_t r = ReadFull(fd_, raw, fileSize_ >= sizeof raw ? sizeof raw : kFxiFileHeaderSize);
    Advance(r);
    int code = 0;
    if (r < 0)
        code = IoErrorCode(static_cast<int>(-r), IoOp::Read);
    else if (static_cast<size_t>(r) < kFxiFileHeaderSize || !header_.Parse(raw))
        code = ecFaxBadFormat;
    // These bytes are the first page's header only if FirstPageOffset points here; SeekPage checks
    // that before it uses them.
    if (code == 0 && static_cast<size_t>(r) == sizeof raw) {
        std::memcpy(nextPage_, raw + kFxiFileHeaderSize, kFxiPageHeaderSize);
        nextPageAt_ = kFxiFileHeaderSize;
    }
    if (code != 0) {
        Close();
        return code;
    }
    return 0;
}

int FxiPageReader::SeekPage(unsigned n, FxiPageHeader* page)
{
    if (fd_ < 0)
        return -ioInvalidHandle;
    remaining_ = 0;
    if (n == 0 || n > header_.PageCount)
        return ecFaxBadFormat;
    // A page is found only by walking from the first: page 3 lies at FirstPageOffset plus two page
    // headers plus the data lengths of pages 1 and 2. The offset has 64 bits because the 32-bit
    // lengths can add up to more than 32 bits hold.
    uint64_t pos = header_.FirstPageOffset;
    FxiPageHeader ph;
    for (unsigned i = 1;; ++i) {
        // A header that does not lie wholly inside the file ends the walk: the
        // page count promises more pages than the file holds.
        if (pos + kFxiPageHeaderSize > fileSize_)
            return ecFaxBadFormat;
        // The kept header serves only while the file position is right behind it, because the
        // page's data is read from there next. A later return to page 1 seeks and reads the header
        // again.
        if (pos == nextPageAt_ && pos + kFxiPageHeaderSize == pos_) {
            ph.Parse(nextPage_); // read with the file header
        } else {
            if (pos != pos_) {
                pos_ = kUnknownPos;
                if (int code = SeekTo(fd_, pos); code != 0)
                    return code;
                pos_ = pos;
            }
            uint8_t raw[kFxiPageHeaderSize];
            if (int code = ReadExact(raw, sizeof raw); code != 0)
                return code;
            ph.Parse(raw);
        }
        if (i == n)
            break;
        pos += kFxiPageHeaderSize + ph.DataLength;
    }
    remaining_ = ph.DataLength;
    if (page)
        *page = ph;
    return 0;
}

int FxiPageReader::ReadRecord(std::vector<uint8_t>& rec, uint32_t* consumed)
{
    rec.clear();
    if (fd_ < 0)
        return -ioInvalidHandle;
    uint8_t len[2];
    if (int code = ReadExact(len, 2); code != 0)
        return code;
    const uint32_t stored = GetLE16(len);
    // At most kFxiMaxRecordLength bytes are kept, but the full stored length is returned, so a
    // result above rec.size() tells the caller that the record was cut.
    const uint32_t take = std::min<uint32_t>(stored, kFxiMaxRecordLength);
    rec.resize(take);
    if (int code = ReadExact(rec.data(), take); code != 0) {
        rec.clear();
        return code;
    }
    // lseek may go past the end of the file without an error, so a file that ends inside the
    // skipped part is noticed only by the next read.
    if (stored > take) {
        // Too long for a scan line: the rest of the record is skipped whole.
        const off_t at = ::lseek(fd_, static_cast<off_t>(stored - take), SEEK_CUR);
        if (at < 0) {
            pos_ = kUnknownPos;
            return IoErrorCode(errno, IoOp::Other);
        }
        pos_ = static_cast<uint64_t>(at);
    }
    const uint32_t used = 2 + stored;
    // The two length bytes count too: a record of 10 takes 12, so 100 becomes 88. A record that
    // runs past the page's data gives 0 instead of wrapping. Nothing here stops reading at 0; the
    // caller decides when the page is done.
    remaining_ = used >= remaining_ ? 0 : remaining_ - used;
    if (consumed)
        *consumed += used;
    return static_cast<int>(stored);
}

int FxiPageReader::ReadRaw(uint8_t* buf, size_t max)
{
    if (fd_ < 0)
        return -ioInvalidHandle;
    // The last limit keeps the count within the int that is returned. A result of 0 means that the
    // page's data is used up or that max was 0.
    const size_t want = std::min<size_t>({max, remaining_, static_cast<size_t>(0x7fffffff)});
    if (want == 0)
        return 0;
    const ssize_t r = ReadFull(fd_, buf, want);
    Advance(r);
    if (r < 0)
        return IoErrorCode(static_cast<int>(-r), IoOp::Read);
    if (r == 0)
        return ecFaxBadFormat; // the file ends before the page's data length
    remaining_ -= static_cast<uint32_t>(r);
    return static_cast<int>(r);
}

// ---- raw writing ------------------------------------------------------------

FxiRawWriter::~FxiRawWriter()
{
    // No EndPage here: a page still open stays out of the page count. An error from closing is
    // reported only by Close.
    if (fd_ >= 0)
        ::close(fd_);
}

int FxiRawWriter::WriteAt(uint64_t pos, const void* buf, size_t n)
{
    if (int code = SeekTo(fd_, pos); code != 0)
        return code;
    return WriteFull(fd_, buf, n);
}

int FxiRawWriter::Create(const std::string& path, const std::string& remoteId)
{
    if (fd_ >= 0)
        return ecBadArgument;
    if (path.empty())
        return ecFileNotFound;
    // O_EXCL makes an existing file an error, so it is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    fd_ = fd;
    header_ = FxiFileHeader{};
    header_.DateTime = DosDateTimeNow();
    header_.StationId = remoteId.substr(0, kFxiStationIdMax);
    // For this first header the identifier is padded, so its length byte is the full
    // kFxiStationIdMax. The plain text is put back afterwards, and the header that EndPage writes
    // carries its real length.
    header_.StationId.resize(kFxiStationIdMax, ' ');
    uint8_t raw[kFxiFileHeaderSize];
    header_.Serialize(raw);
    header_.StationId = remoteId.substr(0, kFxiStationIdMax);
    if (int code = WriteAt(0, raw, sizeof raw); code != 0)
        return code;
    end_ = kFxiFileHeaderSize;
    inPage_ = false;
    return 0;
}

int FxiRawWriter::BeginPage(uint16_t flags)
{
    if (fd_ < 0)
        return -ioInvalidHandle;
    if (inPage_)
        return ecBadArgument;
    pageFlags_ = static_cast<uint16_t>(flags & (pfFine | pfWide));
    FxiPageHeader ph;
    ph.Flags = pageFlags_;
    uint8_t raw[kFxiPageHeaderSize];
    ph.Serialize(raw);
    // The header goes out with data length 0 and is rewritten by EndPage. end_ and inPage_ change
    // only after the write, so after a failure the next BeginPage starts at the same place.
    if (int code = WriteAt(end_, raw, sizeof raw); code != 0)
        return code;
    pageHeaderPos_ = end_;
    end_ += kFxiPageHeaderSize;
    pageBytes_ = 0;
    inPage_ = true;
    return 0;
}

int FxiRawWriter::Append(const uint8_t* data, size_t n)
{
    if (fd_ < 0 || !inPage_)
        return -ioInvalidHandle;
    if (n == 0)
        return 0;
    // Written as a subtraction because the sum could overflow; the page header holds the data
    // length in 32 bits.
    if (n > UINT32_MAX - pageBytes_)
        return ecBadArgument;
    if (int code = WriteAt(end_, data, n); code != 0)
        return code;
    end_ += n;
    pageBytes_ += static_cast<uint32_t>(n);
    return 0;
}

int FxiRawWriter::EndPage()
{
    if (fd_ < 0 || !inPage_)
        return -ioInvalidHandle;
    header_.PageCount = static_cast<uint16_t>(header_.PageCount + 1);
    header_.DateTime = DosDateTimeNow();
    uint8_t raw[kFxiFileHeaderSize];
    header_.Serialize(raw); // slots past the identifier stay spaces
    if (int code = WriteAt(0, raw, sizeof raw); code != 0)
        return code;
    FxiPageHeader ph;
    ph.DataLength = pageBytes_;
    ph.Flags = pageFlags_;
    uint8_t praw[kFxiPageHeaderSize];
    ph.Serialize(praw);
    // The length is known only now, so it is written over the header that BeginPage left. The page
    // stays open until this has succeeded.
    if (int code = WriteAt(pageHeaderPos_, praw, sizeof praw); code != 0)
        return code;
    inPage_ = false;
    return SeekTo(fd_, end_);
}

int FxiRawWriter::Close()
{
    if (fd_ < 0)
        return 0;
    const int r = ::close(fd_);
    // The descriptor is given up even when close reports an error, so the destructor does not
    // close it a second time. A page still open is not ended.
    fd_ = -1;
    inPage_ = false;
    return r == 0 ? 0 : IoErrorCode(errno, IoOp::Write);
}

// ---- joining ----------------------------------------------------------------

int JoinFxiFiles(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return ecFileNotFound;
    FxiPageReader src;
    if (int code = src.Open(b); code != 0)
        return code;
    const int fa = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
    if (fa < 0)
        return IoErrorCode(errno, IoOp::Open);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeA{fa};
    // Appending a file to itself would copy without end.
    struct stat sa {
    }, sb{};
    // Device and inode are compared, so another path or a link to the same file is caught too.
    if (::fstat(fa, &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return ecBadArgument;

    uint8_t raw[kFxiFileHeaderSize];
    ssize_t n = ReadFull(fa, raw, sizeof raw);
    if (n < 0)
        return IoErrorCode(static_cast<int>(-n), IoOp::Read);
    FxiFileHeader ha;
    if (n != static_cast<ssize_t>(sizeof raw) || !ha.Parse(raw))
        return ecFaxBadFormat;
    const uint32_t sum = static_cast<uint32_t>(ha.PageCount) + src.Header().PageCount;
    // Tested before anything is written, so a refused join leaves a as it was: 65000 and 600 pages
    // make 65600, more than the 16-bit count can hold.
    if (sum > UINT16_MAX)
        return ecBadArgument;

    // Copy b from its first page to its end onto the end of a.
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fb < 0)
        return IoErrorCode(errno, IoOp::Open);
    Closer closeB{fb};
    // Pages can be copied byte for byte because their headers hold lengths, not offsets. The walk
    // in SeekPage reaches them only if a ends with the data of its last page.
    if (int code = SeekTo(fb, src.Header().FirstPageOffset); code != 0)
        return code;
    if (::lseek(fa, 0, SEEK_END) < 0)
        return IoErrorCode(errno, IoOp::Other);
    uint8_t block[kFxiCopyBlock];
    for (;;) {
        n = ReadFull(fb, block, sizeof block);
        if (n < 0)
            return IoErrorCode(static_cast<int>(-n), IoOp::Read);
        if (n == 0)
            break;
        if (int code = WriteFull(fa, block, static_cast<size_t>(n)); code != 0)
            return code;
    }
    // Only the page count changes: a's date, time and station identifier stay.
    PutLE16(raw + 32, static_cast<uint16_t>(sum));
    // The count is written last: if the copy fails part way, the header still gives the old number
    // of pages, and SeekPage does not go on to the added bytes.
    if (int code = SeekTo(fa, 0); code != 0)
        return code;
    return WriteFull(fa, raw, sizeof raw);
}
