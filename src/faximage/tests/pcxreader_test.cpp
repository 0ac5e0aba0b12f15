/*
 * Runs PCX and DCX files through their readers and compares the raster lines that come out. Files
 * are fixtures or are built from a header and run-length data, written to a scratch file, then
 * opened and read page by page; the walk returns the code and the rows. PCX here has 1 for white
 * and the raster has 1 for black, so expected bytes are the inverse of the file's. Pictures
 * narrower than the line are moved right by whole bytes to sit near its middle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/fxerrors.h"
#include "faximage/pcxreader.h"
#include "readertest_util.h"

using namespace readertest;

namespace {

// The defaults describe a valid picture of 16 pixels in 2 bytes per line, so a test names just the
// fields it changes. Designated initializers must follow the order of declaration, which ties the
// tests to the order of these fields.
struct PcxHeader {
    uint8_t Manufacturer = 10;
    uint8_t Version = 5;
    uint8_t Encoding = 1;
    uint8_t Bits = 1;
    uint16_t XMin = 0;
    uint16_t XMax = 15;
    uint8_t Planes = 1;
    uint16_t BytesPerLine = 2;
};

std::vector<uint8_t> BuildPcx(const PcxHeader& h, const std::vector<uint8_t>& data)
{
    // The header is 128 bytes. Fields not set below stay zero, among them the top and bottom row
    // numbers at offsets 6 and 10.
    std::vector<uint8_t> f(128, 0);
    f[0] = h.Manufacturer;
    f[1] = h.Version;
    f[2] = h.Encoding;
    f[3] = h.Bits;
    // 16-bit fields have the low byte first: 1727 is stored as BF 06.
    f[4] = static_cast<uint8_t>(h.XMin);
    f[5] = static_cast<uint8_t>(h.XMin >> 8);
    f[8] = static_cast<uint8_t>(h.XMax);
    f[9] = static_cast<uint8_t>(h.XMax >> 8);
    f[65] = h.Planes;
    f[66] = static_cast<uint8_t>(h.BytesPerLine);
    f[67] = static_cast<uint8_t>(h.BytesPerLine >> 8);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A DCX file from pages laid one after the other behind a table of n + 1 entries.
std::vector<uint8_t> BuildDcx(const std::vector<std::vector<uint8_t>>& pages)
{
    std::vector<uint8_t> f;
    Put32(f, kDcxMagic);
    // The first page starts behind the magic and the table with its closing zero: for three pages,
    // 4 + 4 * 4 = 20.
    uint32_t at = static_cast<uint32_t>(4 + 4 * (pages.size() + 1));
    for (const auto& p : pages) {
        Put32(f, at);
        at += static_cast<uint32_t>(p.size());
    }
    Put32(f, 0);
    for (const auto& p : pages)
        f.insert(f.end(), p.begin(), p.end());
    return f;
}

// The width argument is a selector and not a pixel count: 1 gives lines of 1728 pixels and 2 gives
// 2048.
Walk Read(bool dcx, const std::vector<uint8_t>& bytes, bool fine = true, int width = 1)
{
    const std::string path = Scratch(dcx ? "hand.dcx" : "hand.pcx");
    WriteBytes(path, bytes);
    ConverterState* S = nullptr;
    EXPECT_EQ(dcx ? CreateDcxReader(S) : CreatePcxReader(S), 0);
    S->Fine = fine;
    // This must come before the walk, since the selected width decides whether a picture is
    // accepted: 1729 pixels pass with 2 and fail with 1.
    SetConverterWidth(S, width);
    Walk w = ReadAllPages(S, path);
    dcx ? FreeDcxReader(S) : FreePcxReader(S);
    return w;
}

int Shift(int w)
{
    // Half of the free pixels, in bytes: a 16-pixel picture has 1712 free and moves 1712 / 16 =
    // 107 bytes. The test keeps a picture wider than the line from giving a negative shift.
    return 1728 - w >= 16 ? (1728 - w) / 16 : 0;
}

void ExpectPicture(const Page& page, const Pbm& pbm)
{
    // The row count is compared first because the loop below indexes the page by the picture's
    // rows.
    ASSERT_EQ(page.size(), static_cast<std::size_t>(pbm.Height));
    for (int y = 0; y < pbm.Height; ++y)
        ASSERT_EQ(page[y], Placed(pbm.Rows[y], Shift(pbm.Width))) << "row " << y;
}

} // namespace

// netpbm's PCX files (one plane, one bit) give the picture's rows; the
// padding bits past the width come out white.
TEST(PcxReader, NetpbmFilesGiveThePicturesRows)
{
    for (const std::string base : {"pic13", "pic1728"}) {
        SCOPED_TRACE(base);
        const Pbm pbm = LoadPbm(Fixture(base + ".pbm"));
        const Walk w = Read(false, ReadBytes(Fixture(base + ".pcx")));
        ASSERT_EQ(w.Code, 0);
        ASSERT_EQ(w.Pages.size(), 1u);
        ExpectPicture(w.Pages[0], pbm);
    }
}

TEST(PcxReader, PageEndsWhenTheDataDoes)
{
    // 1728 pixels, 216 bytes per line, 1100 rows of white (0xFF) coded as
    // three runs of 63, 63 and 63 plus 27 literal bytes: no height anywhere.
    std::vector<uint8_t> row = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 27; ++i)
        row.push_back(0x3F); // literal: pixels white except the two leftmost of each byte
    row[0] = 0xFF;
    std::vector<uint8_t> data;
    for (int r = 0; r < 1100; ++r) {
        for (int i = 0; i < 3; ++i) {
            // The two top bits mark a run and the low six hold its count, 63; the next byte is the
            // value repeated.
            data.push_back(0xFF); // count 63
            data.push_back(0xFF); // white
        }
        for (int i = 0; i < 27; ++i)
            data.push_back(0x3F);
    }
    // The header's row numbers are both zero, yet all 1100 rows must arrive.
    const Walk w = Read(false, BuildPcx({.XMax = 1727, .BytesPerLine = 216}, data));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    ASSERT_EQ(w.Pages[0].size(), 1100u);
    Row want(216, 0);
    // The runs fill bytes 0 to 188 with white. The literals 0x3F after them arrive inverted as
    // 0xC0.
    for (int i = 189; i < 216; ++i)
        want[i] = 0xC0;
    // In the last row, a decoder that lost or gained a byte on the way would be out of step.
    EXPECT_EQ(w.Pages[0][1099], want);
}

TEST(PcxReader, WidthLimitAndCountZeroRuns)
{
    // XMax - XMin + 1 pixels, like every other input's width: 1728 fit a
    // 1728-pixel line, 1729 do not (netpbm's file too), and fit a wide one.
    EXPECT_EQ(Read(false, BuildPcx({.XMax = 1727, .BytesPerLine = 216}, {0x00})).Code, 0);
    EXPECT_EQ(Read(false, BuildPcx({.XMax = 1728, .BytesPerLine = 217}, {0x00})).Code, ecBadGraphicsFormat);
    // XMin counts: 1 to 1729 is again 1729 pixels, one too many.
    EXPECT_EQ(Read(false, BuildPcx({.XMin = 1, .XMax = 1729, .BytesPerLine = 217}, {0x00})).Code, ecBadGraphicsFormat);
    EXPECT_EQ(Read(false, ReadBytes(Fixture("pic1729.pcx"))).Code, ecBadGraphicsFormat);
    const Walk wide = Read(false, ReadBytes(Fixture("pic1729.pcx")), true, 2);
    ASSERT_EQ(wide.Code, 0);
    const Pbm pbm = LoadPbm(Fixture("pic1729.pbm"));
    ASSERT_EQ(wide.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
    // The picture moves (2048 - 1729) / 16 = 19 bytes on a line of 256.
    EXPECT_EQ(wide.Pages[0][3], Placed(pbm.Rows[3], (2048 - 1729) / 16, 2048));
    // 0xC0: a run of nothing that still takes its value byte.
    const Walk w = Read(false, BuildPcx({}, {0xC0, 0x00, 0x0F, 0x30}));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages[0].size(), 1u);
    const int c = Shift(16);
    // The literals 0x0F and 0x30 arrive inverted. Had the 0x00 after the empty run been taken as a
    // literal, it would stand here as 0xFF.
    EXPECT_EQ(w.Pages[0][0][c], 0xF0);
    EXPECT_EQ(w.Pages[0][0][c + 1], 0xCF);
}

TEST(PcxReader, Version3RunsStopAtTheImageWidth)
{
    // 16 pixels but 4 bytes per line: a run of 4 black bytes passes the
    // image's 2 bytes.  Version 3 leaves the run out, version 5 writes it
    // (and the bytes past the width are white either way).
    const std::vector<uint8_t> data = {0xC4, 0x00};
    const int c = Shift(16);
    const Walk v3 = Read(false, BuildPcx({.Version = 3, .BytesPerLine = 4}, data));
    const Walk v5 = Read(false, BuildPcx({.Version = 5, .BytesPerLine = 4}, data));
    ASSERT_EQ(v3.Code, 0);
    ASSERT_EQ(v5.Code, 0);
    // With the run left out, nothing black is written and the line stays white.
    EXPECT_EQ(v3.Pages[0][0], Row(216, 0));
    Row want(216, 0);
    // The 16 pixels fill bytes 107 and 108; the other two bytes of the run lie past the width.
    want[c] = want[c + 1] = 0xFF;
    EXPECT_EQ(v5.Pages[0][0], want);
}

TEST(PcxReader, Refusals)
{
    struct Case {
        const char* what;
        PcxHeader header;
        int code;
    };
    // Each header differs from the valid default in one respect, so the refusal can be traced to
    // it.
    const Case cases[] = {
        {"manufacturer", {.Manufacturer = 11}, ecBadGraphicsFormat},
        {"not run-length", {.Encoding = 0}, ecBadGraphicsFormat},
        {"four bits per pixel", {.Bits = 4}, ecBadGraphicsFormat},
        {"four planes", {.Planes = 4}, ecBadGraphicsFormat},
        {"XMax below XMin", {.XMin = 100, .XMax = 10}, ecBadGraphicsFormat},
        {"no bytes per line", {.BytesPerLine = 0}, ecBadGraphicsFormat},
    };
    for (const Case& c : cases) {
        // Counted before and after the read, so a refused file that stayed open would show.
        const int fds = OpenFdCount();
        EXPECT_EQ(Read(false, BuildPcx(c.header, {0xFF, 0xFF})).Code, c.code) << c.what;
        EXPECT_EQ(OpenFdCount(), fds) << c.what;
    }
    // The file is shorter than the 128-byte header. Its first byte, 10, is the right manufacturer,
    // so the length is what gets reported.
    std::vector<uint8_t> shortFile(100, 10);
    EXPECT_EQ(Read(false, shortFile).Code, ecReadPastEnd);
    ConverterState* S = nullptr;
    ASSERT_EQ(CreatePcxReader(S), 0);
    EXPECT_EQ(OpenPcxInput(S, Scratch("none.pcx")), ecFileNotFound);
    FreePcxReader(S);
}

TEST(DcxReader, PagesFollowTheTable)
{
    const auto p13 = ReadBytes(Fixture("pic13.pcx"));
    const auto p1728 = ReadBytes(Fixture("pic1728.pcx"));
    // The narrow picture comes again after the wide one, so a width or shift kept from the
    // previous page would show.
    const Walk w = Read(true, BuildDcx({p13, p1728, p13}));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 3u);
    ExpectPicture(w.Pages[0], LoadPbm(Fixture("pic13.pbm")));
    ExpectPicture(w.Pages[1], LoadPbm(Fixture("pic1728.pbm")));
    ExpectPicture(w.Pages[2], LoadPbm(Fixture("pic13.pbm")));
}

TEST(DcxReader, PageSizesComeFromTheOffsets)
{
    std::vector<uint8_t> f;
    Put32(f, kDcxMagic);
    for (uint32_t o : {4100u, 30000u, 61000u, 0u})
        Put32(f, o);
    // The file length sets the size of the last page: 90000 - 61000 = 29000. The others reach to
    // the next offset, as in 30000 - 4100 = 25900.
    f.resize(90000, 0xFF);
    const auto header = BuildPcx({}, {});
    for (uint32_t o : {4100u, 30000u, 61000u})
        std::copy(header.begin(), header.end(), f.begin() + o);
    const std::string path = Scratch("sizes.dcx");
    WriteBytes(path, f);
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateDcxReader(S), 0);
    ASSERT_EQ(OpenDcxInput(S, path), 0);
    const auto* T = static_cast<PcxReaderState*>(S->ReaderState)->PageTable;
    EXPECT_EQ(T->PagesInFile, 3u);
    EXPECT_EQ(T->Sizes[0], 25900u);
    EXPECT_EQ(T->Sizes[1], 31000u);
    EXPECT_EQ(T->Sizes[2], 29000u);
    // The total leaves out the 128 header bytes of each page: 85900 - 384 = 85516.
    EXPECT_EQ(S->BytesTotal, 25900u + 31000u + 29000u - 3 * 128u);
    CloseDcxInput(S);
    FreeDcxReader(S);
}

// Page tables whose pages would overlap, run backwards or leave the file.
TEST(DcxReader, Refusals)
{
    const auto page = BuildPcx({}, {0xFF, 0xFF, 0xFF, 0xFF});
    // Builds a file of the given size with a closed offset table and a copy of the page at those
    // offsets where it fits. An offset such as 5000 in a 500-byte file goes into the table but
    // gets no page, and overlapping pages overwrite each other.
    auto table = [&](std::vector<uint32_t> offsets, std::size_t size) {
        std::vector<uint8_t> f;
        Put32(f, kDcxMagic);
        for (uint32_t o : offsets)
            Put32(f, o);
        Put32(f, 0);
        f.resize(size, 0);
        for (uint32_t o : offsets)
            if (o + page.size() <= size)
                std::copy(page.begin(), page.end(), f.begin() + o);
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    };
    std::vector<uint8_t> badMagic = table({100}, 300);
    // One flipped bit spoils the magic while the rest of the file stays as it was.
    badMagic[0] ^= 1;
    const Case cases[] = {
        {"no magic", badMagic, ecBadGraphicsFormat},
        {"no pages", table({}, 300), ecBadGraphicsFormat},
        {"repeated offset", table({100, 100}, 400), ecBadGraphicsFormat},
        {"offsets going backwards", table({300, 100}, 500), ecBadGraphicsFormat},
        {"offset past the end", table({100, 5000}, 500), ecBadGraphicsFormat},
        {"page smaller than its header", table({100, 150}, 500), ecBadGraphicsFormat},
        {"ImageMagick's 24-bit pages", ReadBytes(Fixture("im-24bit.dcx")), ecBadGraphicsFormat},
    };
    for (const Case& c : cases) {
        const int fds = OpenFdCount();
        EXPECT_EQ(Read(true, c.bytes).Code, c.code) << c.what;
        EXPECT_EQ(OpenFdCount(), fds) << c.what;
    }
    // Two good pages for contrast.
    const Walk ok = Read(true, table({100, 300}, 500));
    EXPECT_EQ(ok.Code, 0);
    EXPECT_EQ(ok.Pages.size(), 2u);
}
