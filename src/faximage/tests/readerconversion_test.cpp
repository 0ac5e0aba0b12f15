// Whole conversions: every input kind through ConvertInputFile into a fax
// file, whose pages libtiff decodes back into the picture or the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faximage/bmpreader.h"
#include "faximage/faxcodes.h"
#include "platform/base/fxerrors.h"
#include "faximage/pcxreader.h"
#include "faximage/textreader.h"
#include "faximage/tiffreader.h"
#include "readertest_util.h"
#include "testing/image/fxitiff.h"

using namespace readertest;

namespace {

// Holds a reader's create and free functions so that the same checks can run on any input kind.
// The name also picks the output file and tells whether glyphs must be loaded.
struct Kind {
    const char* name;
    std::function<int(ConverterState*&)> create;
    std::function<void(ConverterState*&)> free;
};

// The rows that a decoder sees: the left margin's 50 white pixels, then
// raster pixels 0 .. 1677.
Row Coded(const Row& raster)
{
    // The line keeps its 216 bytes, so the last 50 raster pixels drop off the right edge. Raster
    // pixel 0 moves to position 50, which is byte 6, mask 0x80 >> 2 = 0x20.
    Row out(216, 0);
    for (int x = 0; x < 1728 - 50; ++x)
        if ((raster[x / 8] >> (7 - x % 8)) & 1)
            out[(x + 50) / 8] |= static_cast<uint8_t>(0x80 >> ((x + 50) % 8));
    return out;
}

void WritePbm(const std::string& path, const std::vector<testing_fx::Row>& rows)
{
    std::ofstream out(path, std::ios::binary);
    // The width is fixed at 1728, so rows must be 216 bytes long. PBM also has 1 for black, and
    // the bytes go out unchanged.
    out << "P4\n1728 " << rows.size() << "\n";
    for (const auto& r : rows)
        out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
}

// Reads the input twice with separate converters: once straight from the reader for the expected
// rows, once through the full conversion. The fax file is then decoded by libtiff, so an error
// shared by this program's own encoder and decoder cannot hide.
void CheckConversion(const Kind& kind, const std::string& input, std::size_t wantPages)
{
    SCOPED_TRACE(std::string(kind.name) + " " + input);
    InitFaxEngineUnit();
    // Applied to both converters, since different settings would make the two passes produce
    // different rows. An ASSERT in here leaves the lambda and not the calling function.
    auto prepare = [&](ConverterState* S) {
        S->Fine = true;
        if (std::string(kind.name) == "text") {
            ASSERT_EQ(LoadGlyphTable(S, "FXFAX.FNT", 48, true), 0);
        }
    };
    // What the reader delivers, page by page ...
    ConverterState* R = nullptr;
    ASSERT_EQ(kind.create(R), 0);
    prepare(R);
    const Walk expected = ReadAllPages(R, input);
    kind.free(R);
    ASSERT_EQ(expected.Code, 0);
    ASSERT_EQ(expected.Pages.size(), wantPages);

    // ... is what libtiff finds in the fax file.
    ConverterState* S = nullptr;
    ASSERT_EQ(kind.create(S), 0);
    prepare(S);
    const std::string out = Scratch(std::string(kind.name) + ".fxi");
    ASSERT_EQ(ConvertInputFile(S, input, out), 0);
    kind.free(S);
    for (std::size_t p = 0; p < wantPages; ++p) {
        std::vector<uint8_t> stream;
        int width = 0;
        bool fine = false;
        // Pages in the fax file count from 1, the vector of expected pages from 0.
        ASSERT_TRUE(testing_fx::ReadFxiPageStream(out, static_cast<unsigned>(p + 1), stream, &width, &fine));
        EXPECT_EQ(width, 1728);
        EXPECT_TRUE(fine);
        std::vector<testing_fx::Row> rows;
        std::string why;
        const auto& page = expected.Pages[p];
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, 1728, static_cast<int>(page.size()), rows, &why)) << why;
        // The loop below indexes both sets of rows by the same y, so their counts must match
        // first.
        ASSERT_EQ(rows.size(), page.size());
        for (std::size_t y = 0; y < page.size(); ++y)
            ASSERT_EQ(rows[y], Coded(page[y])) << "page " << p + 1 << " row " << y;
        // When the variable names a folder, the decoded pages are saved there for viewing, for
        // example as text-1.pbm. The folder must exist already, as WritePbm does not create it.
        if (const char* keep = std::getenv("MORVANE_KEEP_PAGES"))
            WritePbm(std::string(keep) + "/" + kind.name + "-" + std::to_string(p + 1) + ".pbm", rows);
    }
}

const Kind kText{"text", CreateTextReader, FreeTextReader};
const Kind kBmp{"bmp", CreateBmpReader, FreeBmpReader};
const Kind kTiff{"tiff", CreateTiffReader, FreeTiffReader};
const Kind kPcx{"pcx", CreatePcxReader, FreePcxReader};
const Kind kDcx{"dcx", CreateDcxReader, FreeDcxReader};

} // namespace

TEST(ReaderConversion, TextPagesDecodeWithLibtiff)
{
    const std::string path = Scratch("letter.txt");
    // Covers a blank line, tabs, bytes above 0x7F and a form feed, which starts the second page.
    // The literal is split after \xB3 because the b of "box" is a hex digit and would be read as
    // part of the escape.
    const std::string text = "Morvane fax test page\r\n"
                             "\r\n"
                             "The quick brown fox jumps over the lazy dog. 0123456789\r\n"
                             "Tab\tstops\tat\tfour\r\n"
                             "\xDA\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xBF\r\n"
                             "\xB3"
                             "box \xB3\x82t\x82 \xB3\r\n"
                             "\xC0\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xD9\r\n"
                             "\fSecond page\r\n";
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    CheckConversion(kText, path, 2);
}

TEST(ReaderConversion, PicturesDecodeWithLibtiff)
{
    CheckConversion(kBmp, Fixture("pic1728-1bit.bmp"), 1);
    CheckConversion(kTiff, Fixture("pic1728-B-packbits-s4-minisblack.tif"), 1);
    CheckConversion(kTiff, Fixture("pic13-L-none-s1-miniswhite.tif"), 1);
    CheckConversion(kPcx, Fixture("pic1728.pcx"), 1);
    // A DCX of the two netpbm pictures.
    const auto a = ReadBytes(Fixture("pic1728.pcx"));
    const auto b = ReadBytes(Fixture("pic13.pcx"));
    std::vector<uint8_t> dcx;
    Put32(dcx, kDcxMagic);
    // The magic, two offsets and the closing zero take 16 bytes, so the first page starts there
    // and the second right behind it.
    Put32(dcx, 16);
    Put32(dcx, static_cast<uint32_t>(16 + a.size()));
    Put32(dcx, 0);
    dcx.insert(dcx.end(), a.begin(), a.end());
    dcx.insert(dcx.end(), b.begin(), b.end());
    const std::string path = Scratch("two.dcx");
    WriteBytes(path, dcx);
    CheckConversion(kDcx, path, 2);
}

// An input name without an extension gets the reader's own.
TEST(ReaderConversion, DefaultExtension)
{
    const std::string base = Scratch("page");
    // The extension is in capitals, which matters on a file system that tells case apart.
    WriteBytes(base + ".BMP", ReadBytes(Fixture("pic13-1bit.bmp")));
    InitFaxEngineUnit();
    ConverterState* S = nullptr;
    ASSERT_EQ(CreateBmpReader(S), 0);
    ASSERT_EQ(ConvertInputFile(S, base, ""), 0);
    // The converter keeps the completed name, not the one it was given.
    EXPECT_EQ(S->InputName, base + ".BMP");
    FreeBmpReader(S);
}

namespace {

// Overwrites bytes in place and leaves the length alone, so at plus the number of new bytes must
// stay within the fixture.
std::vector<uint8_t> Patched(const std::string& fixture, std::size_t at, std::vector<uint8_t> bytes)
{
    auto f = ReadBytes(Fixture(fixture));
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
}

// Global because the callback is a plain function that cannot capture a counter. It has to be set
// back to 0 before a conversion is counted.
int g_progress = 0;

bool CountProgress(ConverterState*, EngineStatusKind kind, uint32_t, uint32_t)
{
    if (kind == eskProgress)
        ++g_progress;
    // The conversion runs on after false, so counting does not disturb it.
    return false;
}

} // namespace

// A picture taller than any fax page (the TIFF whose 2000 strips all share
// one strip, and its copy that declares 300 million rows) is refused with
// -8002 from its header, before a row is read, by every input kind; a text
// that runs on for more than a page's rows is stopped by the page loop.  No
// fax file is left either way.
TEST(ReaderConversion, PagesTallerThanAnyFaxPageAreRefusedAndLeaveNoFile)
{
    InitFaxEngineUnit();
    const std::string text = Scratch("long.txt");
    {
        std::ofstream t(text, std::ios::binary);
        // No form feed appears, so all the lines belong to one page. At 16 or more raster rows a
        // line, one line beyond kMaxPageRows / 16 is enough to pass the limit.
        for (int i = 0; i < kMaxPageRows / 16 + 1; ++i)
            t << "line " << i << "\r\n";
    }
    // The two bytes are low byte first: 0x9C40 is 40000.
    const std::vector<uint8_t> tallPcx = Patched("pic13.pcx", 10, {0x40, 0x9C}); // YMax 40000
    std::vector<uint8_t> tallDcx;
    Put32(tallDcx, kDcxMagic);
    // With a single page the table ends at 4 + 4 + 4 = 12, where the page begins.
    Put32(tallDcx, 12);
    Put32(tallDcx, 0);
    tallDcx.insert(tallDcx.end(), tallPcx.begin(), tallPcx.end());
    struct Case {
        // A reference is enough because the kinds are constants at namespace scope and outlive the
        // table.
        const Kind& kind;
        std::string input;
        std::vector<uint8_t> bytes; // written to input when not empty
        bool fromHeader;
    };
    // The BMP height is a four-byte field at offset 22, so that patch also declares 40000 rows.
    const Case cases[] = {
        {kTiff, Fixture("tall-repeated-strips.tif"), {}, true},
        {kTiff, Fixture("tall-300M-rows.tif"), {}, true},
        {kBmp, Scratch("tall.bmp"), Patched("pic13-1bit.bmp", 22, {0x40, 0x9C, 0, 0}), true},
        {kPcx, Scratch("tall.pcx"), tallPcx, true},
        {kDcx, Scratch("tall.dcx"), tallDcx, true},
        {kText, text, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + " " + c.input);
        if (!c.bytes.empty())
            WriteBytes(c.input, c.bytes);
        ConverterState* S = nullptr;
        ASSERT_EQ(c.kind.create(S), 0);
        if (std::string(c.kind.name) == "text") {
            ASSERT_EQ(LoadGlyphTable(S, "FXFAX.FNT", 48, false), 0);
        }
        SetConverterStatusProc(S, CountProgress);
        g_progress = 0;
        // The cases share this name, so a file left by one of them would also fail those after it.
        const std::string out = Scratch("tall.fxi");
        EXPECT_EQ(ConvertInputFile(S, c.input, out), ecBadGraphicsFormat);
        c.kind.free(S);
        EXPECT_FALSE(std::ifstream(out).good());
        // A refusal from the header reports no progress. The text reports it up to the first row
        // past the limit, kMaxPageRows + 1 times.
        EXPECT_EQ(g_progress, c.fromHeader ? 0 : kMaxPageRows + 1);
    }
}
