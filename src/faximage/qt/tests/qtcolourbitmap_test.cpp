/*
 * Checks that colour BMPs reach the fax reader as dithered one-bit pictures and that the temporary
 * copy made on the way is removed. The pixels are compared with a second decoding of the same file
 * by netpbm, put through the threshold matrix here. Each test installs the colour loader first and
 * sets it back to null at its end, because the loader is shared state, as are DitherFileName and
 * DitherFileMade, which tell whether a copy was made and where.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "faximage/bmpreader.h"
#include "faximage/colourbitmap.h"
#include "faximage/faxcodes.h"
#include "faximage/qt/qtcolourbitmap.h"
#include "faximage/tests/readertest_util.h"

using namespace readertest;

namespace {

// The greys of a picture as netpbm reads it (bmptopnm, raw PPM): an
// independent decoder of the colour file.
std::vector<int> GreysByNetpbm(const std::string& path, int& width, int& height)
{
    std::vector<uint8_t> out;
    FILE* p = ::popen(("bmptopnm " + path + " 2>/dev/null").c_str(), "r");
    if (!p)
        return {};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    ::pclose(p);
    int maxval = 0;
    std::size_t i = 0;
    // sscanf needs a terminated string, so a NUL is added for the header scan and taken off again
    // before the pixels are counted.
    out.push_back(0);
    char kind = 0;
    if (std::sscanf(reinterpret_cast<const char*>(out.data()), "P%c %d %d %d", &kind, &width, &height, &maxval) != 4 ||
        (kind != '5' && kind != '6'))
        return {};
    out.pop_back();
    const std::size_t step = kind == '6' ? 3 : 1;
    // Steps past the header by counting four blanks or newlines: in "P6\n64 32\n255\n" they follow
    // P6, 64, 32 and 255, which leaves i on the first pixel byte.
    for (int fields = 0; i < out.size() && fields < 4; ++i)
        if (out[i] == ' ' || out[i] == '\n')
            ++fields;
    std::vector<int> greys;
    for (; i + step <= out.size(); i += step)
        greys.push_back(step == 3 ? (out[i] + out[i + 1] + out[i + 2]) / 3 : out[i]);
    return greys;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Colour BMPs (ImageMagick's, 8-bit palette and 24-bit) are dithered into a
// temporary one-bit copy: grey 128 comes out all white, grey 100 as the
// matrix's dot pattern.  The copy is gone once the conversion is over.
TEST(QtColourBitmap, ColourBmpIsDitheredThroughATemporaryCopy)
{
    InstallQtColourBitmapLoader();
    const TDitherMatrix m;
    for (const std::string name : {"grey-8bit.bmp", "grey-24bit.bmp"}) {
        SCOPED_TRACE(name);
        ConverterState* S = nullptr;
        ASSERT_EQ(CreateBmpReader(S), 0);
        S->Fine = true;
        ASSERT_EQ(OpenBmpInput(S, Fixture(name)), 0);
        const std::string copy = DitherFileName;
        const bool made = DitherFileMade;
        CloseBmpInput(S);
        EXPECT_TRUE(made);
        EXPECT_TRUE(Exists(copy));
        EXPECT_NE(copy.find("~DIT"), std::string::npos);
        // Closing the input leaves the copy on disk, so it is deleted by hand and the flag
        // cleared. The full read below then starts afresh, and the check after it shows that
        // reading cleans up by itself.
        std::remove(copy.c_str());
        DitherFileMade = false;

        const Walk w = ReadAllPages(S, Fixture(name));
        FreeBmpReader(S);
        EXPECT_FALSE(Exists(copy));
        ASSERT_EQ(w.Code, 0);
        ASSERT_EQ(w.Pages.size(), 1u);
        ASSERT_EQ(w.Pages[0].size(), 32u);
        int width = 0, height = 0;
        const std::vector<int> greys = GreysByNetpbm(Fixture(name), width, height);
        ASSERT_EQ(width, 64);
        ASSERT_EQ(greys.size(), 64u * 32u);
        // The 64-pixel picture is centred on the 1728-pixel line: 1664 spare pixels, half on each
        // side, are 832 pixels or 104 whole bytes. Pixel x = 10 is therefore in byte 105, at bit
        // 5, as the leftmost pixel is the highest bit.
        const int shift = (1728 - 64) / 16;
        // Counts black dots in the right half over rows 0 to 30, which is 32 * 31 = 992 pixels. A
        // dot pattern must give more than 248 and fewer than 992.
        int blackOnTheRight = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int byte = shift + x / 8;
                const bool black = (w.Pages[0][y][byte] >> (7 - x % 8)) & 1;
                const int grey = greys[static_cast<std::size_t>(y) * 64 + x];
                ASSERT_EQ(black, grey <= m.Matrix[x % 16][y % 16]) << "x " << x << " y " << y;
                if (y < 31) {
                    if (x < 32)
                        ASSERT_FALSE(black) << "grey 128 is all white";
                    else
                        blackOnTheRight += black;
                }
            }
        // Grey 100 (or 101 after ImageMagick's palette) is a dot pattern.
        EXPECT_GT(blackOnTheRight, 32 * 31 / 4);
        EXPECT_LT(blackOnTheRight, 32 * 31);
    }
    SetColourBitmapLoader(nullptr);
}

// Whole conversions leave no copy behind, whether they succeed or the copy
// turns out too wide for the line.
TEST(QtColourBitmap, TemporaryCopyIsGoneAfterSuccessAndFailure)
{
    InstallQtColourBitmapLoader();
    InitFaxEngineUnit();
    const std::string wide = Scratch("wide-24bit.bmp");
    // 1800 pixels are more than the 1728 of a fax line, so this picture is dithered and then
    // refused with -8002.
    ASSERT_EQ(std::system(("convert -size 1800x4 xc:'rgb(90,90,90)' -type truecolor BMP3:" + wide).c_str()), 0);
    for (const auto& [input, code] : {std::pair{Fixture("grey-24bit.bmp"), 0}, std::pair{wide, -8002}}) {
        ConverterState* S = nullptr;
        ASSERT_EQ(CreateBmpReader(S), 0);
        EXPECT_EQ(ConvertInputFile(S, input, Scratch("dithered.fxi")), code) << input;
        FreeBmpReader(S);
        EXPECT_FALSE(DitherFileMade);
        EXPECT_FALSE(Exists(DitherFileName)) << DitherFileName;
    }
    SetColourBitmapLoader(nullptr);
}

TEST(QtColourBitmap, FileThatIsNoPictureIsJudgedAsItStands)
{
    InstallQtColourBitmapLoader();
    const std::string path = Scratch("junk.bmp");
    // A hundred bytes of 'x' have no BMP signature, so no copy is made and the reader's own error
    // code comes back.
    WriteBytes(path, std::vector<uint8_t>(100, 'x'));
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBmpReader(S), 0);
    EXPECT_EQ(ReadAllPages(S, path).Code, -8002);
    EXPECT_FALSE(DitherFileMade);
    FreeBmpReader(S);
    SetColourBitmapLoader(nullptr);
}
