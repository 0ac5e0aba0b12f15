#pragma once
// Windows-1252, the tables' text encoding, to and from UTF-8 (for the
// windows, which hold Unicode text).

#include <string>
#include <string_view>

std::string Cp1252ToUtf8(std::string_view text);
// Characters Windows-1252 cannot hold become '?'.
std::string Utf8ToCp1252(std::string_view text);
