/*
 * Checks the trims against a table of texts, then case folding and cutting on short literals. The
 * bytes above 127 are written as escapes, so the result does not depend on the encoding of the
 * source.
 */
#include "platform/text/asciitext.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    const char* text;
    const char* chars;
    const char* left;
    const char* right;
    const char* both;
};

TEST(AsciiText, TrimsTakeOnlyTheNamedCharactersFromTheirEnds)
{
    const TrimCase cases[] = {
        {"  a b  ", " ", "a b  ", "  a b", "a b"},
        {"", " ", "", "", ""},
        {"   ", " ", "", "", ""},
        {"\t x\r\n", " \t\r\n", "x\r\n", "\t x", "x"},
        {"\t x ", " ", "\t x ", "\t x", "\t x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TrimLeft(c.text, c.chars), c.left);
        EXPECT_EQ(TrimRight(c.text, c.chars), c.right);
        EXPECT_EQ(Trim(c.text, c.chars), c.both);
    }
    // Table fields are padded with blanks or NULs.
    using namespace std::string_view_literals;
    // The sv literals carry their length; as plain C strings, both the text and the set of
    // characters would end at the first NUL.
    EXPECT_EQ(TrimRight("ab \0\0"sv, " \0"sv), "ab");
}

TEST(AsciiText, CaseFoldingLeavesBytesAbove127Alone)
{
    // "é" and "É" in Windows-1252: a locale-dependent toupper would fold them.
    const std::string text = "Fax \xE9\xC9 z9";
    EXPECT_EQ(AsciiUpper(text), "FAX \xE9\xC9 Z9");
    EXPECT_EQ(AsciiLower(text), "fax \xE9\xC9 z9");
    EXPECT_TRUE(EqualsIgnoreCase(".FXI", ".fxi"));
    // These two differ by 0x20, just as 'a' and 'A' do, so folding by that bit alone would wrongly
    // make them equal.
    EXPECT_FALSE(EqualsIgnoreCase("\xE9", "\xC9"));
    EXPECT_FALSE(EqualsIgnoreCase(".fx", ".fxi"));
}

TEST(AsciiText, CutToKeepsAtMostTheLength)
{
    EXPECT_EQ(CutTo("station", 3), "sta");
    EXPECT_EQ(CutTo("ab", 20), "ab");
    EXPECT_EQ(CutTo("", 0), "");
}

} // namespace
