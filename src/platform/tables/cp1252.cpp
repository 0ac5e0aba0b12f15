/*
 * Converts text between single-byte Windows-1252 and UTF-8, using one table for both directions.
 * Any byte string turned into UTF-8 and back comes out unchanged, undefined bytes included.
 */
#include "platform/tables/cp1252.h"

#include <cstdint>

namespace {

// 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined, which
// are kept as the C1 controls of the same number.
const uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Handles code points up to 0xFFFF, which covers every value the caller passes. For example,
// 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, uint32_t cp) {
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

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80]) cp = kHigh[c - 0x80];
    PutUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back('?'); ++i; continue; }
    // Checked first so that the loop cannot read past the end of a cut-off sequence.
    bool ok = i + size_t(len) <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    // Skips only the lead byte, so the bytes after it are examined afresh: E2 41 gives "?A".
    if (!ok) { out.push_back('?'); ++i; continue; }
    i += size_t(len);
    char b = '?';
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      b = char(cp);
    } else {
      // A zero entry matches its own control code, so U+0081 returns to byte 0x81, while U+0085
      // stays '?' because byte 0x85 has another meaning.
      for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp || (kHigh[k] == 0 && cp == uint32_t(0x80 + k))) b = char(0x80 + k);
    }
    out.push_back(b);
  }
  return out;
}
