/*
 * Converts text between single bytes and UTF-8 by way of Unicode code points, with one table for
 * the range where the code page departs from Latin-1. Encoding never fails, while decoding puts
 * '?' for malformed input and for characters without a byte.
 */
#include "platform/text/cp1252.h"

namespace {

// 0x80..0x9F; the rest of the code page equals Latin-1.  Zero marks the five
// undefined bytes.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are enough because the code points come from a char16_t: 0x20AC gives E2 82 AC.
void PutUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The byte of code point cp for text that went out through Cp1252ToUtf8: as
// UnicodeToCp1252, and an undefined byte's C1 control back to that byte.
int ByteOf(uint32_t cp)
{
    // The cast below would drop the high bits and turn 0x10041 into 'A'.
    if (cp > 0xFFFF)
        return -1;
    const int b = UnicodeToCp1252(char16_t(cp));
    // Byte 0x81 went out as code point 0x81, for which UnicodeToCp1252 gives -1; here it becomes
    // 0x81 again, so that a round trip loses nothing.
    if (b < 0 && cp >= 0x80 && cp <= 0x9F && kHigh[cp - 0x80] == 0)
        return int(cp);
    return b;
}

} // namespace

char16_t Cp1252ToUnicode(uint8_t b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    return b;
}

int UnicodeToCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // c is at least 0x80 here, so the zeros of the undefined bytes cannot match.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        PutUtf8(out, Cp1252ToUnicode(c));
    return out;
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        int len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        // The length is checked first, so the loop never reads past the end.
        bool ok = i + size_t(len) <= text.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Only the lead byte is given up, and decoding resumes at the next one: C3 41 gives "?A".
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        i += size_t(len);
        const int b = ByteOf(cp);
        out.push_back(b < 0 ? '?' : char(b));
    }
    return out;
}
