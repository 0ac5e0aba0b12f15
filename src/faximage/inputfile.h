#pragma once

// The file underneath every picture and text reader of the converter: opened
// for reading only (others may still read and write it), read in blocks, with
// every failure as an error code: the negated I/O result of the errno, and
// -100 ("read past end") for a read that the file cannot satisfy in full.

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { Close(); }

    int Open(const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The file's size in bytes.
    int Size(uint64_t& size) const;
    int Seek(uint64_t position);
    uint64_t Position() const { return pos_; }
    // Up to len bytes from the current position; got = 0 at the end of the file.
    int ReadSome(void* buffer, std::size_t len, std::size_t& got);
    // Exactly len bytes, or -100 when the file ends first.
    int ReadExact(void* buffer, std::size_t len);

private:
    int fd_ = -1;
    uint64_t pos_ = 0;
};
