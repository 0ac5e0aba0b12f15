#pragma once

// A small file over POSIX descriptors, with one seam through which tests
// inject failures (a disk that fills up, a failing close) into any file
// routine that uses it.  Failures come back as engine error codes: the
// negated I/O result of ioerror.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class FileOpKind { Create, OpenRead, Read, Write, Seek, Close, Erase };

// Asked before every operation: answering an errno value makes the operation
// fail with it (nothing is done), 0 lets it run.  Len is the byte count of a
// read or write, the target position of a seek, 0 otherwise.
using FileFaultHook = std::function<int(FileOpKind Op, const std::string& Path, uint64_t Len)>;

// Installs the hook for every PosixFile of the process (tests only); an empty
// hook removes it.
void SetFileFaultHook(FileFaultHook Hook);

class PosixFile {
public:
    PosixFile() = default;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile(); // closes, ignoring failures

    // Creates Path for writing, replacing any file of that name.
    int Create(const std::string& Path);
    // Opens Path for reading.
    int OpenRead(const std::string& Path);
    // Writes all Len bytes (retrying short writes).
    int Write(const void* Data, size_t Len);
    // Reads up to Len bytes; Got is the count read (0 at the end of the file).
    int Read(void* Data, size_t Len, size_t& Got);
    int Seek(uint64_t Position);
    uint64_t Position() const { return pos_; }
    // Closes the descriptor; a failing close is reported once, the descriptor is gone either way.
    int Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    uint64_t pos_ = 0;
    std::string path_;
};

// Removes a file: 0 or the negated I/O result.
int EraseFile(const std::string& Path);
// True when both names lead to the same existing file (links included).
bool SameExistingFile(const std::string& A, const std::string& B);
