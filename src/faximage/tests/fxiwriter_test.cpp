/*
 * Checks the buffered output file and the FXI page writer built on it, with a hook that logs file
 * operations and can make a chosen one fail. Writer installs the hook, and FxiWriter adds a
 * converter state whose encoder output goes to WriteFxiLine. A document runs from BeginFxiFile
 * through the lines and one closing call per page to CloseFxiFile, with CurrentPage set before
 * each page. Tests then read the file back and compare bytes, records or decoded rows. After a
 * failed file operation the handle has to be null and the file gone, so later calls report an
 * error.
 */
#include "faximage/fxiwriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "codec_fixtures.h"
#include "faximage/faxcodes.h"
#include "faximage/faxencoder.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "platform/files/fileio.h"
#include "platform/files/ioerror.h"
#include "platform/files/paths.h"

using namespace codec_test;

namespace {

// Records what reaches the file seam, and fails the operation chosen by the test.
struct SeamLog {
    // Operations in the order they arrive, with the length the hook was given; failed ones are
    // included.
    std::vector<std::pair<FileOpKind, uint64_t>> ops;
    FileOpKind failKind = FileOpKind::Create;
    int failAt = 0; // fail the n-th operation of failKind (1-based); 0: never
    int failErrno = ENOSPC;
    // Counts operations of failKind only while failAt is above 0. Assigning a new SeamLog resets
    // it together with the log.
    int seen = 0;

    int Count(FileOpKind k) const
    {
        int n = 0;
        for (const auto& op : ops)
            n += op.first == k;
        return n;
    }
    std::vector<uint64_t> Writes() const
    {
        std::vector<uint64_t> w;
        for (const auto& op : ops)
            if (op.first == FileOpKind::Write)
                w.push_back(op.second);
        return w;
    }
};

struct Writer : ::testing::Test {
    SeamLog seam;
    void SetUp() override
    {
        InitFaxEngineUnit();
        SetFileFaultHook([this](FileOpKind op, const std::string&, uint64_t len) {
            // Logged before the decision to fail, so a close that fails still counts as one close.
            seam.ops.emplace_back(op, len);
            // The count keeps rising after the match, so exactly one operation fails and the
            // clean-up that follows can succeed. The order of the conditions keeps other kinds of
            // operation out of the count.
            if (op == seam.failKind && seam.failAt > 0 && ++seam.seen == seam.failAt)
                return seam.failErrno;
            return 0;
        });
    }
    // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
    void TearDown() override { SetFileFaultHook(nullptr); }
};

// Steps of 7 run through all 256 byte values before repeating, so lost or shifted bytes show up
// when the file is compared.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

} // namespace

TEST_F(Writer, BufferHoldsUpTo4095BytesAndPassesWholeBlocksStraightThrough)
{
    const std::string path = ScratchFile("buffered.bin");
    struct Case {
        std::vector<uint32_t> writes;
        // Expected writes before the close. For 100 + 9000, the first 3996 bytes of the second
        // write complete a block of 4096, another 4096 go out next, and 908 stay in the buffer. A
        // write of 10000 sends 8192 in one operation and keeps 1808.
        std::vector<uint64_t> fileWritesBeforeClose;
    } cases[] = {
        {{4095}, {}},      {{4096}, {4096}},      {{10000}, {8192}},
        {{100, 3995}, {}}, {{100, 3996}, {4096}}, {{100, 9000}, {4096, 4096}},
    };
    for (const auto& c : cases) {
        seam.ops.clear();
        BufferedOutFile* f = nullptr;
        // Each case creates the same path again, so creating has to replace the file left by the
        // case before.
        ASSERT_EQ(CreateBufferedOutFile(f, path), 0);
        std::vector<uint8_t> all;
        for (uint32_t n : c.writes) {
            const auto data = Bytes(n, static_cast<uint8_t>(all.size()));
            ASSERT_EQ(WriteBufferedOutFile(f, data.data(), n), 0);
            all.insert(all.end(), data.begin(), data.end());
        }
        // Compared before the close, which writes out the remainder and would add to the log.
        EXPECT_EQ(seam.Writes(), c.fileWritesBeforeClose) << c.writes.size() << " writes, first " << c.writes[0];
        // The position includes bytes still in the buffer.
        EXPECT_EQ(BufferedOutFilePos(f), all.size());
        ASSERT_EQ(CloseBufferedOutFile(f), 0);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(ReadWholeFile(path), all);
    }
}

TEST_F(Writer, ASeekEmptiesTheBufferSoLaterBytesLandAtTheNewPosition)
{
    const std::string path = ScratchFile("seek.bin");
    BufferedOutFile* f = nullptr;
    ASSERT_EQ(CreateBufferedOutFile(f, path), 0);
    const auto head = Bytes(100, 1);
    ASSERT_EQ(WriteBufferedOutFile(f, head.data(), 100), 0);
    // The 100 buffered bytes belong at offset 0 and have to be written before the position moves,
    // or they would land at 10.
    ASSERT_EQ(SeekBufferedOutFile(f, 10), 0);
    const uint8_t patch[3] = {0xEE, 0xEE, 0xEE};
    ASSERT_EQ(WriteBufferedOutFile(f, patch, 3), 0);
    EXPECT_EQ(BufferedOutFilePos(f), 13u);
    // Going back to 100 makes the last byte an append, so the file ends up 101 bytes long.
    ASSERT_EQ(SeekBufferedOutFile(f, 100), 0);
    ASSERT_EQ(WriteBufferedOutFile(f, patch, 1), 0);
    ASSERT_EQ(CloseBufferedOutFile(f), 0);
    auto expect = head;
    std::memset(expect.data() + 10, 0xEE, 3);
    expect.push_back(0xEE);
    EXPECT_EQ(ReadWholeFile(path), expect);
}

TEST_F(Writer, FailuresEraseTheFileOnceAndFreeIt)
{
    const std::string path = ScratchFile("failing.bin");
    struct Case {
        const char* what;
        FileOpKind kind;
        int err;
        int code;
    } cases[] = {
        {"disk full on flush", FileOpKind::Write, ENOSPC, -101},
        {"seek fails", FileOpKind::Seek, EIO, IoErrorCode(EIO, IoOp::Other)},
        {"close fails", FileOpKind::Close, EIO, IoErrorCode(EIO, IoOp::Write)},
    };
    for (const auto& c : cases) {
        seam = SeamLog{};
        seam.failKind = c.kind;
        seam.failAt = 1;
        seam.failErrno = c.err;
        BufferedOutFile* f = nullptr;
        ASSERT_EQ(CreateBufferedOutFile(f, path), 0);
        // 5000 bytes exceed the 4096-byte buffer, so the write case fails right here. In the other
        // cases this call succeeds and leaves 904 bytes buffered for the seek or close.
        const auto data = Bytes(5000, 3);
        int rc = WriteBufferedOutFile(f, data.data(), 5000);
        if (rc == 0 && c.kind == FileOpKind::Seek)
            rc = SeekBufferedOutFile(f, 0);
        if (rc == 0)
            rc = CloseBufferedOutFile(f);
        EXPECT_EQ(rc, c.code) << c.what;
        EXPECT_EQ(f, nullptr) << c.what;
        EXPECT_FALSE(FileExists(path)) << c.what;
        // One erase and one close are expected in each case, even when the close is the operation
        // that failed: it is not tried again.
        EXPECT_EQ(seam.Count(FileOpKind::Erase), 1) << c.what;
        EXPECT_EQ(seam.Count(FileOpKind::Close), 1) << c.what;
        // Calls after the failure find no file instead of touching freed memory.
        EXPECT_LT(WriteBufferedOutFile(f, data.data(), 1), 0);
    }
}

TEST_F(Writer, CreateFailureLeavesNothingAllocated)
{
    BufferedOutFile* f = nullptr;
    EXPECT_EQ(CreateBufferedOutFile(f, ScratchFile("no/such/folder/x.bin")), IoErrorCode(ENOENT, IoOp::Open));
    EXPECT_EQ(f, nullptr);
}

namespace {

struct FxiWriter : Writer {
    ConverterState* state = nullptr;
    std::string path = ScratchFile("writer.fxi");
    void SetUp() override
    {
        // The hook comes first, so that it is in place before the converter exists; TearDown
        // undoes the two in reverse order.
        Writer::SetUp();
        ASSERT_EQ(CreateConverter(state, nullptr, nullptr, nullptr, nullptr, ""), 0);
        state->OutputName = path;
    }
    void TearDown() override
    {
        FreeConverter(state);
        Writer::TearDown();
    }
    int WriteLine(const Row& raster)
    {
        // The encoder gets a bare pointer without a length, so it works on a copy enlarged to the
        // full converter buffer. The caller's row stays as it was for later comparison.
        Row line = raster;
        line.resize(kConverterBufferSize);
        EncodeRasterLine(state, line.data());
        return WriteFxiLine(state, state->CodeBuffer, state->CodeBytePos, false, false);
    }
};

} // namespace

TEST_F(FxiWriter, PagesHoldTheirRecordsAndOneEndRecordAndDecodeWithLibtiff)
{
    SetConverterStationId(state, "+49 30 1234567 and more");
    state->Fine = true;
    ASSERT_EQ(BeginFxiFile(state), 0);
    std::vector<Row> page1;
    for (int y = 0; y < 40; ++y) {
        Row r = WhiteRow(1728);
        // Start and step both depend on y, so the rows differ: row 0 has pixels at 0, 41, 82, row
        // 39 at 39, 119, 199. The bound 1678 is 1728 less the 50 passed to ExpectedCodedRow.
        for (int x = y; x < 1678; x += 41 + y)
            SetPixel(r, x);
        page1.push_back(r);
    }
    state->CurrentPage = 1;
    for (const Row& r : page1)
        ASSERT_EQ(WriteLine(r), 0);
    // Ending a page takes no line data: null and 0 are valid here, though a length of 0 is refused
    // for an ordinary line.
    ASSERT_EQ(WriteFxiLine(state, nullptr, 0, true, true), 0);
    state->CurrentPage = 2; // a page whose reader ends it before any line
    ASSERT_EQ(WriteFxiLine(state, nullptr, 0, true, false), 0);
    ASSERT_EQ(CloseFxiFile(state), 0);
    EXPECT_EQ(state->OutFile, nullptr);

    FxiPageReader reader;
    ASSERT_EQ(reader.Open(path), 0);
    EXPECT_EQ(reader.Header().PageCount, 2);
    EXPECT_EQ(reader.Header().FirstPageOffset, 64u);
    EXPECT_EQ(reader.Header().StationId, "+49 30 1234567 and m");
    reader.Close();

    const auto bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes[10], 20);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 38, bytes.begin() + 64), std::vector<uint8_t>(26, 0));

    const PageRecords p1 = ReadPageRecords(path, 1);
    ASSERT_TRUE(p1.ok);
    EXPECT_EQ(p1.flags, pfLineRecords | pfFine);
    // Forty lines plus the end record.
    ASSERT_EQ(p1.records.size(), page1.size() + 1);
    uint32_t sum = 0;
    for (const auto& r : p1.records)
        sum += 2 + static_cast<uint32_t>(r.size());
    // The page header's length covers the two-byte prefixes as well as the record bodies.
    EXPECT_EQ(p1.dataLength, sum);
    EXPECT_EQ(p1.records.back(), std::vector<uint8_t>(kEndOfPageRecord, kEndOfPageRecord + 12));
    std::vector<Row> decoded;
    std::string problem;
    ASSERT_TRUE(StrictDecode(JoinRecords(p1), 1728, static_cast<int>(page1.size()), decoded, problem)) << problem;
    for (size_t y = 0; y < page1.size(); ++y)
        EXPECT_EQ(decoded[y], ExpectedCodedRow(page1[y], 1728, 50, false)) << y;

    const PageRecords p2 = ReadPageRecords(path, 2);
    ASSERT_TRUE(p2.ok);
    EXPECT_EQ(p2.flags, pfLineRecords | pfFine);
    // A page without lines still gets its header and the end record: 2 + 12 bytes.
    EXPECT_EQ(p2.dataLength, 14u);
    ASSERT_EQ(p2.records.size(), 1u);
}

TEST_F(FxiWriter, AnEmptyStationIdIsTwentySpacesAndWidePagesAreFlagged)
{
    state->Width = 2048;
    ASSERT_EQ(BeginFxiFile(state), 0);
    state->CurrentPage = 1;
    ASSERT_EQ(WriteLine(WhiteRow(2048)), 0);
    ASSERT_EQ(WriteFxiLine(state, nullptr, 0, true, false), 0);
    ASSERT_EQ(CloseFxiFile(state), 0);
    const auto bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 64u + 16u);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(std::string(bytes.begin() + 11, bytes.begin() + 31), std::string(20, ' '));
    EXPECT_NE(GetLE32(bytes.data() + 6), 0u); // written now, well inside 1980 .. 2099
    EXPECT_EQ(GetLE16(bytes.data() + 64 + 4), pfLineRecords | pfWide);
    // One white line of 6 code bytes with its prefix, then the 14 bytes of the end record: 22 in
    // all, or 102 with both headers.
    EXPECT_EQ(GetLE32(bytes.data() + 64), 2u + 6u + 14u);
    EXPECT_EQ(bytes.size(), 64u + 16u + 2u + 6u + 14u);
}

TEST_F(FxiWriter, DiskFullInTheMiddleOfAPageRemovesTheFile)
{
    seam.failKind = FileOpKind::Write;
    seam.failAt = 2; // the header block passes, the first flush of page data fails
    ASSERT_EQ(BeginFxiFile(state), 0);
    state->CurrentPage = 1;
    Row busy = WhiteRow(1728);
    // A black pixel in every third column gives long code lines, so the buffer overflows well
    // within the 200 lines allowed below.
    for (int x = 0; x < 1678; x += 3)
        SetPixel(busy, x);
    int rc = 0;
    for (int y = 0; y < 200 && rc == 0; ++y)
        rc = WriteLine(busy);
    EXPECT_EQ(rc, -101);
    EXPECT_EQ(ErrorText(rc), "Disk is full");
    EXPECT_EQ(state->OutFile, nullptr);
    EXPECT_FALSE(FileExists(path));
    EXPECT_LT(WriteFxiLine(state, nullptr, 0, true, false), 0);
    EXPECT_LT(CloseFxiFile(state), 0);
    // Neither of the two calls after the failure may erase again; by then another file could have
    // that name.
    EXPECT_EQ(seam.Count(FileOpKind::Erase), 1);
}

TEST_F(FxiWriter, RecordsOutsideOneTo4096BytesAreRefused)
{
    ASSERT_EQ(BeginFxiFile(state), 0);
    state->CurrentPage = 1;
    std::vector<uint8_t> big(4097);
    EXPECT_EQ(WriteFxiLine(state, big.data(), 4097, false, false), ecBadArgument);
    EXPECT_EQ(WriteFxiLine(state, big.data(), 0, false, false), ecBadArgument);
    // The two refusals above leave the file open and usable, unlike a failed write, and add no
    // record: the page ends up with this one and its end record.
    EXPECT_EQ(WriteFxiLine(state, big.data(), 4096, false, false), 0);
    ASSERT_EQ(WriteFxiLine(state, nullptr, 0, true, false), 0);
    ASSERT_EQ(CloseFxiFile(state), 0);
    const PageRecords p = ReadPageRecords(path, 1);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].size(), 4096u);
}

TEST_F(FxiWriter, UntilTheFileIsFinishedItsHeaderSaysNoPages)
{
    SetConverterStationId(state, "ID");
    ASSERT_EQ(BeginFxiFile(state), 0);
    state->CurrentPage = 1;
    ASSERT_EQ(WriteLine(WhiteRow(1728)), 0);
    ASSERT_EQ(WriteFxiLine(state, nullptr, 0, true, false), 0);
    // The page data may still sit in the buffer; the flush brings the file on disk up to date
    // without finishing it.
    ASSERT_EQ(FlushBufferedOutFile(state->OutFile), 0);
    const auto bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 64u);
    // The provisional header holds just the signature and the first page offset. The identifier
    // set above is missing too, since it arrives with the page count when the file is closed.
    std::vector<uint8_t> expected(64, 0);
    std::memcpy(expected.data(), kFxiSignature, 6);
    expected[34] = 64;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64), expected);
    ASSERT_EQ(CloseFxiFile(state), 0);
    EXPECT_EQ(GetLE16(ReadWholeFile(path).data() + 32), 1);
}

// A page whose data would pass its header's 32-bit length, or a file that
// would pass the writer's 32-bit positions, is given up: -8002, no file
// left, instead of a length that wraps and a page read back short.
TEST_F(FxiWriter, APageOrFileThatWouldOutgrowThirtyTwoBitsIsRefused)
{
    const Row white = WhiteRow(1728);
    // Both rounds use the same state, so a new file has to start properly after one that was given
    // up.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "file position" : "page length");
        ASSERT_EQ(BeginFxiFile(state), 0);
        state->CurrentPage = 1;
        // An ordinary line comes first, so the page is already open when its length or the file
        // position is pushed to the limit.
        ASSERT_EQ(WriteLine(white), 0);
        if (whole) // a sparse file: nothing of the 4 GiB is written
            ASSERT_EQ(SeekBufferedOutFile(state->OutFile, UINT32_MAX - 4), 0);
        else
            state->PageHeader.DataLength = UINT32_MAX - 4;
        // A white line takes 8 bytes with its prefix. Added to UINT32_MAX - 4, that would wrap to
        // 3.
        EXPECT_EQ(WriteLine(white), ecBadGraphicsFormat);
        EXPECT_EQ(state->OutFile, nullptr);
        EXPECT_FALSE(FileExists(path));
        EXPECT_LT(CloseFxiFile(state), 0);
    }
    // Right up to the limit is still a page.
    ASSERT_EQ(BeginFxiFile(state), 0);
    state->CurrentPage = 1;
    ASSERT_EQ(WriteLine(white), 0);
    // Leaves room for exactly one more record of 8 bytes, so the sum is UINT32_MAX itself.
    state->PageHeader.DataLength = UINT32_MAX - 8;
    EXPECT_EQ(WriteLine(white), 0);
    EXPECT_EQ(state->PageHeader.DataLength, UINT32_MAX);
    // The forced length does not match the 16 bytes of records written, so the file is aborted
    // instead of finished.
    AbortBufferedOutFile(state->OutFile);
}
