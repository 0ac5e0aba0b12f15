/*
 * Maps Windows-1252 characters to 6-bit letter codes and back, and changes their case. Both tables
 * are built at compile time, the second starting from the first, so that a letter and its other
 * case share one code. Decoding a code gives the upper-case form where the alphabet has one.
 */
#include "spell/spellchars.h"

#include <array>

namespace {

constexpr std::array<uint8_t, kSpellLetterCount> kAlphabet = [] {
    std::array<uint8_t, kSpellLetterCount> a{};
    int k = 0;
    for (int c = 'A'; c <= 'Z'; ++c)
        a[k++] = static_cast<uint8_t>(c);
    a[k++] = 0x27;
    a[k++] = 0x2D;
    a[k++] = 0x8A;
    a[k++] = 0x8C;
    a[k++] = 0x9F;
    for (int c = 0xC0; c <= 0xCF; ++c)
        a[k++] = static_cast<uint8_t>(c);
    a[k++] = 0xD0;
    a[k++] = 0xD1;
    for (int c = 0xD2; c <= 0xD6; ++c)
        a[k++] = static_cast<uint8_t>(c);
    a[k++] = 0xD8;
    for (int c = 0xD9; c <= 0xDC; ++c)
        a[k++] = static_cast<uint8_t>(c);
    a[k++] = 0xDD;
    a[k++] = 0xDE;
    a[k++] = 0xDF;
    // FoldCase leaves 0xF0 alone, so it needs an entry apart from 0xD0: code 62 against 47.
    a[k++] = 0xF0;
    a[k++] = 0x60;
    return a;
}();

// -1: no code of its own.
constexpr std::array<int8_t, 256> kCodes = [] {
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int k = 0; k < kSpellLetterCount; ++k)
        t[kAlphabet[k]] = static_cast<int8_t>(k);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<int8_t>(c - 'a');
    // The offsets follow the positions in kAlphabet: 26 letters and five single characters fill 0
    // to 30, so 0xC0 and 0xE0 both get 31. Reordering the alphabet means changing these numbers
    // too.
    for (int c = 0xE0; c <= 0xEF; ++c)
        t[c] = static_cast<int8_t>(31 + c - 0xE0);
    for (int c = 0xF1; c <= 0xF6; ++c)
        t[c] = static_cast<int8_t>(48 + c - 0xF1);
    t[0xF8] = 54;
    for (int c = 0xF9; c <= 0xFC; ++c)
        t[c] = static_cast<int8_t>(55 + c - 0xF9);
    t[0xFD] = 59;
    t[0xFE] = 60;
    t[0xFF] = 30;
    t[0x9A] = 28;
    t[0x9C] = 29;
    return t;
}();

} // namespace

uint8_t FoldCase(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF0 && c != 0xF7)
        return static_cast<uint8_t>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

std::string FoldWord(const std::string& w)
{
    std::string out(w);
    for (char& ch : out)
        ch = static_cast<char>(FoldCase(static_cast<uint8_t>(ch)));
    return out;
}

uint8_t LowerLetter(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD0 && c != 0xD7)
        return static_cast<uint8_t>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

uint8_t SpellAlphabet(int code)
{
    // The mask drops flag bits above the letter and keeps the index within the 64 entries.
    return kAlphabet[static_cast<size_t>(code & 63)];
}

int LetterCode(uint8_t c)
{
    const int k = kCodes[c];
    return k < 0 ? 0 : k;
}

bool InSpellAlphabet(uint8_t c)
{
    return kCodes[c] >= 0;
}
