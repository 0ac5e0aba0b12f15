#include "platform/text/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp1252Test, RoundTripsThroughUtf8)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(char(c));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("\x80\xe9"), "\xe2\x82\xac\xc3\xa9");
    EXPECT_EQ(Utf8ToCp1252("\xe6\x97\xa5 \xc3"), "? ?"); // not in the code page; cut short
}

TEST(Cp1252Test, CharactersBothWays)
{
    struct Case {
        uint8_t Byte;
        char16_t Char;
        bool Back; // UnicodeToCp1252 gives the byte again
    };
    const Case cases[] = {
        {0x41, u'A', true},    {0x80, 0x20AC, true},  {0x9F, 0x0178, true},  {0xE9, 0x00E9, true}, {0xA0, 0x00A0, true},
        {0x81, 0x0081, false}, {0x8D, 0x008D, false}, {0x9D, 0x009D, false}, {0x85, 0x2026, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUnicode(c.Byte), c.Char) << int(c.Byte);
        EXPECT_EQ(UnicodeToCp1252(c.Char), c.Back ? int(c.Byte) : -1) << int(c.Byte);
    }
    // Characters the code page has no byte for, the C1 controls included.
    for (char16_t c : {char16_t(0x0080), char16_t(0x0100), char16_t(0x65E5), char16_t(0x2028)})
        EXPECT_EQ(UnicodeToCp1252(c), -1) << int(c);
}

} // namespace
