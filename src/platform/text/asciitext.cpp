/*
 * Trims narrow a view and cost no copy, so their result is good only while the caller's text
 * lives; folding and cutting return strings of their own. The string versions of the folds go
 * through the single-character ones, so there is one rule for what counts as a letter.
 */
#include "platform/text/asciitext.h"

std::string_view TrimLeft(std::string_view text, std::string_view chars)
{
    const size_t first = text.find_first_not_of(chars);
    // A text made up wholly of trimmed characters gives npos, and substr would throw for that
    // start.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimRight(std::string_view text, std::string_view chars)
{
    const size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view chars)
{
    return TrimLeft(TrimRight(text, chars), chars);
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

std::string CutTo(std::string_view text, size_t maxLength)
{
    // substr stops at the end of the text, so a maxLength beyond it gives the whole text.
    return std::string(text.substr(0, maxLength));
}
