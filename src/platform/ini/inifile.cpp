/*
 * Loads an INI file into a list of classified lines, answers reads by scanning that list, and
 * saves it by replacing the file on disk. Reads and writes share the same section and key
 * searches, so both act on the first match when names repeat. A change edits the list first and
 * then goes through Changed, which marks it dirty and, with auto-flush on, saves at once.
 * UpdateFile builds the complete text in a temporary file and renames it over the old one,
 * clearing the dirty flag only when that worked.
 */
#include "platform/ini/inifile.h"

#include "platform/files/paths.h"
#include "platform/text/asciitext.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Blanks around names and values in the file: spaces and tabs.
constexpr std::string_view kIniBlanks = " \t";

std::string TrimBlanks(std::string_view s)
{
    return std::string(Trim(s, kIniBlanks));
}

bool SameName(std::string_view a, std::string_view b)
{
    return EqualsIgnoreCase(a, b);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A line break inside a value would start a line of its own on the next read
// (a key of another section, say), so it is written as a blank.
std::string OneLine(std::string_view value)
{
    std::string s(value);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

} // namespace

// Sets value only on success, so callers can keep a default in it. For "0x10" the base becomes 16
// and n goes 1, then 16.
bool ParseIniInteger(std::string_view text, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // Needs a character after the 0, so a plain "0" stays decimal; "0x" alone passes here and is
    // refused below for having no digits.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
        const int d = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            return false;
        n = n * base + d;
        // One more than INT_MAX is let through because the sign is applied later: "-2147483648"
        // needs it, while "2147483648" fails the range check after the loop. Stopping here also
        // keeps n far from overflowing on long digit strings.
        if (n > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX || n < INT_MIN)
        return false;
    value = static_cast<int>(n);
    return true;
}

// A file that cannot be opened counts as empty and raises nothing; the first write may then create
// it.
TIniFile::TIniFile(std::string fileName, mode_t fileMode) : fileName_(std::move(fileName)), fileMode_(fileMode)
{
    std::ifstream in(fileName_, std::ios::binary);
    if (!in)
        return;
    std::string text;
    while (std::getline(in, text)) {
        // Without this a CRLF file would keep "\r" at the end of its values, since trimming
        // removes only spaces and tabs. Text ends lines with "\n", so such a file has plain line
        // feeds after a save.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        lines_.push_back(ParseLine(std::move(text)));
    }
}

// Whatever is not a usable header or key stays Other, for example "[Modem" without its bracket or
// "=5" without a name. Searches skip those lines, but their untrimmed text is still written back.
TIniFile::Line TIniFile::ParseLine(std::string text)
{
    Line line;
    line.text = std::move(text);
    const std::string t = TrimBlanks(line.text);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return line;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close != std::string::npos) {
            line.kind = Line::Section;
            // For "[ Modem ] x" close is 8, so the seven characters " Modem " are taken and
            // trimmed to "Modem"; what follows the bracket is ignored.
            line.name = TrimBlanks(std::string_view(t).substr(1, close - 1));
        }
        return line;
    }
    // Splitting at the first "=" lets a value contain more of them: "InitString=AT&F=1" gives
    // "AT&F=1".
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return line;
    line.name = TrimBlanks(std::string_view(t).substr(0, eq));
    if (line.name.empty())
        return line;
    line.kind = Line::Key;
    line.value = TrimBlanks(std::string_view(t).substr(eq + 1));
    return line;
}

long TIniFile::FindSection(std::string_view section) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && SameName(lines_[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// s must be a valid header index. The last section ends at lines_.size().
size_t TIniFile::SectionEnd(long s) const
{
    size_t i = static_cast<size_t>(s) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return i;
}

long TIniFile::FindKey(long s, std::string_view key) const
{
    const size_t end = SectionEnd(s);
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && SameName(lines_[i].name, key))
            return static_cast<long>(i);
    return -1;
}

// The pointer refers into lines_, so it must not be kept across a write or an erase.
const TIniFile::Line* TIniFile::FindValue(std::string_view section, std::string_view key) const
{
    const long s = FindSection(section);
    if (s < 0)
        return nullptr;
    const long k = FindKey(s, key);
    return k < 0 ? nullptr : &lines_[static_cast<size_t>(k)];
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const Line* line = FindValue(section, key);
    return line ? line->value : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const Line* line = FindValue(section, key);
    int value = 0;
    if (line && ParseIniInteger(line->value, value))
        return value;
    return defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string text = std::string(key) + "=" + OneLine(value);
    // Running the new line through the parser makes a read from memory match a later read from
    // disk: a value written as " x " reads back as "x" in both cases.
    Line line = ParseLine(text);
    line.text = std::move(text);

    const long s = FindSection(section);
    if (s < 0) {
        // One blank line sets a new section apart, unless the file is empty or already ends with a
        // blank line.
        if (!lines_.empty() && !TrimBlanks(lines_.back().text).empty())
            lines_.push_back(ParseLine(""));
        lines_.push_back(ParseLine("[" + std::string(section) + "]"));
        lines_.push_back(std::move(line));
    } else if (const long k = FindKey(s, key); k >= 0) {
        lines_[static_cast<size_t>(k)] = std::move(line);
    } else {
        // After the section's last key (or its header), so that blank lines and
        // comments in front of the next section stay where they are.
        size_t at = static_cast<size_t>(s) + 1;
        const size_t end = SectionEnd(s);
        // With the header at 4, keys at 5 and 6, a blank at 7, a comment at 8 and the next header
        // at 9, at ends up as 7.
        for (size_t i = at; i < end; ++i)
            if (lines_[i].kind == Line::Key)
                at = i + 1;
        lines_.insert(lines_.begin() + static_cast<long>(at), std::move(line));
    }
    Changed();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindValue(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section)
            names.push_back(line.name);
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    const long s = FindSection(section);
    if (s < 0)
        return keys;
    const size_t end = SectionEnd(s);
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key)
            keys.push_back(lines_[i].name);
    return keys;
}

void TIniFile::EraseSection(std::string_view section)
{
    const long s = FindSection(section);
    if (s < 0)
        return;
    // The range runs up to the next header, so comments and blank lines standing before that
    // header go too.
    lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<long>(SectionEnd(s)));
    Changed();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    const long s = FindSection(section);
    if (s < 0)
        return;
    const long k = FindKey(s, key);
    if (k < 0)
        return;
    lines_.erase(lines_.begin() + k);
    Changed();
}

std::string TIniFile::Text() const
{
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += '\n';
    }
    return text;
}

// If the save throws, the change stays in memory and dirty_ stays set, so a later UpdateFile tries
// again.
void TIniFile::Changed()
{
    dirty_ = true;
    if (autoFlush_)
        UpdateFile();
}

void TIniFile::UpdateFile()
{
    if (!dirty_)
        return;
    const EIniFileException failure("Unable to write to " + fileName_);

    // A file the user made read-only stays unwritten, as it would if it were
    // written in place; the mode bits count even for a user whom the system
    // would let write anyway.
    struct stat st {};
    // A failing stat, as for a file that does not exist yet, is no error here and leads on to
    // creating it.
    if (::stat(fileName_.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(fileName_.c_str(), W_OK) != 0))
        throw failure;

    // The temporary file sits in the same folder because rename cannot cross file systems.
    std::string temp = fileName_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw failure;
    const std::string text = Text();
    // Set explicitly, and before any text is written, so the result does not depend on the umask
    // or on the mode mkstemp chose.
    bool ok = ::fchmod(fd, fileMode_) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just advances done; a result of 0 counts as failure, as the loop could
        // otherwise spin forever.
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), fileName_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw failure;
    }
    dirty_ = false;
}
