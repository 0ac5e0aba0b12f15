/*
 * Keeps one table's records and memo texts in its files through positioned reads and writes, with
 * failures raised as EDatabaseError. Open takes the lock, settles any pack left behind, then reads
 * the header and, if a field needs it, the memo file; the record and memo methods rely on the
 * lengths, count and next free block found there. A record refers to its memo by block number, so
 * the number WriteMemo returns has to be put into the record with PutMemoBlock. Pack copies live
 * data into new files, and a marker file decides whether the next Open finishes or drops an
 * interrupted run.
 */
#include "platform/tables/dbffile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tables/dbferror.h"
#include "platform/text/asciitext.h"

// Takes errno as an argument so that callers can save it before clean-up calls such as close or
// unlink change it.
void RaiseIoError(const std::string& what, const std::string& path, int err, IoOp op)
{
    throw EDatabaseError(what + " " + path + ": " + std::strerror(err), err, IoErrorCode(err, op));
}

namespace {

constexpr uint8_t kVersionPlain = 0x03;    // FoxPro 2 table without memo fields
constexpr uint8_t kVersionWithMemo = 0xF5; // FoxPro 2 table with an FPT memo file
constexpr uint8_t kCodePage1252 = 0x03;    // code page mark: Windows ANSI
constexpr char kEndOfFile = 0x1A;
constexpr uint32_t kMemoText = 1;
// With 64-byte blocks the first block free for text is 512 / 64 = 8.
constexpr int kMemoHeaderSize = 512;

uint16_t Le16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Numbers in the memo file are big-endian, those in the DBF header little-endian: 300 is 00 00 01
// 2C in the one and 2C 01 00 00 in the other.
uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutLe16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void PutBe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

// Loops because pwrite may take only part of the data or be interrupted by a signal; a return
// means that all of it was accepted.
void WriteAt(int fd, const void* data, size_t size, off_t pos, const std::string& path)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseIoError("Cannot write", path, errno, IoOp::Write);
        }
        p += n;
        size -= size_t(n);
        pos += n;
    }
}

// Reads exactly `size` bytes or fails: a short file is damage, not data.
void ReadAt(int fd, void* data, size_t size, off_t pos, const std::string& path)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseIoError("Cannot read", path, errno, IoOp::Read);
        }
        if (n == 0)
            throw EDatabaseError("Unexpected end of file in " + path);
        p += n;
        size -= size_t(n);
        pos += n;
    }
}

off_t FileSize(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        RaiseIoError("Cannot examine", path, errno, IoOp::Other);
    return st.st_size;
}

void SyncFile(int fd, const std::string& path)
{
    if (::fsync(fd) != 0)
        RaiseIoError("Cannot flush", path, errno, IoOp::Write);
}

// Flushes the folder so that new names and renames in it survive a crash, which flushing the files
// alone does not ensure. Failures here are not reported.
void SyncFolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Opens and takes the exclusive lock; another holder is a clear "in use".
int OpenLocked(const std::string& path, int flags, mode_t mode = 0644)
{
    // The lock lasts as long as any copy of the descriptor is open, so O_CLOEXEC keeps a started
    // program from inheriting it.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        RaiseIoError("Cannot open", path, errno, IoOp::Open);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw EDatabaseError("The table " + path + " is in use by another program", err);
        RaiseIoError("Cannot lock", path, err, IoOp::Open);
    }
    return fd;
}

// Closing also releases the flock. The -1 makes a second call harmless and is what IsOpen and
// HasMemo test.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The files of a pack in progress: the new tables beside the old, and the
// marker that says both new files are complete and must replace the old.
std::string NewName(const std::string& path)
{
    return path + ".new";
}
// One marker, named after the DBF, covers both files, so they are committed together.
std::string CommitMarker(const std::string& dbfPath)
{
    return dbfPath + ".commit";
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Lays out 32 bytes of table data, 32 per field and a closing 0x0D: two fields give 32 + 64 + 1 =
// 97 bytes. The limits in Create keep both lengths within 16 bits, the longest record being 1 +
// 255 * 254 = 64771 bytes.
std::string MakeHeader(uint8_t version, uint32_t count, const std::vector<TFieldDef>& fields, int recLength)
{
    size_t headerLength = 32 + 32 * fields.size() + 1;
    std::string h(headerLength, '\0');
    auto* p = reinterpret_cast<unsigned char*>(h.data());
    p[0] = version;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    p[1] = uint8_t(tm.tm_year % 256); // years since 1900, as FoxPro stores them
    p[2] = uint8_t(tm.tm_mon + 1);
    p[3] = uint8_t(tm.tm_mday);
    PutLe32(p + 4, count);
    PutLe16(p + 8, uint16_t(headerLength));
    PutLe16(p + 10, uint16_t(recLength));
    p[28] = 0; // no structural index: this layer writes none
    p[29] = kCodePage1252;
    for (size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = p + 32 + 32 * i;
        const auto& f = fields[i];
        // At most 10 of the 11 name bytes are filled, so the zeroed string leaves a terminator for
        // ReadHeader's strnlen.
        std::memcpy(d, f.Name.data(), std::min<size_t>(f.Name.size(), 10));
        d[11] = uint8_t(f.Type);
        PutLe32(d + 12, uint32_t(f.Offset));
        d[16] = uint8_t(f.Width);
        d[17] = uint8_t(f.Decimals);
    }
    p[headerLength - 1] = 0x0D;
    return h;
}

std::string MakeMemoHeader(uint32_t nextFree, uint32_t blockSize)
{
    std::string h(kMemoHeaderSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(h.data());
    PutBe32(p, nextFree);
    p[6] = uint8_t(blockSize >> 8);
    p[7] = uint8_t(blockSize);
    return h;
}

// Create makes only 'M' fields, but an opened table may also hold 'G' and 'P', which keep block
// numbers in the same way.
bool IsMemoType(char t)
{
    return t == 'M' || t == 'G' || t == 'P';
}

// Finishes an interrupted pack: with the marker, the new files are complete
// and replace the old ones; without it, they are leftovers of a failed pack.
void RecoverPack(const std::string& dbfPath, const std::string& memoPath)
{
    std::string marker = CommitMarker(dbfPath);
    if (Exists(marker)) {
        // Each rename is skipped when its new file is gone, so recovery can itself be interrupted
        // and run again: if only the memo was replaced, the next run replaces just the DBF.
        for (const auto& p : {memoPath, dbfPath})
            if (Exists(NewName(p)) && ::rename(NewName(p).c_str(), p.c_str()) != 0)
                RaiseIoError("Cannot finish packing", p, errno, IoOp::Write);
        // The renames are flushed before the marker goes; without the marker, a new file still
        // waiting would be deleted as a leftover.
        SyncFolderOf(dbfPath);
        ::unlink(marker.c_str());
    } else {
        ::unlink(NewName(dbfPath).c_str());
        ::unlink(NewName(memoPath).c_str());
    }
}

} // namespace

// A dot before the last slash belongs to a folder, so "a.b/t" gives "a.b/t.fpt". "T.DBF" gives
// "T.FPT", but one lower-case letter in the extension is enough for ".fpt".
std::string TDbfFile::MemoPathFor(const std::string& dbfPath)
{
    auto slash = dbfPath.rfind('/');
    auto dot = dbfPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return dbfPath + ".fpt";
    std::string ext = dbfPath.substr(dot + 1);
    bool upper = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return !(c >= 'a' && c <= 'z'); });
    return dbfPath.substr(0, dot) + (upper ? ".FPT" : ".fpt");
}

void TDbfFile::Create(const std::string& path, std::vector<TFieldDef> fields)
{
    if (fields.empty() || fields.size() > 255)
        throw EDatabaseError("A table needs 1 to 255 fields");
    // Offsets start after the deletion mark, and the final offset is the record length: widths 10
    // and 5 give offsets 1 and 11 and a length of 16.
    int offset = 1;
    bool memo = false;
    for (auto& f : fields) {
        f.Name = AsciiUpper(f.Name);
        if (f.Name.empty() || f.Name.size() > 10)
            throw EDatabaseError("Invalid field name \"" + f.Name + "\"");
        switch (f.Type) {
        case 'C':
            if (f.Width < 1 || f.Width > 254)
                throw EDatabaseError("Invalid width of " + f.Name);
            break;
        case 'L': f.Width = 1; break;
        case 'D': f.Width = 8; break;
        case 'N':
            if (f.Width < 1 || f.Width > 20)
                throw EDatabaseError("Invalid width of " + f.Name);
            break;
        case 'M':
            f.Width = 10;
            memo = true;
            break;
        default: throw EDatabaseError(std::string("Unsupported field type ") + f.Type);
        }
        if (f.Type != 'N')
            f.Decimals = 0;
        f.Offset = offset;
        offset += f.Width;
    }
    std::string memoPath = MemoPathFor(path);
    std::string header = MakeHeader(memo ? kVersionWithMemo : kVersionPlain, 0, fields, offset);
    header.push_back(kEndOfFile);

    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        RaiseIoError("Cannot create", path, errno, IoOp::Write);
    try {
        WriteAt(fd, header.data(), header.size(), 0, path);
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    ::close(fd);
    // Open fails on a table with an 'M' field but no memo file, so the DBF is removed again when
    // the memo file cannot be written.
    if (memo) {
        int mfd = ::open(memoPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (mfd < 0) {
            int err = errno;
            ::unlink(path.c_str());
            RaiseIoError("Cannot create", memoPath, err, IoOp::Write);
        }
        std::string mh = MakeMemoHeader(kMemoHeaderSize / MemoBlockSize, MemoBlockSize);
        try {
            WriteAt(mfd, mh.data(), mh.size(), 0, memoPath);
        } catch (...) {
            ::close(mfd);
            ::unlink(path.c_str());
            throw;
        }
        ::close(mfd);
    }
}

TDbfFile::~TDbfFile()
{
    Close();
}

void TDbfFile::Close()
{
    CloseFd(MemoFd);
    CloseFd(DbfFd);
    FieldList.clear();
    Count = 0;
}

void TDbfFile::Open(const std::string& path)
{
    Close();
    DbfPath = path;
    MemoPath = MemoPathFor(path);
    DateWritten = false;
    DbfFd = OpenLocked(path, O_RDWR);
    try {
        // Checked only once the lock is held, because the new files may belong to a pack still
        // running in another program.
        if (Exists(CommitMarker(path)) || Exists(NewName(path)) || Exists(NewName(MemoPath))) {
            RecoverPack(path, MemoPath);
            // After recovery the path may name a different file, while the descriptor still refers
            // to the replaced one, so the table is opened and locked again.
            CloseFd(DbfFd);
            DbfFd = OpenLocked(path, O_RDWR);
        }
        ReadHeader();
        bool memo =
            std::any_of(FieldList.begin(), FieldList.end(), [](const TFieldDef& f) { return IsMemoType(f.Type); });
        if (memo)
            OpenMemo();
    } catch (...) {
        Close();
        throw;
    }
}

// Appends to FieldList, so it relies on the Close at the start of Open to have emptied it.
void TDbfFile::ReadHeader()
{
    unsigned char h[32];
    ReadAt(DbfFd, h, 32, 0, DbfPath);
    VersionByte = h[0];
    Count = Le32(h + 4);
    HeaderLength = Le16(h + 8);
    RecLength = Le16(h + 10);
    // The smallest header has one field: 32 + 32 + 1 = 65 bytes. A record needs the deletion mark
    // and at least one data byte.
    if (HeaderLength < 33 + 32 || RecLength < 2)
        throw EDatabaseError("Not a table: " + DbfPath);
    std::string desc(HeaderLength - 32, '\0');
    ReadAt(DbfFd, desc.data(), desc.size(), 32, DbfPath);
    int offset = 1;
    // Stops at the 0x0D mark or when no whole descriptor is left, so a missing mark cannot lead
    // past the buffer.
    for (size_t pos = 0; pos + 32 <= desc.size() && desc[pos] != 0x0D; pos += 32) {
        auto* d = reinterpret_cast<const unsigned char*>(desc.data() + pos);
        TFieldDef f;
        f.Name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        f.Name = AsciiUpper(f.Name);
        f.Type = char(d[11]);
        f.Width = d[16];
        f.Decimals = d[17];
        // For example, bytes 44 and 1 give a width of 44 + 256 = 300.
        if (f.Type == 'C')
            f.Width |= d[17] << 8; // long character fields keep the high byte here
        if (f.Type == 'C')
            f.Decimals = 0;
        // Offsets are summed from the widths; the ones stored in the descriptors are not read.
        f.Offset = offset;
        offset += f.Width;
        FieldList.push_back(std::move(f));
    }
    // Guarantees that each field lies inside the record, which RawField and PutRawField depend on.
    // Unused bytes at the record's end are accepted.
    if (FieldList.empty() || offset > RecLength)
        throw EDatabaseError("Damaged table header: " + DbfPath);
    // Trust the file's length over the header's count: a count past the end is damage.
    off_t size = FileSize(DbfFd, DbfPath);
    // With a 97-byte header and 16-byte records, a file of 146 bytes fits 49 / 16 = 3 records; the
    // end-of-file byte is lost in the division.
    uint64_t fit = size > HeaderLength ? uint64_t(size - HeaderLength) / uint64_t(RecLength) : 0;
    if (Count > fit)
        Count = uint32_t(fit);
}

void TDbfFile::OpenMemo()
{
    MemoFd = OpenLocked(MemoPath, O_RDWR);
    unsigned char h[8];
    ReadAt(MemoFd, h, 8, 0, MemoPath);
    MemoNextFree = Be32(h);
    MemoBlock = (uint32_t(h[6]) << 8) | h[7];
    if (MemoBlock == 0)
        MemoBlock = MemoBlockSize;
    off_t size = FileSize(MemoFd, MemoPath);
    // Rounds up to a whole block: 700 bytes in 64-byte blocks end at block 11, which starts at
    // byte 704.
    uint64_t end = (uint64_t(size) + MemoBlock - 1) / MemoBlock;
    uint64_t first = (kMemoHeaderSize + MemoBlock - 1) / MemoBlock;
    // New memos go after everything in the file, whatever the header says.
    MemoNextFree = uint32_t(std::max<uint64_t>({MemoNextFree, end, first}));
}

// ReadHeader upper-cases the stored names, so upper-casing the argument makes the search ignore
// case. The first of two equal names wins.
int TDbfFile::FieldIndex(std::string_view name) const
{
    std::string u = AsciiUpper(name);
    for (size_t i = 0; i < FieldList.size(); ++i)
        if (FieldList[i].Name == u)
            return int(i);
    return -1;
}

std::string TDbfFile::BlankRecord() const
{
    return std::string(size_t(RecLength), ' ');
}

// Returns the whole record with its deletion mark. With a 97-byte header and 16-byte records,
// record 3 starts at 97 + 2 * 16 = 129.
std::string TDbfFile::ReadRecord(uint32_t recno) const
{
    if (recno < 1 || recno > Count)
        throw EDatabaseError("No record " + std::to_string(recno));
    std::string raw(size_t(RecLength), ' ');
    ReadAt(DbfFd, raw.data(), raw.size(), off_t(HeaderLength) + off_t(recno - 1) * RecLength, DbfPath);
    return raw;
}

void TDbfFile::WriteRecord(uint32_t recno, const std::string& raw)
{
    if (recno < 1 || recno > Count)
        throw EDatabaseError("No record " + std::to_string(recno));
    if (int(raw.size()) != RecLength)
        throw EDatabaseError("Record of the wrong length");
    WriteAt(DbfFd, raw.data(), raw.size(), off_t(HeaderLength) + off_t(recno - 1) * RecLength, DbfPath);
    // The first write after Open stamps the date; later ones skip the header, since the count has
    // not changed.
    if (!DateWritten)
        WriteHeaderCount(); // the date of the last update
}

// Overwrites the old end-of-file byte with the record and a new one. The header count follows
// last, so a stop in between leaves a record the count does not cover, and the next append takes
// its place.
uint32_t TDbfFile::AppendRecord(const std::string& raw)
{
    if (int(raw.size()) != RecLength)
        throw EDatabaseError("Record of the wrong length");
    std::string data = raw;
    data.push_back(kEndOfFile);
    WriteAt(DbfFd, data.data(), data.size(), off_t(HeaderLength) + off_t(Count) * RecLength, DbfPath);
    ++Count;
    WriteHeaderCount();
    return Count;
}

// Writes header bytes 1 to 7 in one go: three for the date, then the count at byte 4.
void TDbfFile::WriteHeaderCount()
{
    unsigned char h[8];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    h[0] = uint8_t(tm.tm_year % 256);
    h[1] = uint8_t(tm.tm_mon + 1);
    h[2] = uint8_t(tm.tm_mday);
    PutLe32(h + 3, Count);
    WriteAt(DbfFd, h, 7, 1, DbfPath);
    DateWritten = true;
}

std::string TDbfFile::ReadMemo(uint32_t block) const
{
    if (block == 0)
        return {};
    if (MemoFd < 0)
        throw EDatabaseError("The table has no memo file: " + DbfPath);
    unsigned char h[8];
    off_t pos = off_t(block) * MemoBlock;
    off_t size = FileSize(MemoFd, MemoPath);
    // Both the memo's 8-byte head and its stored length are checked against the file size, so a
    // damaged length cannot cause a huge allocation.
    if (pos + 8 > size)
        throw EDatabaseError("Damaged memo file: " + MemoPath);
    ReadAt(MemoFd, h, 8, pos, MemoPath);
    uint32_t length = Be32(h + 4);
    if (off_t(length) > size - pos - 8)
        throw EDatabaseError("Damaged memo file: " + MemoPath);
    std::string data(length, '\0');
    if (length)
        ReadAt(MemoFd, data.data(), length, pos + 8, MemoPath);
    return data;
}

// Returns the block to store in the record, which differs from `oldBlock` when the text had to be
// appended. Room is judged by the old text's present length, so blocks freed by a shorter text are
// not counted again later.
uint32_t TDbfFile::WriteMemo(std::string_view data, uint32_t oldBlock)
{
    if (data.empty())
        return 0;
    if (MemoFd < 0)
        throw EDatabaseError("The table has no memo file: " + DbfPath);
    // The 8-byte head counts too: with 64-byte blocks, 56 bytes of text need one block and 57 need
    // two.
    auto blocksFor = [this](uint64_t length) { return uint32_t((length + 8 + MemoBlock - 1) / MemoBlock); };
    uint32_t need = blocksFor(data.size());
    uint32_t block = 0;
    if (oldBlock != 0) {
        try {
            if (blocksFor(ReadMemo(oldBlock).size()) >= need)
                block = oldBlock;
        } catch (const EDatabaseError&) {
            // A damaged old memo is simply not reused.
        }
    }
    bool append = block == 0;
    if (append)
        block = MemoNextFree;
    std::string out(8, '\0');
    PutBe32(reinterpret_cast<unsigned char*>(out.data()), kMemoText);
    PutBe32(reinterpret_cast<unsigned char*>(out.data()) + 4, uint32_t(data.size()));
    out.append(data);
    out.resize(size_t(need) * MemoBlock, '\0');
    WriteAt(MemoFd, out.data(), out.size(), off_t(block) * MemoBlock, MemoPath);
    // The text is written before the header's free pointer. If the pointer is left behind,
    // OpenMemo moves it past the end of the file.
    if (append) {
        MemoNextFree = block + need;
        unsigned char h[4];
        PutBe32(h, MemoNextFree);
        WriteAt(MemoFd, h, 4, 0, MemoPath);
    }
    return block;
}

// Works in three stages: copy the live records and memos, commit by creating the marker, then
// rename the new files over the old. Records are renumbered: when 2 of 3 is deleted, 3 becomes 2.
void TDbfFile::Pack(const PackHook& hook)
{
    if (!IsOpen())
        throw EDatabaseError("The table is not open");
    auto step = [&](const char* name) {
        if (hook)
            hook(name);
    };
    const std::string newDbf = NewName(DbfPath);
    const std::string newMemo = NewName(MemoPath);
    const std::string marker = CommitMarker(DbfPath);
    int dfd = -1, mfd = -1;
    bool committed = false;
    try {
        dfd = OpenLocked(newDbf, O_RDWR | O_CREAT | O_TRUNC);
        // O_TRUNC acts before the lock is taken, so the file is emptied once more under the lock.
        if (::ftruncate(dfd, 0) != 0)
            RaiseIoError("Cannot write", newDbf, errno, IoOp::Write);
        uint32_t next = (kMemoHeaderSize + MemoBlock - 1) / MemoBlock;
        if (HasMemo()) {
            mfd = OpenLocked(newMemo, O_RDWR | O_CREAT | O_TRUNC);
            if (::ftruncate(mfd, 0) != 0)
                RaiseIoError("Cannot write", newMemo, errno, IoOp::Write);
        }
        // The header is rewritten with the new count once the records are in.
        std::string header(HeaderLength, '\0');
        // Copying the old header whole keeps the field descriptors and the header length, so the
        // layout already in memory stays valid for the new file.
        ReadAt(DbfFd, header.data(), header.size(), 0, DbfPath);
        uint32_t kept = 0;
        off_t pos = HeaderLength;
        for (uint32_t r = 1; r <= Count; ++r) {
            std::string raw = ReadRecord(r);
            if (IsDeletedRecord(raw))
                continue;
            // Each memo is copied to the next free block and the record's number changed to match.
            // This must precede writing the record, or it would point into the old memo file.
            for (const auto& f : FieldList) {
                if (!IsMemoType(f.Type) || mfd < 0)
                    continue;
                uint32_t block = MemoBlockOf(raw, f);
                if (block == 0)
                    continue;
                std::string memo = ReadMemo(block);
                if (memo.empty()) {
                    PutMemoBlock(raw, f, 0);
                    continue;
                }
                uint32_t need = uint32_t((memo.size() + 8 + MemoBlock - 1) / MemoBlock);
                std::string out(8, '\0');
                PutBe32(reinterpret_cast<unsigned char*>(out.data()), kMemoText);
                PutBe32(reinterpret_cast<unsigned char*>(out.data()) + 4, uint32_t(memo.size()));
                out += memo;
                out.resize(size_t(need) * MemoBlock, '\0');
                WriteAt(mfd, out.data(), out.size(), off_t(next) * MemoBlock, newMemo);
                PutMemoBlock(raw, f, next);
                next += need;
            }
            WriteAt(dfd, raw.data(), raw.size(), pos, newDbf);
            pos += RecLength;
            ++kept;
        }
        char eof = kEndOfFile;
        WriteAt(dfd, &eof, 1, pos, newDbf);
        auto* hp = reinterpret_cast<unsigned char*>(header.data());
        PutLe32(hp + 4, kept);
        hp[28] = 0; // no structural index: this layer writes none
        WriteAt(dfd, header.data(), header.size(), 0, newDbf);
        // Both files must be on disk before the marker exists, because RecoverPack takes the
        // marker as proof that they are complete.
        SyncFile(dfd, newDbf);
        if (mfd >= 0) {
            std::string mh = MakeMemoHeader(next, MemoBlock);
            WriteAt(mfd, mh.data(), mh.size(), 0, newMemo);
            SyncFile(mfd, newMemo);
        }
        step("written");

        // From the marker on, the packed files are the table: a crash after this
        // point is finished by the next Open.
        int cfd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (cfd < 0)
            RaiseIoError("Cannot write", marker, errno, IoOp::Write);
        ::fsync(cfd);
        ::close(cfd);
        SyncFolderOf(DbfPath);
        committed = true;
        step("committed");

        if (mfd >= 0 && ::rename(newMemo.c_str(), MemoPath.c_str()) != 0)
            RaiseIoError("Cannot replace", MemoPath, errno, IoOp::Write);
        step("memo-renamed");
        if (::rename(newDbf.c_str(), DbfPath.c_str()) != 0)
            RaiseIoError("Cannot replace", DbfPath, errno, IoOp::Write);
        SyncFolderOf(DbfPath);
        ::unlink(marker.c_str());

        // The new descriptors already hold locks on the files now under the table's names, so the
        // table stays locked while the old ones close. Setting the locals to -1 hands over
        // ownership.
        CloseFd(DbfFd);
        CloseFd(MemoFd);
        DbfFd = dfd;
        MemoFd = mfd;
        dfd = mfd = -1;
        Count = kept;
        MemoNextFree = next;
    } catch (...) {
        CloseFd(dfd);
        CloseFd(mfd);
        // Before the commit the new files are worthless; after it, the next Open needs them to
        // finish the job.
        if (!committed) {
            ::unlink(newDbf.c_str());
            ::unlink(newMemo.c_str());
        }
        throw;
    }
}

std::string_view RawField(const std::string& raw, const TFieldDef& field)
{
    return std::string_view(raw).substr(size_t(field.Offset), size_t(field.Width));
}

// Replaces exactly Width bytes, so other fields do not move. In a width of 5, "AB" gets three
// blanks behind it and "ABCDEFG" becomes "ABCDE".
void PutRawField(std::string& raw, const TFieldDef& field, std::string_view value)
{
    std::string v(value.substr(0, size_t(field.Width)));
    v.resize(size_t(field.Width), ' ');
    raw.replace(size_t(field.Offset), size_t(field.Width), v);
}

// Gives 0, meaning no memo, for a blank field, for characters other than digits and blanks, and
// for numbers beyond 32 bits.
uint32_t MemoBlockOf(const std::string& raw, const TFieldDef& field)
{
    std::string_view v = RawField(raw, field);
    if (field.Width == 4)
        return Le32(reinterpret_cast<const unsigned char*>(v.data()));
    uint64_t n = 0;
    for (char c : v) {
        if (c >= '0' && c <= '9')
            n = n * 10 + uint64_t(c - '0');
        else if (c != ' ')
            return 0;
        // Tested after each character, so the 64-bit sum cannot overflow however wide the field
        // is.
        if (n > 0xFFFFFFFFu)
            return 0;
    }
    return uint32_t(n);
}

// Numbers are right-aligned: block 12 in a width of 10 becomes eight blanks and "12", and block 0
// leaves the field blank. The largest 32-bit number has ten digits, so it fits the fields Create
// makes.
void PutMemoBlock(std::string& raw, const TFieldDef& field, uint32_t block)
{
    if (field.Width == 4) {
        unsigned char b[4];
        PutLe32(b, block);
        raw.replace(size_t(field.Offset), 4, reinterpret_cast<const char*>(b), 4);
        return;
    }
    std::string digits = block ? std::to_string(block) : std::string();
    if (int(digits.size()) > field.Width)
        throw EDatabaseError("Memo file too large");
    PutRawField(raw, field, std::string(size_t(field.Width) - digits.size(), ' ') + digits);
}
