/*
 * Tests how one raster line becomes one coded line in the converter's buffer. Short lines are
 * compared with exact bytes, and larger sets are decoded again and compared as pixels. The tests
 * share a fixture that makes a new converter for each test and set its width, margin and doubling
 * directly. A coded line is whatever lies in CodeBuffer up to CodeBytePos, so it has to be copied
 * out before the next line is coded.
 */
#include "faximage/faxencoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec_fixtures.h"
#include "faximage/faxcodes.h"

using namespace codec_test;

namespace {

// Holds one converter per test, made in SetUp once the code tables are initialised and freed in
// TearDown. Settings changed by a test do not reach the next one, but they do stay in force
// between the cases inside a test.
struct Encoder : ::testing::Test {
    ConverterState* state = nullptr;
    void SetUp() override
    {
        InitFaxEngineUnit();
        ASSERT_EQ(CreateConverter(state, nullptr, nullptr, nullptr, nullptr, ""), 0);
    }
    void TearDown() override { FreeConverter(state); }

    std::vector<uint8_t> Encode(const Row& raster)
    {
        Row line = raster;
        // The row is padded with white to the converter's buffer size, so an encoder that reads
        // past the row's own bytes finds memory that exists and holds no black.
        line.resize(kConverterBufferSize, 0);
        EncodeRasterLine(state, line.data());
        return std::vector<uint8_t>(state->CodeBuffer, state->CodeBuffer + state->CodeBytePos);
    }
};

} // namespace

// The bytes can be traced by reading each from bit 0. 00 80 is the 16-bit EOL. B2 59 01 then gives
// 010011011 for white 1728 and 00110101 for white 0, 17 bits with 7 of fill, and a zero byte
// follows. In the third case CA 32 60 holds white 50, black 1 and white 1664 + 13, together 1728
// pixels.
TEST_F(Encoder, KnownLinesCodeToTheirExactBytes)
{
    struct Case {
        const char* what;
        int width;
        int margin;
        int blackPixel; // -1: none
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"all white 1728", 1728, 50, -1, {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}},
        {"all white 2048", 2048, 50, -1, {0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00}},
        {"pixel 0 black, margin 50", 1728, 50, 0, {0x00, 0x80, 0xCA, 0x32, 0x60, 0x00}},
    };
    for (const auto& c : cases) {
        // The cases share one converter, so width and margin are both set each time and nothing is
        // left over from the case before.
        state->Width = c.width;
        state->LeftMargin = c.margin;
        Row raster = WhiteRow(c.width);
        if (c.blackPixel >= 0)
            SetPixel(raster, c.blackPixel);
        EXPECT_EQ(Encode(raster), c.bytes) << c.what;
    }
}

TEST_F(Encoder, WithoutMarginABlackFirstPixelStartsWithAnEmptyWhiteRun)
{
    state->LeftMargin = 0;
    Row raster = WhiteRow(1728);
    SetPixel(raster, 0);
    const auto bytes = Encode(raster);
    // Stops a short result here, before the first three bytes are indexed.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], WhiteTermCodes[0].Code); // 0xAC, eight bits at a byte boundary
    EXPECT_EQ(WhiteTermCodes[0].Code, 0xAC);
}

TEST_F(Encoder, CodesAreAppendedAtTheBitPositionAndLinesEndInZeroBytes)
{
    ResetCodeBuffer(state);
    AppendCodeBits(state, 0x5, 3); // bits 1,0,1
    AppendCodeBits(state, 0x1FF, 9);
    // The nine ones start at bit 3. Five of them complete byte 0, 0x05 | 0xF8 = 0xFD, and the
    // other four give 0x0F in byte 1. Twelve bits in all leave the position at byte 1, bit 4.
    EXPECT_EQ(state->CodeBytePos, 1u);
    EXPECT_EQ(state->CodeBitPos, 4u);
    EXPECT_EQ(state->CodeBuffer[0], 0xFD);
    EXPECT_EQ(state->CodeBuffer[1], 0x0F);
    EXPECT_EQ(state->CodeBuffer[2], 0x00);

    // A busy line followed by a white one: nothing of the first survives.
    Row busy = WhiteRow(1728);
    // This sets 800 single black pixels. A black run of 1 takes 3 bits and a white run of 1 takes
    // 6, so the line comes to about 900 bytes, far longer than the white line after it.
    for (int x = 0; x < 1600; x += 2)
        SetPixel(busy, x);
    const size_t busyLength = Encode(busy).size();
    EXPECT_GT(busyLength, 400u);
    EXPECT_EQ(state->CodeBuffer[state->CodeBytePos - 1], 0);
    EXPECT_EQ(Encode(WhiteRow(1728)), (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
    // The white line is 6 bytes long. From there to past the end of the busy line the buffer must
    // be zero again, since codes are put into it bit by bit and old ones would show through.
    for (size_t i = 6; i < busyLength + 4; ++i)
        ASSERT_EQ(state->CodeBuffer[i], 0) << i;
}

TEST_F(Encoder, EndOfPageCodeIsSevenEols)
{
    uint8_t buffer[16] = {};
    uint32_t len = 0;
    MakeEndOfPageCode(state, buffer, len);
    // One 16-bit EOL takes 2 bytes, six of 12 bits take 9, and a closing zero byte makes 12. Two
    // 12-bit EOLs share three bytes, hence the repeated 00 08 80.
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12),
              (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));
    // The scratch use of CodeBuffer does not spoil the next line.
    EXPECT_EQ(Encode(WhiteRow(1728)), (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
}

TEST_F(Encoder, BlankTopMarginLinesAreFourOrFiveBytesAndDecodeWhite)
{
    for (int width : {1728, 2048}) {
        state->Width = width;
        MakeBlankLineCode(state);
        const std::vector<uint8_t> line(state->CodeBuffer, state->CodeBuffer + state->CodeBytePos);
        // At 1728 the line has 12 bits of EOL and 9 + 8 of white runs, 29 bits in 4 bytes. At 2048
        // it has 12 + 12 + 8 = 32 bits, which fill four bytes exactly, and a fifth follows.
        EXPECT_EQ(line.size(), width == 1728 ? 4u : 5u) << width;
        EXPECT_EQ(line[0], 0x00);
        // The mask is needed because the upper half of this byte already holds the first four bits
        // of the white run's code.
        EXPECT_EQ(line[1] & 0x0F, 0x08); // the 12-bit EOL at a byte boundary
        std::vector<Row> rows;
        std::string problem;
        EXPECT_TRUE(StrictDecode(line, width, 1, rows, problem)) << problem;
        EXPECT_EQ(rows.at(0), WhiteRow(width));
    }
}

TEST_F(Encoder, DoubledLinesPutEachBlackPixelAtMarginPlusTwiceItsPosition)
{
    state->DoubleWidth = true;
    state->LeftMargin = 50;
    // 838 is the last raster pixel that still fits: 50 + 2 * 838 = 1726, and its second half is
    // pixel 1727, the last of the line.
    for (int pos : {0, 1, 7, 300, 838}) {
        Row raster = WhiteRow(1728);
        SetPixel(raster, pos);
        std::vector<Row> rows;
        std::string problem;
        ASSERT_TRUE(StrictDecode(Encode(raster), 1728, 1, rows, problem)) << pos << ": " << problem;
        int first = -1;
        for (int x = 0; x < 1728 && first < 0; ++x)
            if (Pixel(rows[0], x))
                first = x;
        EXPECT_EQ(first, 50 + 2 * pos) << pos;
        EXPECT_TRUE(Pixel(rows[0], 51 + 2 * pos)) << pos;
    }
}

TEST_F(Encoder, AMarginThatNoLongerFitsTheWidthNeverLengthensTheLine)
{
    state->Width = 2048;
    // The margin is set while the line is 2048 wide, where 2000 lies inside it. After the change
    // to 1728 it lies beyond the right edge, so the black pixel has no place left and the line
    // must come out as 1728 white pixels.
    ASSERT_EQ(SetConverterMargins(state, 2000, 0), 0);
    SetConverterWidth(state, 1); // back to 1728 with the margin of a wide page
    Row raster = WhiteRow(2048);
    SetPixel(raster, 0);
    std::vector<Row> rows;
    std::string problem;
    EXPECT_TRUE(StrictDecode(Encode(raster), 1728, 1, rows, problem)) << problem;
    EXPECT_EQ(rows.at(0), WhiteRow(1728));
}

// The independent check: libtiff must decode every coded line to exactly the
// pixels that went in, for every run length of both colours and for random
// lines, at both widths, with and without margin and doubling.
TEST_F(Encoder, LibtiffDecodesEveryRunLengthAndRandomLines)
{
    std::mt19937 rng(1234);
    for (int width : {1728, 2048}) {
        for (int margin : {0, 50, 51}) {
            for (bool doubled : {false, true}) {
                state->Width = width;
                state->LeftMargin = margin;
                state->DoubleWidth = doubled;
                // Rounding up keeps a last raster pixel of which only one half fits. With width
                // 1728 and margin 51, 1677 places are left, so 839 raster pixels count and the
                // last shows once instead of twice.
                const int rasterPixels = doubled ? (width - margin + 1) / 2 : width - margin;

                std::vector<Row> rasters;
                for (bool black : {false, true}) {
                    for (int run = 0; run < width; ++run) {
                        // A run of one colour from the left edge, the other colour after it.
                        Row r = WhiteRow(width);
                        // For black the first run pixels are set, for white those after them. A
                        // run of 0 thus gives an all-white line in one pass and an all-black one
                        // in the other.
                        for (int x = 0; x < rasterPixels; ++x)
                            if ((x < run) == black)
                                SetPixel(r, x);
                        rasters.push_back(r);
                    }
                }
                for (int i = 0; i < 300; ++i) {
                    Row r = WhiteRow(width);
                    // Runs drawn from short, medium and long lengths, so make-up codes occur too.
                    // Lines of single-pixel runs start white: libtiff's one-dimensional
                    // decoder holds at most width runs per line, one less than a line that
                    // starts black and alternates to its end needs.
                    const int scale = 1 << (i % 11);
                    bool black = scale > 1 && (rng() & 1);
                    for (int x = 0; x < width;) {
                        const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(scale));
                        for (int k = 0; k < run && x < width; ++k, ++x)
                            if (black)
                                SetPixel(r, x);
                        black = !black;
                    }
                    rasters.push_back(r);
                }
                // Black on the odd pixels gives exactly width runs of one pixel, white first: the
                // full number that the decoder's run array is said above to hold.
                Row alternating = WhiteRow(width);
                for (int x = 1; x < width; x += 2)
                    SetPixel(alternating, x);
                rasters.push_back(alternating);

                std::vector<uint8_t> stream;
                for (const Row& r : rasters) {
                    const auto line = Encode(r);
                    stream.insert(stream.end(), line.begin(), line.end());
                }
                std::vector<Row> decoded;
                std::string problem;
                const std::string where = "width " + std::to_string(width) + " margin " + std::to_string(margin) +
                                          (doubled ? " doubled" : "");
                // All lines go to the decoder as one stream, so a line that ended wrongly would
                // also disturb the one after it. For 1728 that is 3456 + 300 + 1 = 3757 lines for
                // each setting.
                ASSERT_TRUE(StrictDecode(stream, width, static_cast<int>(rasters.size()), decoded, problem))
                    << where << ": " << problem;
                for (size_t i = 0; i < rasters.size(); ++i)
                    ASSERT_EQ(decoded[i], ExpectedCodedRow(rasters[i], width, margin, doubled))
                        << where << ", line " << i;
            }
        }
    }
}
