#pragma once

// Small text helpers on single-byte text: trims, ASCII letter case and
// cutting, one of each for the whole program.
//
// Case folding touches only 'A'..'Z' and 'a'..'z': the text is Windows-1252,
// where a locale's toupper would change accented letters (or not) depending
// on the environment.  Names of files are never upper-cased with these.

#include <cstddef>
#include <string>
#include <string_view>

// The characters a trim removes when the caller names none.
inline constexpr std::string_view kBlanks = " ";

std::string_view TrimLeft(std::string_view text, std::string_view chars = kBlanks);
std::string_view TrimRight(std::string_view text, std::string_view chars = kBlanks);
std::string_view Trim(std::string_view text, std::string_view chars = kBlanks);

char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// At most maxLength bytes of text (the fixed-width fields and texts of the
// engines and tables cut longer values).
std::string CutTo(std::string_view text, size_t maxLength);
