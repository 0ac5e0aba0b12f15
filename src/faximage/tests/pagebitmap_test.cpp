/*
 * Decodes pages of generated fax files into bitmaps and checks their size, bits and error codes. A
 * test writes a file, sets flags, scaling or whitespace handling on a fresh engine and decodes
 * through one helper. That helper also checks that the engine gets its line callback and inversion
 * setting back, whether or not the decode worked. Widths are cropped to whole 16-pixel words,
 * which explains most of the expected numbers.
 */
#include "faximage/pagebitmap.h"

#include <gtest/gtest.h>

#include "platform/base/fxerrors.h"
#include "faxpages.h"

using namespace faxpages;

namespace {

// Serves as a recognisable address: the decoder has to put this callback back when it is done.
int DummyLineProc(UnpackerState*, EngineStatusKind, const uint8_t*, int32_t, int32_t)
{
    return 0;
}

// Owns the unpacker, so the destructor frees it even when a failed ASSERT leaves the test early.
struct Engine {
    UnpackerState* e = nullptr;
    Engine()
    {
        EXPECT_EQ(CreateUnpacker(e, nullptr, DummyLineProc), 0);
        ClearUnpackerFlags(e, ufYield);
    }
    ~Engine() { FreeUnpacker(e); }
    int Bitmap(const std::string& path, int page, bool invert, PageBitmapResult& r)
    {
        const int code = DecodePageToBitmap(e, path, page, invert, r);
        // These checks come before the code is returned, so they hold for failing decodes as well,
        // and Invert must be false again even after an inverted decode.
        EXPECT_EQ(e->LineProc, DummyLineProc) << "the caller's line callback is back";
        EXPECT_FALSE(e->Invert);
        return code;
    }
};

// Row y of a page bitmap as raster bytes (first n bytes).
Row BitmapRow(const MonoBitmap& b, int y, int n)
{
    return Row(b.Row(y), b.Row(y) + n);
}

Row Inverted(Row r)
{
    for (auto& b : r)
        b = static_cast<uint8_t>(~b);
    return r;
}

} // namespace

TEST(PageBitmap, CropsOnTheRightToTheWidestBlackAndGrowsPast1024Rows)
{
    std::vector<Row> rows(2200, WhiteRow(1728));
    for (int y = 0; y < 2200; y += 7)
        rows[y] = BarRow(1728, y % 900, 1000 - (y % 3));
    const std::string path = WriteFxi("bm-fine.fxi", {RecordPage(rows, 1728, true)});
    Engine eng;
    PageBitmapResult r;
    ASSERT_EQ(eng.Bitmap(path, 1, true, r), 0);
    EXPECT_EQ(r.Width, 1008);
    EXPECT_EQ(r.Height, 2200);
    EXPECT_EQ(r.Bitmap.Width(), 1008);
    EXPECT_EQ(r.Bitmap.RowBytes(), 126);
    // Rows 1022 and 1029 are bars on either side of row 1024; 1030 is not a multiple of 7 and
    // stays white.
    for (int y : {0, 7, 1022, 1029, 1030, 2198})
        EXPECT_EQ(BitmapRow(r.Bitmap, y, 126), Inverted(Row(rows[y].begin(), rows[y].begin() + 126))) << y;
    EXPECT_TRUE(eng.e->Builder.Memory.empty());

    // Without inversion a black pixel is a 1 bit.
    PageBitmapResult plain;
    ASSERT_EQ(eng.Bitmap(path, 1, false, plain), 0);
    EXPECT_EQ(BitmapRow(plain.Bitmap, 7, 126), Row(rows[7].begin(), rows[7].begin() + 126));
}

TEST(PageBitmap, PageShapes)
{
    // Both lines are one pixel short of 1728, so the page decodes without error to no rows at all
    // and gives a 0 by 0 bitmap.
    BitWriter w;
    w.Eol();
    w.Run(1727, false); // 1727 pixels: dropped by the decoder
    w.AlignToByte();
    Page allDamaged;
    allDamaged.Flags = pfFine | pfLineRecords;
    allDamaged.Data = Records({w.bytes, w.bytes, EndOfPageRecord()});

    const std::vector<Row> some = {BarRow(1728, 0, 1728), WhiteRow(1728), BarRow(1728, 1000, 1001)};
    // An all-white page still keeps one word of width, 16 pixels. A page that is not fine comes
    // out at half width, 864, even with no flag set; with ufDoubleHeight it keeps 1728 and its 3
    // rows become 6.
    struct Case {
        const char* name;
        Page page;
        uint16_t flags;
        int width, height;
    } cases[] = {
        {"bm-white.fxi", RecordPage(std::vector<Row>(5, WhiteRow(1728)), 1728, true), 0, 16, 5},
        {"bm-damaged.fxi", allDamaged, 0, 0, 0},
        {"bm-wide.fxi", RecordPage({BarRow(2048, 2047, 2048)}, 2048, true), 0, 2048, 1},
        {"bm-double.fxi", RecordPage(some, 1728, false), ufDoubleHeight, 1728, 6},
        {"bm-half.fxi", RecordPage(some, 1728, false), 0, 864, 3},
        {"bm-halfflag.fxi", RecordPage(some, 1728, false), ufHalfWidth, 864, 3},
        // A 2048-pixel line on a page flagged 1728: cut to the row.
        {"bm-overlong.fxi", RecordPage({BarRow(2048, 0, 2048)}, 2048, true), 0, 1728, 1},
    };
    // Index 6 is the overlong case, so the table order matters. Resetting the flags drops the mark
    // for 2048 pixels while the line data keeps that length.
    cases[6].page.Flags = pfFine | pfLineRecords;
    for (auto& c : cases) {
        Engine eng;
        // Both flags are cleared first so that the table alone decides between them.
        ClearUnpackerFlags(eng.e, ufDoubleHeight | ufHalfWidth);
        SetUnpackerFlags(eng.e, c.flags);
        PageBitmapResult r;
        ASSERT_EQ(eng.Bitmap(WriteFxi(c.name, {c.page}), 1, true, r), 0) << c.name;
        EXPECT_EQ(r.Width, c.width) << c.name;
        EXPECT_EQ(r.Height, c.height) << c.name;
        EXPECT_EQ(r.Bitmap.Width(), c.width) << c.name;
        EXPECT_EQ(r.Bitmap.Height(), c.height) << c.name;
        EXPECT_EQ(r.Bitmap.IsEmpty(), c.width == 0) << c.name;
        EXPECT_EQ(eng.e->PageHeader.Flags, c.page.Flags) << c.name;
    }
}

TEST(PageBitmap, ScalingAndBlankRows)
{
    // The rightmost black ends at pixel 200, which rounds up to 13 words, 208 pixels.
    std::vector<Row> rows = {BarRow(1728, 0, 8), WhiteRow(1728), WhiteRow(1728), WhiteRow(1728),
                             BarRow(1728, 100, 200)};
    const std::string path = WriteFxi("bm-scale.fxi", {RecordPage(rows, 1728, true)});
    PageBitmapResult one;
    {
        Engine eng;
        ASSERT_EQ(eng.Bitmap(path, 1, true, one), 0);
        EXPECT_EQ(one.Width, 208);
    }
    // Sizes are scaled from 208 by 5 and rounded down: 1:2 gives 104 by 2, and 208 / 1000 gives 0,
    // which is an error and not an empty page.
    struct Case {
        uint32_t hm, hd, vm, vd;
        int width, height;
    } cases[] = {{1, 2, 1, 2, 104, 2}, {2, 2, 3, 3, 208, 5}, {2, 1, 1, 1, 416, 5}, {1, 1000, 1, 1, 0, 0}};
    for (const auto& c : cases) {
        Engine eng;
        SetUnpackerScaling(eng.e, c.hm, c.hd, c.vm, c.vd);
        PageBitmapResult r;
        const int code = eng.Bitmap(path, 1, true, r);
        if (c.width == 0) {
            EXPECT_EQ(code, ecCantMakeBitmap) << "a page scaled to nothing";
            EXPECT_TRUE(r.Bitmap.IsEmpty());
            continue;
        }
        ASSERT_EQ(code, 0);
        EXPECT_EQ(r.Width, c.width);
        EXPECT_EQ(r.Height, c.height);
        if (c.hm == c.hd && c.vm == c.vd) {
            EXPECT_EQ(r.Bitmap, one.Bitmap) << "no stretch at 2:2";
        }
    }
    {
        // Shrinking keeps black (0 bits): row 0 of the 1:2 page ANDs rows 0 and 1.
        Engine eng;
        SetUnpackerScaling(eng.e, 1, 2, 1, 2);
        PageBitmapResult r;
        ASSERT_EQ(eng.Bitmap(path, 1, true, r), 0);
        // Black source columns 0 to 7 become columns 0 to 3 at half size, so column 4 is the first
        // white one.
        EXPECT_FALSE(r.Bitmap.Pixel(0, 0));
        EXPECT_FALSE(r.Bitmap.Pixel(3, 0));
        EXPECT_TRUE(r.Bitmap.Pixel(4, 0));
        EXPECT_FALSE(r.Bitmap.Pixel(50, 1)) << "row 1 of the half page takes source rows 2 to 4";
    }
    {
        // Blank lines of whitespace compression are white rows: 0xFF when inverted.
        Engine eng;
        ASSERT_EQ(SetUnpackerWhitespace(eng.e, 2, 1), 0);
        PageBitmapResult r;
        ASSERT_EQ(eng.Bitmap(path, 1, true, r), 0);
        // The three white rows between the bars shrink to one, leaving bar, white, bar.
        ASSERT_EQ(r.Height, 3);
        EXPECT_EQ(BitmapRow(r.Bitmap, 1, 26), Row(26, 0xFF));
    }
}

TEST(PageBitmap, FailuresLeaveTheResultAlone)
{
    Page truncated = RawPage({BarRow(1728, 0, 10)}, 1728, true);
    // The header promises 100 bytes but 4 are there, so reading this page must fail.
    truncated.Data.resize(4);
    truncated.DataLength = 100;
    const std::string two = WriteFxi("bm-two.fxi", {RecordPage({}, 1728, true), truncated});
    struct Case {
        std::string file;
        int page;
        int code;
    } cases[] = {{two, 3, ecFaxBadFormat}, {two, 2, ecFaxBadFormat}, {"", 1, ecFileNotFound}};
    for (const auto& c : cases) {
        Engine eng;
        PageBitmapResult r;
        // The preset width of 7 differs from the bitmap's 32, so a write to either one would show.
        ASSERT_TRUE(r.Bitmap.Create(32, 3));
        r.Width = 7;
        EXPECT_EQ(eng.Bitmap(c.file, c.page, true, r), c.code);
        EXPECT_EQ(r.Width, 7);
        EXPECT_EQ(r.Bitmap.Width(), 32);
        EXPECT_TRUE(eng.e->Builder.Memory.empty());
    }
    // An empty first page of the same file still works, and the engine's page
    // header then describes it.
    Engine eng;
    PageBitmapResult r;
    EXPECT_EQ(eng.Bitmap(two, 1, true, r), 0);
    EXPECT_EQ(r.Height, 0);
    EXPECT_EQ(eng.e->PageHeader.DataLength, 14u);
}
