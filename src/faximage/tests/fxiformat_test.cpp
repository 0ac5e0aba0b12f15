/*
 * Builds small FXI files byte by byte and checks that the header serialisers, signature test, page
 * reader, raw writer and join agree on the layout. MakeFile and Record assemble an image in
 * memory, WriteFile puts it in the scratch folder, and the code under test then opens it by path.
 * Since the images come from plain flags and data, a test can state a false length, page count or
 * offset. FxiPageWalk sends its images through one shared reader, which is opened, moved to a page
 * and then read. The writer and join tests work the other way round and read the finished file
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "testing/image/fxitiff.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Scratch(const std::string& name)
{
    return testing_fx::ScratchDir() + "/" + name;
}

void WriteFile(const std::string& path, const Bytes& data)
{
    // Truncation matters because Seek below reuses one file name: a short image must not keep the
    // tail of a longer one.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A hand-made file: header (page count, first page offset), an optional gap,
// then pages given as (flags, data).
struct PageSpec {
    uint16_t flags;
    Bytes data;
    // UINT32_MAX stands for "use the real size of data", so that one value cannot be given as a
    // false length.
    uint32_t lengthOverride = UINT32_MAX;
};

// A negative pageCount means the number of specs; other values go into the header unchecked.
// firstOffset has to be at least 64, or the resize would cut the header. One page of 4 bytes gives
// 64 + 16 + 4 = 84 bytes.
Bytes MakeFile(const std::vector<PageSpec>& pages, uint32_t firstOffset = 64, int pageCount = -1)
{
    FxiFileHeader h;
    h.PageCount = static_cast<uint16_t>(pageCount < 0 ? pages.size() : pageCount);
    h.FirstPageOffset = firstOffset;
    h.StationId = "+49 30 1234";
    Bytes out(64);
    h.Serialize(out.data());
    // The gap is filled with a non-zero byte, so a reader that assumed pages start at 64 would
    // take 0xEE bytes for a page header.
    out.resize(firstOffset, 0xEE);
    for (const PageSpec& p : pages) {
        FxiPageHeader ph;
        ph.DataLength = p.lengthOverride != UINT32_MAX ? p.lengthOverride : static_cast<uint32_t>(p.data.size());
        ph.Flags = p.flags;
        uint8_t raw[16];
        ph.Serialize(raw);
        out.insert(out.end(), raw, raw + 16);
        out.insert(out.end(), p.data.begin(), p.data.end());
    }
    return out;
}

// Puts a two-byte little-endian length before the body: 5000 bytes (0x1388) start with 0x88 0x13.
// The prefix does not count itself, and bodies above 65535 bytes do not fit it.
Bytes Record(const Bytes& body)
{
    Bytes r = {static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

TEST(FxiHeaders, FileHeaderLayout)
{
    struct Case {
        std::string id;
        uint8_t length;
        std::string slots;
    } cases[] = {
        {"", 0, std::string(20, ' ')},
        {"12345678901234567890", 20, "12345678901234567890"},
        {"1234567890123456789012345", 20, "12345678901234567890"}, // cut to 20
        {"ABC", 3, "ABC" + std::string(17, ' ')},
    };
    for (const Case& c : cases) {
        FxiFileHeader h;
        h.StationId = c.id;
        h.DateTime = 0x11223344;
        h.PageCount = 0x0102;
        // The buffer starts uninitialised, so the zero checks at 31 and 38 to 63 rely on Serialize
        // writing those bytes itself.
        uint8_t raw[64];
        h.Serialize(raw);
        EXPECT_EQ(0, std::memcmp(raw, "FXI10\x1a", 6));
        EXPECT_EQ(raw[6], 0x44);
        EXPECT_EQ(raw[9], 0x11);
        EXPECT_EQ(raw[10], c.length) << c.id;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 11), 20), c.slots);
        EXPECT_EQ(raw[31], 0);
        EXPECT_EQ(raw[32], 0x02);
        EXPECT_EQ(raw[33], 0x01);
        // FirstPageOffset is not set in this test; 64 is the default of a fresh header.
        EXPECT_EQ(GetLE32(raw + 34), 64u);
        for (int i = 38; i < 64; ++i)
            EXPECT_EQ(raw[i], 0) << i;
        FxiFileHeader back;
        ASSERT_TRUE(back.Parse(raw));
        // Parse goes by the stored length and drops the padding: "ABC" comes back as three
        // characters, the 25-character identifier as its first 20.
        EXPECT_EQ(back.StationId, c.id.substr(0, 20));
        EXPECT_EQ(back.PageCount, 0x0102);
    }
}

TEST(FxiHeaders, PageHeaderLayout)
{
    FxiPageHeader ph;
    ph.DataLength = 0x01020304;
    ph.Flags = pfFine | pfLineRecords;
    uint8_t raw[16];
    // Filled with 0xFF first, so any byte Serialize leaves out shows up in the comparison. The ten
    // values not listed in want are zero.
    std::memset(raw, 0xFF, sizeof raw);
    ph.Serialize(raw);
    const uint8_t want[16] = {0x04, 0x03, 0x02, 0x01, 0x05, 0x00};
    EXPECT_EQ(0, std::memcmp(raw, want, 16));
}

TEST(FxiHeaders, DosDateTime)
{
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        // Lets mktime decide about daylight saving, so the local time fields survive the trip
        // through time_t in any time zone.
        tm.tm_isdst = -1;
        return DosDateTime(std::mktime(&tm));
    };
    EXPECT_EQ(at(1980, 1, 1, 0, 0, 0), (uint32_t{(0 << 9) | (1 << 5) | 1} << 16));
    // Years count from 1980, giving 119 for 2099, and seconds are stored in steps of two, giving
    // 29 for 58. Dates outside 1980 to 2099 yield 0, as the next two checks show.
    EXPECT_EQ(at(2099, 12, 31, 23, 59, 58),
              (uint32_t{(119 << 9) | (12 << 5) | 31} << 16) | (23 << 11) | (59 << 5) | 29);
    EXPECT_EQ(at(2100, 1, 1, 12, 0, 0), 0u);
    EXPECT_EQ(at(1979, 12, 31, 12, 0, 0), 0u);
}

TEST(FxiSignature, NeverFails)
{
    const std::string good = Scratch("sig-good.fxi"), five = Scratch("sig-five.fxi"), other = Scratch("sig-other.fxi");
    WriteFile(good, MakeFile({}));
    // One byte short of the six-byte signature; the next file is long enough but differs in its
    // fifth character.
    WriteFile(five, {'F', 'X', 'I', '1', '0'});
    WriteFile(other, {'F', 'X', 'I', '1', '1', 0x1A, 0, 0});
    EXPECT_TRUE(HasFxiSignature(good));
    EXPECT_FALSE(HasFxiSignature(five));
    EXPECT_FALSE(HasFxiSignature(other));
    EXPECT_FALSE(HasFxiSignature(Scratch("missing.fxi")));
    EXPECT_FALSE(HasFxiSignature(""));
    EXPECT_FALSE(HasFxiSignature(testing_fx::ScratchDir())); // a folder
}

class FxiPageWalk : public ::testing::Test {
protected:
    // Returns the error of Open or of SeekPage, whichever comes first, so a test cannot tell from
    // the code which step refused. Repeated calls reopen the same reader on a rewritten file.
    int Seek(const Bytes& file, unsigned n, FxiPageHeader* ph = nullptr)
    {
        const std::string path = Scratch("walk.fxi");
        WriteFile(path, file);
        const int open = reader.Open(path);
        if (open != 0)
            return open;
        return reader.SeekPage(n, ph);
    }
    FxiPageReader reader;
};

TEST_F(FxiPageWalk, FindsEveryPageWithMixedFlagsAndAnOddFirstOffset)
{
    // Page 1 starts at 100 and takes 16 + 5 bytes, page 2 starts at 121 and takes 16 + 300, page 3
    // starts at 437. Visiting them in the order 2, 1, 3 also covers a seek backwards.
    const Bytes file = MakeFile(
        {{pfLineRecords | pfFine, Record({1, 2, 3})}, {pfWide, Bytes(300, 0x55)}, {pfLineRecords, Record({9})}}, 100);
    FxiPageHeader ph;
    ASSERT_EQ(Seek(file, 2, &ph), 0);
    EXPECT_EQ(ph.Flags, pfWide);
    EXPECT_EQ(ph.DataLength, 300u);
    EXPECT_EQ(ph.Width(), 2048);
    uint8_t buf[4096];
    EXPECT_EQ(reader.ReadRaw(buf, sizeof buf), 300);
    // Page 3 follows in the file, yet the read stops at the end of page 2 and reports 0.
    EXPECT_EQ(reader.ReadRaw(buf, sizeof buf), 0);

    ASSERT_EQ(reader.SeekPage(1, &ph), 0);
    EXPECT_TRUE(ph.Fine() && ph.LineRecords());
    std::vector<uint8_t> rec;
    uint32_t consumed = 0;
    EXPECT_EQ(reader.ReadRecord(rec, &consumed), 3);
    EXPECT_EQ(rec, (Bytes{1, 2, 3}));
    // The count includes the two-byte prefix: 2 + 3.
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(reader.DataRemaining(), 0u);

    ASSERT_EQ(reader.SeekPage(3, &ph), 0);
    EXPECT_EQ(reader.ReadRecord(rec), 1);
    EXPECT_EQ(rec, (Bytes{9}));
}

TEST_F(FxiPageWalk, RefusesPagesThatDoNotExist)
{
    const Bytes two = MakeFile({{pfLineRecords, Record({1})}, {pfLineRecords, Record({2})}});
    EXPECT_EQ(Seek(two, 0), ecFaxBadFormat);
    EXPECT_EQ(Seek(two, 3), ecFaxBadFormat);
    EXPECT_EQ(Seek(MakeFile({}), 1), ecFaxBadFormat); // page count 0
    // A page count the file cannot hold.
    EXPECT_EQ(Seek(MakeFile({{pfLineRecords, Record({1})}}, 64, 9), 2), ecFaxBadFormat);
    // A data length that runs past the end of the file.
    EXPECT_EQ(Seek(MakeFile({{0, Bytes(10), 100000}, {0, Bytes(10)}}), 2), ecFaxBadFormat);
    // A first page offset beyond the end.
    EXPECT_EQ(Seek(MakeFile({{0, Bytes(4)}}, 64), 1), 0);
    Bytes far = MakeFile({{0, Bytes(4)}});
    // Overwrites the stored first page offset, at byte 34, in a file of only 84 bytes.
    PutLE32(far.data() + 34, 5000);
    EXPECT_EQ(Seek(far, 1), ecFaxBadFormat);
}

TEST_F(FxiPageWalk, RefusesFilesWithoutTheSignatureOrHeader)
{
    Bytes bad = MakeFile({{0, Bytes(4)}});
    bad[4] = '1';
    EXPECT_EQ(Seek(bad, 1), ecFaxBadFormat);
    EXPECT_EQ(Seek(Bytes(bad.begin(), bad.begin() + 40), 1), ecFaxBadFormat);
    EXPECT_EQ(reader.Open(""), ecFileNotFound);
    EXPECT_EQ(reader.Open(Scratch("nope.fxi")), ecFileNotFound);
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(FxiPageWalk, CutsLongRecordsAndSkipsTheirRest)
{
    Bytes longBody(5000, 0xAB);
    // Index 4095 is the last byte kept and 4096 the first one dropped, so the two marks catch a
    // cut that is off by one.
    longBody[4095] = 0x01;
    longBody[4096] = 0x77; // beyond the cut
    Bytes data = Record(longBody);
    Bytes tail = Record({0x42, 0x43});
    data.insert(data.end(), tail.begin(), tail.end());
    ASSERT_EQ(Seek(MakeFile({{pfLineRecords, data}}), 1), 0);
    std::vector<uint8_t> rec;
    uint32_t consumed = 0;
    // The result is the full length from the prefix, while rec holds just the 4096 bytes kept;
    // compare the two to detect a cut.
    EXPECT_EQ(reader.ReadRecord(rec, &consumed), 5000);
    EXPECT_EQ(rec.size(), 4096u);
    EXPECT_EQ(rec.back(), 0x01);
    EXPECT_EQ(reader.ReadRecord(rec, &consumed), 2);
    EXPECT_EQ(rec, (Bytes{0x42, 0x43}));
    EXPECT_EQ(consumed, 5002u + 4u);
}

TEST_F(FxiPageWalk, TruncatedDataIsABadFormatNotAHang)
{
    Bytes file = MakeFile({{pfLineRecords, Record(Bytes(50, 1))}});
    // The record still promises 50 bytes but 40 are left. The seek succeeds all the same, and the
    // error appears on reading and repeats on the next call.
    file.resize(file.size() - 10);
    ASSERT_EQ(Seek(file, 1), 0);
    std::vector<uint8_t> rec;
    EXPECT_EQ(reader.ReadRecord(rec), ecFaxBadFormat);
    EXPECT_EQ(reader.ReadRecord(rec), ecFaxBadFormat);

    Bytes raw = MakeFile({{0, Bytes(50, 1)}});
    raw.resize(raw.size() - 10);
    ASSERT_EQ(Seek(raw, 1), 0);
    uint8_t buf[100];
    EXPECT_EQ(reader.ReadRaw(buf, sizeof buf), 40);
    // After the 40 bytes present, the reader reports an error rather than 0, which would look like
    // a normal end of page.
    EXPECT_EQ(reader.ReadRaw(buf, sizeof buf), ecFaxBadFormat);
}

TEST(FxiRawWriter, FileIsReadableAfterEveryPage)
{
    const std::string path = Scratch("raw.fxi");
    ::unlink(path.c_str());
    FxiRawWriter w;
    ASSERT_EQ(w.Create(path, "REMOTE 1"), 0);
    {
        // Before any page ends: padded identifier, 0 pages.
        const Bytes b = ReadFile(path);
        // Until the first page ends, the length byte is 20 and counts the padding; afterwards it
        // is 8, the true length of "REMOTE 1".
        ASSERT_EQ(b.size(), 64u);
        EXPECT_EQ(b[10], 20);
        EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 31), "REMOTE 1            ");
    }
    // The record flag is passed on purpose: the header read back below has lost it, while pfFine
    // stays.
    ASSERT_EQ(w.BeginPage(pfFine | pfLineRecords), 0);
    const Bytes page1(1000, 0x11), page2(77, 0x22);
    ASSERT_EQ(w.Append(page1.data(), 600), 0);
    ASSERT_EQ(w.Append(page1.data() + 600, 400), 0);
    ASSERT_EQ(w.EndPage(), 0);
    ASSERT_EQ(w.BeginPage(pfWide), 0);
    ASSERT_EQ(w.Append(page2.data(), page2.size()), 0);
    ASSERT_EQ(w.EndPage(), 0);
    // Reception breaks off in page 3: the file still reads as two pages.
    ASSERT_EQ(w.BeginPage(0), 0);
    ASSERT_EQ(w.Append(page2.data(), 10), 0);

    const Bytes b = ReadFile(path);
    EXPECT_EQ(b[10], 8); // actual length now
    EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 31), "REMOTE 1            ");
    FxiPageReader r;
    ASSERT_EQ(r.Open(path), 0);
    EXPECT_EQ(r.Header().PageCount, 2);
    EXPECT_EQ(r.Header().StationId, "REMOTE 1");
    FxiPageHeader ph;
    ASSERT_EQ(r.SeekPage(1, &ph), 0);
    EXPECT_EQ(ph.Flags, pfFine); // never the record flag
    EXPECT_EQ(ph.DataLength, 1000u);
    ASSERT_EQ(r.SeekPage(2, &ph), 0);
    EXPECT_EQ(ph.Flags, pfWide);
    EXPECT_EQ(ph.DataLength, 77u);
    EXPECT_EQ(w.Close(), 0);

    // Never replaces a file that exists.
    FxiRawWriter again;
    EXPECT_LT(again.Create(path, "X"), 0);
    // b was read before Close, so equality also shows that Close, with page 3 unfinished, changed
    // nothing.
    EXPECT_EQ(ReadFile(path), b);
}

TEST(FxiJoin, AppendsPagesAndKeepsTheFirstHeader)
{
    const std::string a = Scratch("join-a.fxi"), b = Scratch("join-b.fxi");
    Bytes fa = MakeFile({{pfLineRecords | pfFine, Record({1, 2})}});
    PutLE32(fa.data() + 6, 0xCAFE0001);
    // The second file has a 16-byte gap before its pages, so the join has to start copying at that
    // file's own first page offset, not at 64.
    Bytes fb = MakeFile({{0, Bytes(33, 7)}, {pfWide | pfLineRecords, Record({5})}}, 80);
    // Makes the second identifier differ, so the check below can tell whose header survived.
    fb[11] = 'Z';
    WriteFile(a, fa);
    WriteFile(b, fb);
    ASSERT_EQ(JoinFxiFiles(a, b), 0);
    FxiPageReader r;
    ASSERT_EQ(r.Open(a), 0);
    EXPECT_EQ(r.Header().PageCount, 3);
    EXPECT_EQ(r.Header().DateTime, 0xCAFE0001u);
    EXPECT_EQ(r.Header().StationId, "+49 30 1234");
    FxiPageHeader ph;
    ASSERT_EQ(r.SeekPage(2, &ph), 0);
    EXPECT_EQ(ph.Flags, 0);
    EXPECT_EQ(ph.DataLength, 33u);
    ASSERT_EQ(r.SeekPage(3, &ph), 0);
    EXPECT_EQ(ph.Flags, pfWide | pfLineRecords);
    std::vector<uint8_t> rec;
    EXPECT_EQ(r.ReadRecord(rec), 1);
    EXPECT_EQ(rec, Bytes{5});

    EXPECT_EQ(JoinFxiFiles(a, a), ecBadArgument);
    WriteFile(b, {1, 2, 3});
    EXPECT_EQ(JoinFxiFiles(a, b), ecFaxBadFormat);
    EXPECT_EQ(JoinFxiFiles(a, Scratch("none.fxi")), ecFileNotFound);
}

} // namespace
