/*
 * Feeds small text files through the text reader and compares the raster rows with those that
 * RenderTextRow draws for the expected lines. Reader owns a converter state with its glyph table
 * loaded; Read writes the text to a scratch file and walks its pages, and Expected renders what
 * should come out. Expected rows are drawn with the reader's own glyphs, so the page tests are
 * about splitting, tabs and page ends, while the later tests look at the pixels themselves. Glyphs
 * have to be loaded before a file is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faximage/faxfont.h"
#include "platform/base/fxerrors.h"
#include "faximage/textreader.h"
#include "readertest_util.h"

using namespace readertest;

namespace {

struct Reader {
    ConverterState* S = nullptr;
    explicit Reader(int bytesPerGlyph = 16, bool fine = false, uint16_t linesPerPage = 0)
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(CreateTextReader(S), 0);
        S->Fine = fine;
        // The resolution goes to the state and to the glyph loader separately, so both take it
        // from the one parameter.
        EXPECT_EQ(LoadGlyphTable(S, "FXFAX.FNT", bytesPerGlyph, fine), 0);
        SetTextLinesPerPage(S, linesPerPage);
    }
    ~Reader() { FreeTextReader(S); }
    TextReaderState* R() const { return static_cast<TextReaderState*>(S->ReaderState); }

    Walk Read(const std::string& text)
    {
        // Each Read overwrites the same scratch file and leaves it behind, which the Failures test
        // relies on.
        const std::string path = Scratch("text.txt");
        WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        return ReadAllPages(S, path);
    }

    // The raster lines that the text lines should become.
    Page Expected(const std::vector<std::string>& lines) const
    {
        Page page;
        for (const std::string& t : lines)
            for (int row = 1; row <= R()->Metrics.RowsPerGlyph; ++row) {
                // A cleared buffer for each raster row, so that nothing from the row before shows
                // through. Rows of a glyph count from 1.
                uint8_t line[kConverterBufferSize] = {};
                RenderTextRow(S, t, row, line);
                // Width is in pixels, eight to a byte: a 1728-pixel line keeps the first 216 bytes
                // of the buffer.
                page.emplace_back(line, line + S->Width / 8);
            }
        return page;
    }
};

// The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
bool Bit(const Row& r, int x)
{
    return (r[x / 8] >> (7 - x % 8)) & 1;
}

} // namespace

TEST(TextReader, EmptyFileGivesOnePageWithOneBlankLine)
{
    Reader t;
    const Walk w = t.Read("");
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    // One raster row, not the eight that a text line takes in this font.
    ASSERT_EQ(w.Pages[0].size(), 1u);
    EXPECT_EQ(w.Pages[0][0], Row(216, 0));
}

TEST(TextReader, LineEndsOfEveryKind)
{
    Reader t;
    // "\r\n" has to count as one end, or an empty line would appear between "one" and "two". The
    // last line needs no end at all.
    const Walk w = t.Read("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    EXPECT_EQ(w.Pages[0], t.Expected({"one", "two", "three", "four"}));
}

TEST(TextReader, LineCountEndsAPage)
{
    // Three lines a page: "d" opens the second page, and the newline after it adds no further
    // line.
    Reader t(16, false, 3);
    const Walk w = t.Read("a\nb\nc\nd\n");
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 2u);
    EXPECT_EQ(w.Pages[0], t.Expected({"a", "b", "c"}));
    EXPECT_EQ(w.Pages[1], t.Expected({"d"}));
}

TEST(TextReader, FormFeeds)
{
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> pages;
    };
    // A newline straight after a form feed is swallowed with it, as in "abc\f\nxyz". A form feed
    // at the start of a line first ends that empty line, so "top\n\f" gives a page of two lines. A
    // form feed at the very end opens no extra page.
    const Case cases[] = {
        {"abc\fdef\n", {{"abc"}, {"def"}}},       {"abc\f\nxyz\n", {{"abc"}, {"xyz"}}},
        {"top\n\fdef\n", {{"top", ""}, {"def"}}}, {"abc\f", {{"abc"}}},
        {"a\fb\fc", {{"a"}, {"b"}, {"c"}}},
    };
    for (const Case& c : cases) {
        Reader t;
        const Walk w = t.Read(c.text);
        ASSERT_EQ(w.Code, 0) << c.text;
        ASSERT_EQ(w.Pages.size(), c.pages.size()) << c.text;
        for (std::size_t p = 0; p < c.pages.size(); ++p)
            EXPECT_EQ(w.Pages[p], t.Expected(c.pages[p])) << c.text << " page " << p + 1;
    }
}

TEST(TextReader, LongLineIsCutToTheLineWidth)
{
    Reader small;
    std::string line;
    // Running through the alphabet gives neighbouring positions different characters, so a cut or
    // shift by one shows in the pixels.
    for (int i = 0; i < 200; ++i)
        line.push_back(static_cast<char>('A' + i % 26));
    const Walk w = small.Read(line + "\nnext\n");
    ASSERT_EQ(w.Code, 0);
    // The limit is 140 characters here and 84 in the 48-byte font. 140 glyphs of 12 pixels take
    // 1680 of the 1728 pixels.
    EXPECT_EQ(w.Pages[0], small.Expected({line.substr(0, 140), "next"}));
    Reader standard(48);
    EXPECT_EQ(standard.Read(line).Pages[0], standard.Expected({line.substr(0, 84)}));
}

TEST(TextReader, TabsExpandToTheTabStop)
{
    Reader t;
    // "a" fills column 0, so the tab fills columns 1 to 3 and "b" lands on column 4.
    EXPECT_EQ(t.Read("a\tb").Pages[0], t.Expected({"a   b"}));
    // A stop of 0 must end up as 4, since no column is a multiple of 0.
    SetTextTabStop(t.S, 0);
    EXPECT_EQ(t.R()->TabStop, 4);
    SetTextTabStop(t.S, 8);
    // Five characters and three spaces reach column 8.
    EXPECT_EQ(t.Read("abcde\tf").Pages[0], t.Expected({"abcde   f"}));
    EXPECT_EQ(ExpandTabs("ab\t", 4), "ab  ");
    // 200 tabs would make 800 spaces; the result is held at kMaxTextLine.
    EXPECT_EQ(ExpandTabs(std::string(200, '\t'), 4).size(), kMaxTextLine);
}

TEST(TextReader, RowsPerTextLine)
{
    struct Case {
        int bytesPerGlyph;
        bool fine;
        int rows;
    };
    for (const Case c : {Case{16, false, 8}, Case{16, true, 16}, Case{48, false, 16}, Case{48, true, 32}}) {
        Reader t(c.bytesPerGlyph, c.fine);
        const Walk w = t.Read("x\ny\n");
        ASSERT_EQ(w.Code, 0);
        // Two text lines are read, so the 16-byte font at normal resolution gives 2 * 8 = 16
        // raster rows.
        EXPECT_EQ(w.Pages[0].size(), static_cast<std::size_t>(2 * c.rows)) << c.bytesPerGlyph << c.fine;
    }
}

TEST(TextReader, FineResolutionDoublesEveryRow)
{
    for (int bpg : {16, 48}) {
        Reader normal(bpg, false), fine(bpg, true);
        const Page n = normal.Expected({"Morvane \xB3\xC4"});
        const Page f = fine.Expected({"Morvane \xB3\xC4"});
        // Fine resolution adds no detail: raster row r of the normal page comes back as rows 2r
        // and 2r + 1.
        ASSERT_EQ(f.size(), 2 * n.size());
        for (std::size_t r = 0; r < n.size(); ++r) {
            EXPECT_EQ(f[2 * r], n[r]);
            EXPECT_EQ(f[2 * r + 1], n[r]);
        }
    }
}

TEST(TextReader, LineDrawingCharactersJoinUp)
{
    for (int bpg : {16, 48}) {
        Reader t(bpg);
        const int w = t.R()->Metrics.GlyphWidth;
        const Page vertical = t.Expected({"\xB3"});
        const Page horizontal = t.Expected({"\xC4\xC4"});
        // A vertical stroke in some column of every row, and a row that is black all the way across two characters.
        int column = -1;
        for (int x = 0; x < w && column < 0; ++x) {
            bool all = true;
            for (const Row& r : vertical)
                all = all && Bit(r, x);
            if (all)
                column = x;
        }
        EXPECT_GE(column, 0) << bpg;
        bool fullRow = false;
        for (const Row& r : horizontal) {
            bool all = true;
            // The scan covers both cells, so a single white pixel where the two characters meet
            // fails the row.
            for (int x = 0; x < 2 * w; ++x)
                all = all && Bit(r, x);
            fullRow = fullRow || all;
        }
        EXPECT_TRUE(fullRow) << bpg;
    }
}

TEST(TextReader, RenderTextRowPacksTwelvePixelGlyphs)
{
    Reader t;
    for (int row = 1; row <= 8; ++row) {
        uint8_t ab[kConverterBufferSize] = {}, b[kConverterBufferSize] = {};
        RenderTextRow(t.S, "AB", row, ab);
        RenderTextRow(t.S, "B", row, b);
        // Two glyphs of 12 pixels fill 24 bits, which is bytes 0 to 2; the bytes after them must
        // stay clear.
        for (std::size_t i = 3; i < 16; ++i)
            EXPECT_EQ(ab[i], 0) << row;
        // B starts at bit 4 of byte 1: its 12 bits, shifted right by 12.
        const uint32_t bBits = (uint32_t(b[0]) << 8 | b[1]) >> 4;
        // The mask drops the top four bits of byte 1, which are the last four pixels of "A".
        const uint32_t abBits = (uint32_t(ab[1]) << 8 | ab[2]) & 0x0FFF;
        EXPECT_EQ(abBits, bBits) << row;
    }
    // Rows outside the glyph draw nothing.
    uint8_t line[kConverterBufferSize] = {};
    // Valid rows are 1 to 8 here, so 9 and 0 are the nearest ones outside.
    RenderTextRow(t.S, "AB", 9, line);
    RenderTextRow(t.S, "AB", 0, line);
    EXPECT_EQ(std::memcmp(line, std::vector<uint8_t>(kConverterBufferSize, 0).data(), kConverterBufferSize), 0);
}

TEST(TextReader, RenderTextRowNeverPassesTheLine)
{
    Reader t(48, true);
    // The 64 extra zero bytes are a guard area: a write past the line buffer would leave ink in
    // them.
    std::vector<uint8_t> line(kConverterBufferSize + 64, 0);
    RenderTextRow(t.S, std::string(2000, '\xDB'), 1, line.data());
    for (std::size_t i = kConverterBufferSize; i < line.size(); ++i)
        ASSERT_EQ(line[i], 0);
    // Shows that drawing really got close to the end, so the guard check did not pass on an empty
    // line.
    EXPECT_NE(line[kConverterBufferSize - 16], 0);
}

TEST(TextReader, GlyphsComeFromTheBuiltInTable)
{
    Reader small(16), standard(48);
    // 256 characters of 16 bytes make 4096, and 256 of 48 bytes make 12288.
    EXPECT_EQ(std::memcmp(small.R()->GlyphTable, kFaxFontTable, 4096), 0);
    EXPECT_EQ(std::memcmp(standard.R()->GlyphTable, kFaxFontTable + kFaxFontStandardOffset, 12288), 0);
    // Space and the code 0 are blank; 'A' is not.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kFaxFontTable[' ' * 16 + i], 0);
        EXPECT_EQ(kFaxFontTable[i], 0);
    }
    // Counts bytes that hold ink, not single bits: more than 8 of the 48 bytes of "A" must be
    // non-zero.
    int bits = 0;
    for (int i = 0; i < 48; ++i)
        bits += kFaxFontTable[kFaxFontStandardOffset + 'A' * 48 + i] != 0;
    EXPECT_GT(bits, 8);
}

TEST(TextReader, Failures)
{
    Reader t;
    EXPECT_EQ(t.Read("x").Code, 0);
    EXPECT_EQ(ReadAllPages(t.S, Scratch("missing.txt")).Code, ecFileNotFound);
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateTextReader(S), 0);
    // The file exists, left by the Read above, so the code can only be about the font.
    EXPECT_EQ(ReadAllPages(S, Scratch("text.txt")).Code, ecFontNotFound); // no glyphs loaded
    FreeTextReader(S);
}

TEST(TextReader, ProgressCountsLines)
{
    Reader t;
    const Walk w = t.Read("abc\ndef\n");
    ASSERT_EQ(w.Code, 0);
    EXPECT_EQ(t.S->BytesTotal, 8u);
    // Line ends count too: two lines of three letters and a newline make 8 bytes.
    EXPECT_EQ(t.S->BytesRead, 8u);
}
