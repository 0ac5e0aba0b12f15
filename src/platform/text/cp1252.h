#pragma once

// Windows-1252, the code page of the tables' text, of the documents' RTF and
// of the printed headers, to and from Unicode.  The five bytes the code page
// leaves undefined stand for the C1 controls of the same number, as Windows
// has them.

#include <cstdint>
#include <string>
#include <string_view>

// The character that byte b stands for.
char16_t Cp1252ToUnicode(uint8_t b);
// The byte for character c, or -1 when the code page has none (the C1
// controls included).
int UnicodeToCp1252(char16_t c);

std::string Cp1252ToUtf8(std::string_view text);
// Characters Windows-1252 cannot hold become '?'; the C1 controls of the
// undefined bytes go back to their bytes.
std::string Utf8ToCp1252(std::string_view text);
