/*
 * Runs fixture files and small TIFFs built in memory through the TIFF reader and compares the
 * raster rows with known pixels. Basic gives a minimal tag list, a test edits it, BuildTiff writes
 * it out in either byte order, and ReadTiffBytes stores the file and reads it back. Strip offsets
 * count from the start of the file, so the number of tags has to be settled before DataStart is
 * asked where the data begins. Reading is at fine resolution unless a test chooses otherwise, so
 * that one picture row gives one raster row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/fxerrors.h"
#include "faximage/tiffreader.h"
#include "readertest_util.h"

using namespace readertest;

namespace {

struct TiffTag {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;
    std::vector<uint8_t> Field = {}; // four raw bytes instead of Value (inline arrays)
};

// Header 8 bytes, entry count 2, 12 for each entry, and 4 for the offset of the next directory:
// six tags put the data at 8 + 2 + 72 + 4 = 86. Each tag added later moves it by 12.
uint32_t DataStart(std::size_t tags)
{
    return static_cast<uint32_t>(8 + 2 + 12 * tags + 4);
}

// A TIFF with one directory at offset 8 and data after it.
std::vector<uint8_t> BuildTiff(bool big, const std::vector<TiffTag>& tags, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f;
    f.push_back(big ? 'M' : 'I');
    f.push_back(big ? 'M' : 'I');
    Put16(f, 42, big);
    Put32(f, 8, big);
    Put16(f, static_cast<uint32_t>(tags.size()), big);
    for (const TiffTag& t : tags) {
        Put16(f, t.Tag, big);
        Put16(f, t.Type, big);
        Put32(f, t.Count, big);
        // Copied as it stands, so Field must be exactly four bytes, already in the file's byte
        // order. Another length would shift every entry after it.
        if (!t.Field.empty()) {
            f.insert(f.end(), t.Field.begin(), t.Field.end());
        } else if (t.Type == 3) {
            // A SHORT sits in the first two bytes of the value field in both byte orders, with the
            // padding after it. In a little-endian file the same four bytes also read as a 32-bit
            // offset below 65536, which ShortOffsetsArrayIsReadAsShorts depends on.
            Put16(f, t.Value, big);
            Put16(f, 0, big);
        } else {
            Put32(f, t.Value, big);
        }
    }
    // A next-directory offset of 0 ends the chain, so the file has one picture.
    Put32(f, 0, big);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// An 8-pixel-wide picture of `rows` rows, row r holding the byte r.
std::vector<TiffTag> Basic(uint32_t rows, uint32_t offset)
{
    // Width, length, bits per sample, compression (1 is none), photometric (0 means a 0 bit is
    // white) and strip offsets. Tests reach into this by position: [0] is the width, [3] the
    // compression and [5] the strip offsets, so the order matters. With no rows-per-strip tag, all
    // rows are one strip.
    return {{256, 3, 1, 8}, {257, 3, 1, rows}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0}, {273, 4, 1, offset}};
}

Walk ReadTiff(const std::string& path, bool fine = true)
{
    ConverterState* S = nullptr;
    EXPECT_EQ(CreateTiffReader(S), 0);
    // Has to come before the file is opened, because opening settles whether the picture is
    // doubled and how far it is moved in.
    S->Fine = fine;
    Walk w = ReadAllPages(S, path);
    FreeTiffReader(S);
    return w;
}

Walk ReadTiffBytes(const std::vector<uint8_t>& bytes)
{
    const std::string path = Scratch("hand.tif");
    WriteBytes(path, bytes);
    return ReadTiff(path);
}

// The byte of row r of an 8-pixel picture, placed: (1728 - 8) / 16 = 107 bytes in.
uint8_t RowByte(const Page& p, std::size_t r)
{
    return p[r][107];
}

} // namespace

// One picture in every variant that tiffcp and pamtotiff make gives the same
// raster lines, the picture's own rows, centred.
TEST(TiffReader, VariantsGiveThePicturesRows)
{
    for (const std::string base : {"pic13", "pic1728"}) {
        const Pbm pbm = LoadPbm(Fixture(base + ".pbm"));
        ASSERT_GT(pbm.Height, 0) << base;
        // Whole bytes of white to the left, half the free width: a 13-pixel picture gets (1728 -
        // 13) / 16 = 107, and a full-width one gets 0.
        const int shift = 1728 - pbm.Width >= 16 ? (1728 - pbm.Width) / 16 : 0;
        for (const std::string order : {"L", "B"})
            for (const std::string comp : {"none", "packbits"})
                for (const std::string strips : {"s1", "s4"})
                    for (const std::string photo : {"miniswhite", "minisblack"}) {
                        const std::string name = base + "-" + order + "-" + comp + "-" + strips + "-" + photo + ".tif";
                        SCOPED_TRACE(name);
                        const Walk w = ReadTiff(Fixture(name));
                        ASSERT_EQ(w.Code, 0);
                        ASSERT_EQ(w.Pages.size(), 1u);
                        // An ASSERT, because the loop below indexes the page by the picture's
                        // height.
                        ASSERT_EQ(w.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
                        for (int y = 0; y < pbm.Height; ++y)
                            ASSERT_EQ(w.Pages[0][y], Placed(pbm.Rows[y], shift)) << "row " << y;
                    }
    }
}

// tiffcp's files with FillOrder 2 (every stored byte, PackBits counts
// included, holds its first pixel in the least significant bit) give the
// same rows as the usual order; FillOrder 1 stated outright changes nothing.
TEST(TiffReader, FillOrderTwoGivesThePicturesRows)
{
    for (const std::string name :
         {"pic13-L-none-s4-miniswhite-lsb.tif", "pic13-L-packbits-s4-miniswhite-lsb.tif",
          "pic1728-B-none-s1-minisblack-lsb.tif", "pic1728-B-packbits-s1-minisblack-lsb.tif"}) {
        SCOPED_TRACE(name);
        // The part of the name before the first "-" is the picture, so both variants of pic13 are
        // held against pic13.pbm.
        const Pbm pbm = LoadPbm(Fixture(name.substr(0, name.find('-')) + ".pbm"));
        const int shift = 1728 - pbm.Width >= 16 ? (1728 - pbm.Width) / 16 : 0;
        const Walk w = ReadTiff(Fixture(name));
        ASSERT_EQ(w.Code, 0);
        ASSERT_EQ(w.Pages.size(), 1u);
        ASSERT_EQ(w.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
        for (int y = 0; y < pbm.Height; ++y)
            ASSERT_EQ(w.Pages[0][y], Placed(pbm.Rows[y], shift)) << "row " << y;
    }
    auto tags = Basic(1, 0);
    tags.push_back({266, 3, 1, 1});
    // Done after the push, so the offset allows for seven tags: 8 + 2 + 84 + 4 = 98. Appending
    // leaves the strip offsets at index 5.
    tags[5].Value = DataStart(tags.size());
    const Walk w = ReadTiffBytes(BuildTiff(false, tags, {0x5A}));
    ASSERT_EQ(w.Code, 0);
    EXPECT_EQ(RowByte(w.Pages[0], 0), 0x5A);
}

TEST(TiffReader, MultiPageFileGivesItsFirstPage)
{
    const Pbm pbm = LoadPbm(Fixture("pic13.pbm"));
    const Walk w = ReadTiff(Fixture("multipage.tif"));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    EXPECT_EQ(w.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
}

TEST(TiffReader, ThreeStripsOf100RowsForAnImageOf250)
{
    for (bool big : {false, true}) {
        std::vector<uint8_t> data;
        for (int r = 0; r < 250; ++r)
            data.push_back(static_cast<uint8_t>(r));
        auto tags = Basic(250, 0);
        // Two tags are still to be pushed, hence the + 2: eight tags put the rows at 110 and the
        // arrays at 360.
        const uint32_t start = DataStart(tags.size() + 2);
        const uint32_t arrays = start + 250;
        tags[5] = {273, 4, 3, arrays}; // offsets array after the rows
        tags.push_back({278, 3, 1, 100});
        // The byte counts follow the three 4-byte offsets, so they start 12 bytes further on.
        tags.push_back({279, 4, 3, arrays + 12});
        for (uint32_t o : {start, start + 100, start + 200})
            Put32(data, o, big);
        // The last strip is short: 250 rows less two strips of 100 leave 50.
        for (uint32_t c : {100u, 100u, 50u})
            Put32(data, c, big);
        const Walk w = ReadTiffBytes(BuildTiff(big, tags, data));
        ASSERT_EQ(w.Code, 0) << big;
        ASSERT_EQ(w.Pages.size(), 1u);
        ASSERT_EQ(w.Pages[0].size(), 250u);
        // Each row holds its own number, and 250 numbers fit in a byte without repeating, so a
        // strip in the wrong place shows up at once.
        for (std::size_t r = 0; r < 250; ++r)
            ASSERT_EQ(RowByte(w.Pages[0], r), static_cast<uint8_t>(r)) << r;
    }
}

// Two SHORT strip offsets fit in the tag itself: they are read from there,
// in the file's byte order, and the count is 32 bits in both orders.
TEST(TiffReader, InlineShortStripOffsetsAreHonoured)
{
    for (bool big : {false, true}) {
        auto tags = Basic(4, 0);
        tags.push_back({278, 3, 1, 2});
        // Seven tags put the data at 98, so the field holds the offsets 100 and 98. Replacing
        // entry 5 below keeps the count, and with it this offset.
        const uint32_t start = DataStart(tags.size());
        std::vector<uint8_t> field;
        Put16(field, start + 2, big); // strip 1 holds rows 0x10, 0x11 (stored second)
        Put16(field, start, big);     // strip 2 holds rows 0x12, 0x13 (stored first)
        tags[5] = {273, 3, 2, 0, field};
        // Storing the strips in reverse order makes the second offset matter: reading straight on
        // from the first would meet the end of the file after 0x11.
        const Walk w = ReadTiffBytes(BuildTiff(big, tags, {0x12, 0x13, 0x10, 0x11}));
        ASSERT_EQ(w.Code, 0) << big;
        ASSERT_EQ(w.Pages[0].size(), 4u);
        EXPECT_EQ(RowByte(w.Pages[0], 0), 0x10);
        EXPECT_EQ(RowByte(w.Pages[0], 1), 0x11);
        EXPECT_EQ(RowByte(w.Pages[0], 2), 0x12);
        EXPECT_EQ(RowByte(w.Pages[0], 3), 0x13);
    }
}

TEST(TiffReader, ShortOffsetsArrayIsReadAsShorts)
{
    auto tags = Basic(3, 0);
    tags.push_back({278, 3, 1, 1});
    const uint32_t start = DataStart(tags.size());
    std::vector<uint8_t> data = {0xA1, 0xA2, 0xA3};
    // Three SHORTs take six bytes and do not fit in the tag, so the value is where the array lies:
    // the rows are at 98 to 100 and the array at 101.
    tags[5] = {273, 3, 3, start + 3};
    for (uint32_t o : {start, start + 1, start + 2})
        Put16(data, o);
    const Walk w = ReadTiffBytes(BuildTiff(false, tags, data));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages[0].size(), 3u);
    // The last row depends on the third SHORT; taking the entries as 32-bit numbers would join the
    // offsets in pairs.
    EXPECT_EQ(RowByte(w.Pages[0], 2), 0xA3);
}

TEST(TiffReader, PackBitsNoOpByteAndRunsThatPassTheRow)
{
    // 16 pixels = 2 bytes per row.  Row 1: literal 2 bytes, then 0x80 (no
    // operation) at the start of row 2, then a run of 4 (two bytes too
    // many, which must not show up anywhere), then row 3 as a literal.
    auto tags = Basic(3, 0);
    tags[0] = {256, 3, 1, 16};
    // 32773 is PackBits.
    tags[3] = {259, 3, 1, 32773};
    tags[5] = {273, 4, 1, DataStart(tags.size())};
    // A count byte of 0x01 means two literal bytes. 0xFD is -3 as a signed byte, which means 1 + 3
    // = 4 copies of 0xAA, where the row has room for two.
    const std::vector<uint8_t> data = {0x01, 0xF0, 0x0F, 0x80, 0xFD, 0xAA, 0x01, 0x12, 0x34};
    const Walk w = ReadTiffBytes(BuildTiff(false, tags, data));
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages[0].size(), 3u);
    const int c = (1728 - 16) / 16;
    const auto expect = [&](const Row& got, uint8_t a, uint8_t b) {
        // The whole row of 216 bytes is compared, so the two surplus 0xAA bytes would be noticed
        // wherever they landed in it.
        Row want(216, 0);
        want[c] = a;
        want[c + 1] = b;
        EXPECT_EQ(got, want);
    };
    expect(w.Pages[0][0], 0xF0, 0x0F);
    expect(w.Pages[0][1], 0xAA, 0xAA);
    expect(w.Pages[0][2], 0x12, 0x34);
}

TEST(TiffReader, MissingBitsPerSampleIsAccepted)
{
    auto tags = Basic(1, 0);
    // Drops the bits-per-sample entry, which moves the strip offsets from index 5 to 4. Five tags
    // put the data at 74.
    tags.erase(tags.begin() + 2);
    tags[4] = {273, 4, 1, DataStart(tags.size())};
    const Walk w = ReadTiffBytes(BuildTiff(false, tags, {0x5A}));
    ASSERT_EQ(w.Code, 0);
    EXPECT_EQ(RowByte(w.Pages[0], 0), 0x5A);
}

// Files that are refused, each with one fault.
TEST(TiffReader, Refusals)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    };
    // Builds a sound two-row file with one tag replaced, or added when Basic lacks it, so each
    // case differs from a good file in that tag alone.
    auto withTag = [](uint16_t tag, TiffTag replacement) {
        auto tags = Basic(2, 0);
        bool found = false;
        for (auto& t : tags)
            if (t.Tag == tag) {
                t = replacement;
                found = true;
            }
        if (!found)
            tags.push_back(replacement);
        // Basic was given offset 0 to mark it as open; it is filled in here, once the number of
        // tags is final. A case that supplies its own non-zero strip offset keeps it.
        for (auto& t : tags)
            if (t.Tag == 273 && t.Value == 0)
                t.Value = DataStart(tags.size());
        return BuildTiff(false, tags, {1, 2});
    };
    std::vector<uint8_t> notTiff = {'X', 'X', 42, 0, 8, 0, 0, 0};
    auto truncated = withTag(256, {256, 3, 1, 8});
    // The first entry spans bytes 10 to 21, so cutting at 20 ends the file inside it. That is a
    // read failure, not a bad format.
    truncated.resize(20);
    // The width of 65536 + 8 has 8 in its low 16 bits, so a reader that kept only those would take
    // it for a good picture. The case with three samples has a count of 3, so its value is an
    // offset rather than a depth.
    std::vector<Case> cases = {
        {"no II/MM mark", notTiff, ecBadGraphicsFormat},
        {"eight bits per sample", withTag(258, {258, 3, 1, 8}), ecBadGraphicsFormat},
        {"three samples", withTag(258, {258, 3, 3, 200}), ecBadGraphicsFormat},
        {"CCITT G4", withTag(259, {259, 3, 1, 4}), ecBadGraphicsFormat},
        {"no width", withTag(256, {256, 3, 1, 0}), ecBadGraphicsFormat},
        {"wider than the page", withTag(256, {256, 3, 1, 1729}), ecBadGraphicsFormat},
        {"LONG width above the page", withTag(256, {256, 4, 1, 65536 + 8}), ecBadGraphicsFormat},
        {"no length", withTag(257, {257, 3, 1, 0}), ecBadGraphicsFormat},
        {"no strip offsets",
         [&] {
             auto tags = Basic(2, 0);
             // The strip offsets are the last entry of Basic.
             tags.pop_back();
             return BuildTiff(false, tags, {1, 2});
         }(),
         ecBadGraphicsFormat},
        {"width as RATIONAL", withTag(256, {256, 5, 1, 8}), ecBadGraphicsFormat},
        {"strips but no rows per strip", withTag(273, {273, 4, 2, 500}), ecBadGraphicsFormat},
        {"offsets array past the end",
         [&] {
             auto tags = Basic(2, 0);
             tags.push_back({278, 3, 1, 1});
             // Two LONG offsets take eight bytes, so the value is a position in the file, and
             // 100000 lies far beyond its end.
             tags[5] = {273, 4, 2, 100000};
             return BuildTiff(false, tags, {1, 2});
         }(),
         ecBadGraphicsFormat},
        {"more strips than rows",
         [&] {
             auto tags = Basic(2, 0);
             tags.push_back({278, 3, 1, 1});
             tags[5] = {273, 4, 5, DataStart(tags.size())};
             // Room for all five LONG offsets, so the array itself can be read and only the number
             // of strips is wrong.
             std::vector<uint8_t> data(20, 0);
             return BuildTiff(false, tags, data);
         }(),
         ecBadGraphicsFormat},
        {"file ends in the directory", truncated, ecDeviceRead},
        {"fill order 3", withTag(266, {266, 3, 1, 3}), ecBadGraphicsFormat},
        {"fill order 0", withTag(266, {266, 3, 1, 0}), ecBadGraphicsFormat},
        {"taller than any page", withTag(257, {257, 4, 1, uint32_t(kMaxPageRows) + 1}), ecBadGraphicsFormat},
    };
    for (const Case& c : cases) {
        // Taken anew for each case: a refused file must be closed again by the time the reader is
        // freed.
        const int fds = OpenFdCount();
        const Walk w = ReadTiffBytes(c.bytes);
        EXPECT_EQ(w.Code, c.code) << c.what;
        EXPECT_EQ(OpenFdCount(), fds) << c.what;
    }
}

TEST(TiffReader, FileEndingInsideTheRowsFails)
{
    auto tags = Basic(5, 0);
    tags[5] = {273, 4, 1, DataStart(tags.size())};
    // The directory is sound and promises five one-byte rows, but three bytes follow, so the
    // failure comes while rows are read.
    const Walk w = ReadTiffBytes(BuildTiff(false, tags, {1, 2, 3}));
    EXPECT_EQ(w.Code, ecDeviceRead);
}

TEST(TiffReader, MissingFileIsFileNotFound)
{
    EXPECT_EQ(ReadTiff(Scratch("no-such.tif")).Code, ecFileNotFound);
}

TEST(TiffReader, WideImageAtNormalResolutionIsDoubledAndCentred)
{
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateTiffReader(S), 0);
    // Opened directly instead of through ReadAllPages, so that the state can be looked at between
    // opening and closing.
    ASSERT_EQ(OpenTiffInput(S, Fixture("pic13-L-none-s1-miniswhite.tif")), 0);
    EXPECT_TRUE(S->DoubleWidth);
    // 13 pixels doubled are 26, and (1728 - 26) / 32 = 53, half of the 106 whole bytes that fit to
    // the left of the doubled picture.
    EXPECT_EQ(S->CenterBytes, (1728 - 26) / 32);
    // Counted before doubling: 13 pixels take 2 bytes, in 9 rows.
    EXPECT_EQ(S->BytesTotal, 2u * 9u);
    CloseTiffInput(S);
    FreeTiffReader(S);
}
