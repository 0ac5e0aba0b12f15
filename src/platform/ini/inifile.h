#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A classic INI file ("[Section]" lines, "Key=Value" lines), kept as its lines
// so that a write changes only the line it concerns.
//
// What the program relies on:
// - section and key names match without regard to ASCII letter case;
// - a write replaces the key's value in place, or adds the key at the end of
//   its section, or adds a new section at the end of the file;
// - every other line (unknown sections and keys, comments, blank lines) is
//   written back as it was read;
// - values are stored raw: no quotes, no escaping (a read trims the blanks and
//   tabs around a value, as a hand-edited "Key = Value" expects);
// - Booleans are "0" and "1"; integers are written in decimal and read in
//   decimal or in hexadecimal with a "0x" prefix.
//
// The file is read once, when the object is made, and written whole after every
// write (or once, at UpdateFile, while auto-flush is off). A write goes to a new
// file beside the old one that then replaces it, so a failed write leaves the old
// file as it was. The file is written with the mode given at construction
// (0600 by default: the settings may hold a calling-card number).

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName, mode_t fileMode = 0600);

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // A missing value, or one that is not a whole number that fits an int, gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Read as an integer; any non-zero number is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Each write raises EIniFileException("Unable to write to <file name>") when
    // the file cannot be written (only at UpdateFile while auto-flush is off).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;                        // as spelled in the file
    std::vector<std::string> ReadSection(std::string_view section) const; // its key names
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // With auto-flush off, writes collect in memory until UpdateFile.
    void SetAutoFlush(bool on) { autoFlush_ = on; }
    void UpdateFile();

    // The file's text as it would be written now.
    std::string Text() const;

private:
    struct Line {
        std::string text; // the line as read, without its line ending
        enum Kind { Other, Section, Key } kind = Other;
        std::string name;  // section or key name, trimmed
        std::string value; // key value, trimmed
    };

    static Line ParseLine(std::string text);
    // Index of the section's header line, or -1.
    long FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting at header index s, or -1.
    long FindKey(long s, std::string_view key) const;
    // One past the last line that belongs to the section at header index s.
    size_t SectionEnd(long s) const;
    const Line* FindValue(std::string_view section, std::string_view key) const;
    void Changed();

    std::string fileName_;
    mode_t fileMode_;
    bool autoFlush_ = true;
    bool dirty_ = false;
    std::vector<Line> lines_;
};

// Parses a whole number as the INI reader does: optional sign, then decimal
// digits or "0x"/"0X" and hexadecimal digits, nothing else (no blanks). False
// when the text is not such a number or does not fit an int.
bool ParseIniInteger(std::string_view text, int& value);
