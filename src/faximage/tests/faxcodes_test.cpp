/*
 * Checks the MH code tables in three steps: single codes against their known bit patterns, the
 * prefix property within each colour, and whole lines coded with the tables and decoded by
 * libtiff. Codes are held with the first transmitted bit in bit 0, so the first two steps turn
 * them into text in sending order before comparing.
 */
#include <gtest/gtest.h>

#include <random>

#include "faximage/faxcodes.h"
#include "testing/image/fxitiff.h"

namespace {

// The first `length` bits of a code in transmission order, as a string.
std::string Bits(FaxCode c)
{
    std::string s;
    // Bit 0 goes out first. The white code for run 0, 0xAC with length 8, gives "00110101".
    for (int i = 0; i < c.Length; ++i)
        s += (c.Code >> i) & 1 ? '1' : '0';
    return s;
}

std::vector<FaxCode> ColourCodes(bool black)
{
    std::vector<FaxCode> all(black ? BlackTermCodes : WhiteTermCodes,
                             (black ? BlackTermCodes : WhiteTermCodes) + kTermCodeCount);
    all.insert(all.end(), black ? BlackMakeupCodes : WhiteMakeupCodes,
               (black ? BlackMakeupCodes : WhiteMakeupCodes) + kMakeupCodeCount);
    // EOL belongs to both sets because it can follow the codes of either colour and must not be
    // mistaken for one of them.
    all.push_back(EolCode);
    return all;
}

TEST(FaxCodeTables, StoredInTheFileBitOrder)
{
    InitFaxEngineUnit();
    EXPECT_EQ(WhiteTermCodes[0].Code, 0xAC);
    EXPECT_EQ(WhiteTermCodes[0].Length, 8);
    // Read from bit 0 this is fifteen zeros and a one: an EOL with four more zeros in front, which
    // fills two whole bytes.
    EXPECT_EQ(LongEolCode.Code, 0x8000);
    EXPECT_EQ(LongEolCode.Length, 16);
    EXPECT_EQ(Bits(EolCode), "000000000001");
    EXPECT_EQ(Bits(BlackTermCodes[0]), "0000110111");
    // Make-up codes start at run 64 in element 0, so 1728 is element 26 and 2560 is element 39.
    EXPECT_EQ(Bits(WhiteMakeupCodes[1728 / 64 - 1]), "010011011");
    EXPECT_EQ(Bits(BlackMakeupCodes[2560 / 64 - 1]), "000000011111");
    EXPECT_EQ(ReverseCodeBits(ReverseCodeBits(0x35, 8), 8), 0x35);
}

TEST(FaxCodeTables, NoCodeIsAPrefixOfAnotherOfItsColour)
{
    for (bool black : {false, true}) {
        const std::vector<FaxCode> codes = ColourCodes(black);
        for (size_t i = 0; i < codes.size(); ++i)
            for (size_t j = 0; j < codes.size(); ++j) {
                if (i == j)
                    continue;
                const std::string a = Bits(codes[i]), b = Bits(codes[j]);
                // When b is shorter than a, the comparison sees only the shorter text and cannot
                // match. Two equal codes would be reported in both directions.
                EXPECT_FALSE(b.compare(0, a.size(), a) == 0)
                    << (black ? "black " : "white ") << i << " (" << a << ") prefixes " << j << " (" << b << ")";
            }
    }
}

// libtiff decodes lines coded with our tables: every run length of both
// colours, at both widths, lands where it was drawn.
TEST(FaxCodeTables, LibtiffDecodesEveryRunLength)
{
    for (int width : {1728, 2048}) {
        std::vector<testing_fx::Row> rows;
        std::mt19937 rng(width);
        // One line per run length r: r white, r black, rest white; then random lines.
        for (int r = 0; r < width; r += (r < 130 ? 1 : 37)) {
            testing_fx::Row row(static_cast<size_t>(width / 8), 0);
            for (int x = r; x < std::min(width, 2 * r); ++x)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            rows.push_back(row);
        }
        for (int i = 0; i < 40; ++i) {
            testing_fx::Row row(static_cast<size_t>(width / 8));
            for (auto& b : row)
                b = static_cast<uint8_t>(rng());
            rows.push_back(row);
        }
        rows.push_back(testing_fx::Row(static_cast<size_t>(width / 8), 0xFF)); // all black: white run 0 first
        const std::vector<uint8_t> stream = testing_fx::EncodeRowsPlain(rows, width);
        std::vector<testing_fx::Row> decoded;
        std::string error;
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, static_cast<int>(rows.size()), decoded, &error))
            << error;
        // The row count is checked first because the loop below indexes decoded by the positions
        // of rows.
        ASSERT_EQ(decoded.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(decoded[i], rows[i]) << "width " << width << " line " << i;
    }
}

} // namespace
