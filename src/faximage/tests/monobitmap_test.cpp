/*
 * Checks one-bit bitmaps through pictures drawn as text: rows of characters become a bitmap, the
 * call under test changes or stretches it, and the result is turned back into rows for comparison.
 * The layout tests look at raw row bytes instead, because padding and bit order do not show in the
 * text form. The stretch tests pin down which source pixels feed a destination pixel.
 */
#include "faximage/monobitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A bitmap from rows of '#' (1) and '.' (0).
MonoBitmap FromRows(const std::vector<std::string>& rows)
{
    MonoBitmap b;
    // The first row sets the width, so the other rows must be at least as long: the loop indexes
    // them up to that width.
    EXPECT_TRUE(b.Create(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size())));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.SetPixel(x, y, rows[y][x] == '#');
    return b;
}

std::vector<std::string> ToRows(const MonoBitmap& b)
{
    std::vector<std::string> rows;
    for (int y = 0; y < b.Height(); ++y) {
        std::string r;
        for (int x = 0; x < b.Width(); ++x)
            r += b.Pixel(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(MonoBitmap, RowsAreWholeWordsWithLeftmostPixelInTheTopBit)
{
    struct Case {
        int width;
        int rowBytes;
    } cases[] = {{0, 0}, {1, 2}, {16, 2}, {17, 4}, {1728, 216}, {1000, 126}, {2048, 256}};
    // Rows round up to 16-bit words: 17 pixels need two words, 4 bytes, and 1000 need 63 words,
    // 126 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(MonoBitmap::RowBytesFor(c.width), c.rowBytes) << c.width;

    MonoBitmap b;
    ASSERT_TRUE(b.Create(20, 3));
    EXPECT_EQ(b.RowBytes(), 4);
    EXPECT_EQ(b.SizeBytes(), 12u);
    b.SetPixel(0, 1, true);
    b.SetPixel(9, 1, true);
    EXPECT_EQ(b.Row(1)[0], 0x80);
    EXPECT_EQ(b.Row(1)[1], 0x40);
    EXPECT_TRUE(b.Pixel(9, 1));
    b.SetPixel(9, 1, false);
    EXPECT_EQ(b.Row(1)[1], 0x00);
}

TEST(MonoBitmap, CreateFillInvertAndAssign)
{
    MonoBitmap b;
    EXPECT_TRUE(b.IsEmpty());
    ASSERT_TRUE(b.Create(8, 2, true));
    // Byte 1 is padding in an 8-pixel row, and the fill reaches it too.
    EXPECT_EQ(b.Row(1)[1], 0xFF);
    b.Invert();
    EXPECT_EQ(b.Row(0)[0], 0x00);
    b.Fill(true);
    EXPECT_EQ(b.Row(0)[0], 0xFF);

    // A failed Create or Assign leaves the bitmap as it was.
    EXPECT_FALSE(b.Create(-1, 5));
    // This would take 2^17 bytes a row times 2^20 rows, 2^37 bytes in all.
    EXPECT_FALSE(b.Create(1 << 20, 1 << 20));
    EXPECT_FALSE(b.Assign(16, 2, std::vector<uint8_t>(3)));
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 2);

    ASSERT_TRUE(b.Assign(16, 2, std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(b.Row(1)[0], 3);
    ASSERT_TRUE(b.Create(0, 10));
    EXPECT_TRUE(b.IsEmpty());
    b.Clear();
    EXPECT_EQ(b.SizeBytes(), 0u);
}

TEST(MonoBitmap, ShrinkingCombinesByAndSoZeroBitsSurvive)
{
    // 0 = black on an inverted page: a single black pixel must not vanish.
    const MonoBitmap src = FromRows({
        "########",
        "#####.##",
        "########",
        "########",
    });
    MonoBitmap half;
    ASSERT_TRUE(StretchMonoBitmap(src, 4, 2, half));
    // A destination pixel covers 2 by 2 source pixels, so the 0 at (5, 1) lands in (2, 0).
    EXPECT_EQ(ToRows(half), (std::vector<std::string>{"##.#", "####"}));

    MonoBitmap one;
    ASSERT_TRUE(StretchMonoBitmap(src, 1, 1, one));
    EXPECT_FALSE(one.Pixel(0, 0));

    // Uneven ratio: 5 columns onto 2 take columns [0,2) and [2,5).
    MonoBitmap odd;
    ASSERT_TRUE(StretchMonoBitmap(FromRows({"##.##"}), 2, 1, odd));
    EXPECT_EQ(ToRows(odd), (std::vector<std::string>{"#."}));
}

TEST(MonoBitmap, EnlargingRepeatsPixels)
{
    MonoBitmap big;
    ASSERT_TRUE(StretchMonoBitmap(FromRows({"#.", ".#"}), 4, 3, big));
    // Destination row y takes source row y * 2 / 3, which gives 0, 0, 1.
    EXPECT_EQ(ToRows(big), (std::vector<std::string>{"##..", "##..", "..##"}));

    MonoBitmap same;
    const MonoBitmap src = FromRows({"#..#.##.#..##.#.#"});
    ASSERT_TRUE(StretchMonoBitmap(src, src.Width(), 1, same));
    EXPECT_EQ(ToRows(same), ToRows(src));
    EXPECT_FALSE(StretchMonoBitmap(src, 0, 1, same));
}

TEST(MonoBitmap, BlockStretchClipsToBothBitmaps)
{
    const MonoBitmap src = FromRows({"....", "....", "....", "...."});
    MonoBitmap dst = FromRows({"######", "######", "######"});
    // Source block half outside src (the outside part counts as 1 bits) onto
    // a destination block half outside dst: only src (3, 2) and (3, 3) land.
    StretchMonoBlock(src, 2, 2, 4, 4, dst, -1, 1, 4, 4);
    // Destination (0, 1) takes source (3, 2); columns 1 and 2 take the outside 1 bits.
    EXPECT_EQ(ToRows(dst), (std::vector<std::string>{"######", ".#####", ".#####"}));
}
