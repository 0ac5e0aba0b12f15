#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faximage/bmpreader.h"
#include "faximage/colourbitmap.h"
#include "platform/base/fxerrors.h"
#include "faximage/monobitmap.h"
#include "faximage/monobmp.h"
#include "readertest_util.h"

using namespace readertest;

namespace {

Walk ReadBmp(const std::string& path, bool fine = true, uint16_t options = coDefaultOptions)
{
    ConverterState* S = nullptr;
    EXPECT_EQ(CreateBmpReader(S), 0);
    S->Fine = fine;
    S->Options = options;
    Walk w = ReadAllPages(S, path);
    FreeBmpReader(S);
    return w;
}

// A picture whose row y has black pixels at y mod width and at width - 1.
Pbm Pattern(int width, int height)
{
    Pbm p;
    p.Width = width;
    p.Height = height;
    const std::size_t rb = (static_cast<std::size_t>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        Row r(rb, 0);
        for (int x : {y % width, width - 1})
            r[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        p.Rows.push_back(r);
    }
    return p;
}

std::string WritePattern(const Pbm& p, const std::string& name)
{
    std::vector<uint8_t> rows;
    for (const Row& r : p.Rows)
        rows.insert(rows.end(), r.begin(), r.end());
    const std::string path = Scratch(name);
    EXPECT_EQ(WriteMonoBmpFile(path, p.Width, p.Height, rows.data(), (p.Width + 7) / 8), 0);
    return path;
}

int Shift(int w)
{
    return 1728 - w >= 16 ? (1728 - w) / 16 : 0;
}

void ExpectPicture(const Walk& w, const Pbm& pbm)
{
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    ASSERT_EQ(w.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
    for (int y = 0; y < pbm.Height; ++y)
        ASSERT_EQ(w.Pages[0][y], Placed(pbm.Rows[y], Shift(pbm.Width))) << "row " << y;
}

// Runs a shell command and returns its standard output.
std::vector<uint8_t> RunCommand(const std::string& command)
{
    std::vector<uint8_t> out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0)
        out.insert(out.end(), buf, buf + n);
    return out;
}

} // namespace

// One-bit BMP files from netpbm read as their pictures, top row first,
// with the padding bits past the width white.
TEST(BmpReader, NetpbmFilesGiveThePicturesRows)
{
    for (const std::string base : {"pic13", "pic1664", "pic1728"}) {
        SCOPED_TRACE(base);
        ExpectPicture(ReadBmp(Fixture(base + "-1bit.bmp")), LoadPbm(Fixture(base + ".pbm")));
    }
    EXPECT_EQ(ReadBmp(Fixture("pic1729-1bit.bmp")).Code, ecBadGraphicsFormat);
    // The same picture fits a wide line.
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBmpReader(S), 0);
    SetConverterWidth(S, 2);
    S->Fine = true;
    const Walk wide = ReadAllPages(S, Fixture("pic1729-1bit.bmp"));
    FreeBmpReader(S);
    ASSERT_EQ(wide.Code, 0);
    const Pbm pbm = LoadPbm(Fixture("pic1729.pbm"));
    ASSERT_EQ(wide.Pages[0].size(), static_cast<std::size_t>(pbm.Height));
    EXPECT_EQ(wide.Pages[0][3], Placed(pbm.Rows[3], (2048 - 1729) / 16, 2048));
}

// What our writer writes, netpbm reads back as the same picture, and so does
// our reader: widths around the byte and the page edges.
TEST(BmpReader, OwnWriterRoundTripsThroughNetpbmAndTheReader)
{
    for (int width : {13, 1664, 1728, 1729}) {
        SCOPED_TRACE(width);
        const Pbm p = Pattern(width, 21);
        const std::string path = WritePattern(p, "w" + std::to_string(width) + ".bmp");
        const Pbm back = ParsePbm(RunCommand("bmptopnm " + path + " 2>/dev/null"));
        EXPECT_EQ(back.Width, width);
        EXPECT_EQ(back.Rows, p.Rows);
        const Walk w = ReadBmp(path);
        if (width > 1728)
            EXPECT_EQ(w.Code, ecBadGraphicsFormat);
        else
            ExpectPicture(w, p);
    }
}

TEST(BmpReader, WriterLayout)
{
    const uint8_t rows[] = {0x80, 0x00, 0x00, 0x00}; // 13 pixels, 2 rows: pixel 0 of the top row black
    const std::string path = Scratch("layout.bmp");
    ASSERT_EQ(WriteMonoBmpFile(path, 13, 2, rows, 2), 0);
    const auto f = ReadBytes(path);
    ASSERT_EQ(f.size(), 62u + 2 * 4);
    EXPECT_EQ(f[10], 62); // pixels right after the palette
    EXPECT_EQ(f[28], 1);  // one bit per pixel
    // Palette: index 0 black, index 1 white.
    EXPECT_EQ((std::vector<uint8_t>(f.begin() + 54, f.begin() + 62)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
    // Bottom-up: the last row in the file is the top row; padding bits white.
    EXPECT_EQ(f[62 + 4], 0x7F);
    EXPECT_EQ(f[62 + 5], 0xFF);
    EXPECT_EQ(f[62], 0xFF);
    EXPECT_EQ(WriteMonoBmpFile(path, 0, 2, rows, 1), ecBadArgument);
}

TEST(BmpReader, LargePageIsCentredAtFineResolution)
{
    const Pbm p = Pattern(1664, 2200);
    const std::string path = WritePattern(p, "big.bmp");
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBmpReader(S), 0);
    S->Fine = true;
    ASSERT_EQ(OpenBmpInput(S, path), 0);
    EXPECT_FALSE(S->DoubleWidth);
    EXPECT_EQ(S->CenterBytes, 4);
    const auto* R = static_cast<BmpReaderState*>(S->ReaderState);
    EXPECT_EQ(R->RowBytes, 208u);
    EXPECT_EQ(R->RowStride, 208u);
    CloseBmpInput(S);
    FreeBmpReader(S);
    ExpectPicture(ReadBmp(path), p);
}

TEST(BmpReader, ThirteenPixelsWide)
{
    const Pbm p = Pattern(13, 3);
    const std::string path = WritePattern(p, "w13.bmp");
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBmpReader(S), 0);
    ASSERT_EQ(OpenBmpInput(S, path), 0);
    const auto* R = static_cast<BmpReaderState*>(S->ReaderState);
    EXPECT_EQ(R->RowBytes, 2u);
    EXPECT_EQ(R->RowStride, 4u);
    CloseBmpInput(S);
    FreeBmpReader(S);
}

// Files as other writers leave them give the picture that netpbm's reader
// shows: a palette whose index 0 is white (the bits mean the other colour),
// bytes after the pixel data (the rows start at the header's offset), a
// longer info header from ImageMagick (the palette follows it).
TEST(BmpReader, OtherWritersFilesGiveThePicture)
{
    const Pbm pbm = LoadPbm(Fixture("pic13.pbm"));
    for (const std::string name : {"pic13-1bit-whitefirst.bmp", "pic13-1bit-padded.bmp", "pic13-1bit-im.bmp"}) {
        SCOPED_TRACE(name);
        const Pbm shown = ParsePbm(RunCommand("bmptopnm " + Fixture(name) + " 2>/dev/null"));
        EXPECT_EQ(shown.Rows, pbm.Rows);
        ExpectPicture(ReadBmp(Fixture(name)), pbm);
    }
}

// The two palette entries decide: the darker one is black, whichever index
// it has; two equal entries make the page all of their colour.
TEST(BmpReader, PaletteDecidesWhichBitIsBlack)
{
    const Pbm p = Pattern(16, 2);
    const std::string path = WritePattern(p, "palette.bmp");
    const auto good = ReadBytes(path);
    const Row black(2, 0xFF), white(2, 0x00);
    struct Case {
        const char* what;
        std::vector<uint8_t> palette; // blue, green, red, reserved of index 0 and 1
        bool negative, allBlack, allWhite;
    } cases[] = {
        {"black, white", {0, 0, 0, 0, 255, 255, 255, 0}, false, false, false},
        {"white, black", {255, 255, 255, 0, 0, 0, 0, 0}, true, false, false},
        {"dark blue, yellow", {128, 0, 0, 0, 0, 255, 255, 0}, false, false, false},
        {"light grey, dark grey", {200, 200, 200, 0, 60, 60, 60, 0}, true, false, false},
        {"black, black", {0, 0, 0, 0, 0, 0, 0, 0}, false, true, false},
        {"white, white", {255, 255, 255, 0, 255, 255, 255, 0}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = good;
        std::copy(c.palette.begin(), c.palette.end(), f.begin() + 54);
        WriteBytes(path, f);
        const Walk w = ReadBmp(path);
        ASSERT_EQ(w.Code, 0);
        for (int y = 0; y < 2; ++y) {
            Row want = p.Rows[y];
            if (c.negative)
                for (auto& b : want)
                    b = static_cast<uint8_t>(~b);
            if (c.allBlack)
                want = black;
            if (c.allWhite)
                want = white;
            EXPECT_EQ(w.Pages[0][y], Placed(want, Shift(16))) << "row " << y;
        }
    }
}

TEST(BmpReader, ZeroHeightGivesAnEmptyPage)
{
    const Pbm p = Pattern(16, 2);
    const std::string path = WritePattern(p, "zero.bmp");
    auto f = ReadBytes(path);
    f[22] = f[23] = f[24] = f[25] = 0;
    WriteBytes(path, f);
    const Walk w = ReadBmp(path);
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages.size(), 1u);
    EXPECT_TRUE(w.Pages[0].empty());
}

TEST(BmpReader, Refusals)
{
    const Pbm p = Pattern(16, 4);
    const auto good = ReadBytes(WritePattern(p, "good.bmp"));
    auto with = [&](std::size_t at, std::vector<uint8_t> bytes) {
        auto f = good;
        for (std::size_t i = 0; i < bytes.size() && at + i < f.size(); ++i)
            f[at + i] = bytes[i];
        return f;
    };
    auto truncated = [&](std::size_t n) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"wrong signature", with(0, {'B', 'A'})},
        {"eight bits per pixel", with(28, {8, 0})},
        {"width 0", with(18, {0, 0, 0, 0})},
        {"negative width", with(18, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"negative height", with(22, {0xFE, 0xFF, 0xFF, 0xFF})},
        {"height the file cannot hold", with(22, {100, 0, 0, 0})},
        {"huge height", with(22, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"pixels cut off", truncated(good.size() - 4)},
        {"header cut off", truncated(30)},
        {"empty file", {}},
        {"compressed", with(30, {1, 0, 0, 0})},
        {"an OS/2 info header", with(14, {12, 0, 0, 0})},
        {"pixels said to start inside the headers", with(10, {20, 0, 0, 0})},
        {"pixels said to start past their rows", with(10, {static_cast<uint8_t>(good.size() - 8), 0, 0, 0})},
        {"pixels said to start past the end", with(10, {0xFF, 0xFF, 0, 0})},
        {"taller than any page", with(22, {0x01, 0x80, 0, 0})},
    };
    for (const Case& c : cases) {
        const std::string path = Scratch("bad.bmp");
        WriteBytes(path, c.bytes);
        const int fds = OpenFdCount();
        EXPECT_EQ(ReadBmp(path).Code, ecBadGraphicsFormat) << c.what;
        EXPECT_EQ(OpenFdCount(), fds) << c.what;
    }
    EXPECT_EQ(ReadBmp(Scratch("missing.bmp")).Code, ecFileNotFound);
}

// A one-bit file marked as compressed holds no rows of plain bits.
TEST(BmpReader, CompressedFileIsRefused)
{
    EXPECT_EQ(ReadBmp(Fixture("pic13-1bit-compressed.bmp")).Code, ecBadGraphicsFormat);
}

TEST(BmpReader, ColourFileWithoutAPictureLoaderIsRefused)
{
    SetColourBitmapLoader(nullptr);
    EXPECT_EQ(ReadBmp(Fixture("grey-24bit.bmp")).Code, ecBadGraphicsFormat);
    EXPECT_FALSE(DitherFileMade);
}

TEST(DitherMatrix, Thresholds)
{
    const TDitherMatrix m;
    const int32_t row0[16] = {0, 96, 48, 112, 24, 120, 56, 120, 12, 108, 60, 124, 28, 124, 60, 124};
    const int32_t row1[16] = {64, 32, 112, 48, 88, 56, 120, 56, 76, 44, 124, 60, 92, 60, 124, 60};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(m.Matrix[0][j], row0[j]) << j;
        EXPECT_EQ(m.Matrix[1][j], row1[j]) << j;
    }
    EXPECT_EQ(DitherPixel(m, 0, 1, 0x606060), 0u);          // grey 96 is not above 96
    EXPECT_EQ(DitherPixel(m, 0, 1, 0x616161), 0xFFFFFFu);   // 97 is
    EXPECT_EQ(DitherPixel(m, 17, 16, 0x7D7D7D), 0xFFFFFFu); // 125 beats every threshold
    EXPECT_EQ(DitherPixel(m, 0, 0, 0x000000), 0u);
}

TEST(BitmapReader, ReadsTheBitmapInverted)
{
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBitmapReader(S), 0);
    EXPECT_EQ(ReadAllPages(S, "").Code, ecBadArgument);
    MonoBitmap b;
    ASSERT_TRUE(b.Create(13, 2, true)); // all white (1 bits) ...
    b.SetPixel(0, 0, false);            // ... but the first pixel
    b.SetPixel(12, 1, false);           // and the last of row 2
    SetBitmapReaderBitmap(S, &b);
    S->Fine = true;
    const Walk w = ReadAllPages(S, "");
    ASSERT_EQ(w.Code, 0);
    ASSERT_EQ(w.Pages[0].size(), 2u);
    EXPECT_EQ(w.Pages[0][0], Placed({0x80, 0x00}, Shift(13)));
    EXPECT_EQ(w.Pages[0][1], Placed({0x00, 0x08}, Shift(13)));
    FreeBitmapReader(S);
}
