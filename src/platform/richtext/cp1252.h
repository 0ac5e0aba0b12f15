// Windows-1252, the code page of the documents' RTF text.
#pragma once

#include <cstdint>

namespace richtext {

// The character that byte b stands for (undefined bytes map to themselves, as Windows does).
char16_t Cp1252ToUnicode(uint8_t b);

// The byte for character c, or -1 when the code page has none.
int UnicodeToCp1252(char16_t c);

} // namespace richtext
