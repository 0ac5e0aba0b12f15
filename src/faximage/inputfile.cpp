/*
 * Reads a file through a descriptor and a position kept in the object: Seek only stores the
 * position, and ReadSome passes it to pread, so the kernel's own file offset plays no part. Open
 * must succeed before a seek or read, and ReadExact adds a length check to ReadSome.
 */
#include "faximage/inputfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/fxerrors.h"
#include "platform/files/ioerror.h"

int InputFile::Open(const std::string& name)
{
    // The old file goes first, so a failed Open leaves the object closed, not on the previous
    // file.
    Close();
    if (name.empty())
        return ecFileNotFound;
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    // A folder opens fine on Linux but is no input file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return IoErrorCode(EISDIR, IoOp::Open);
    }
    fd_ = fd;
    pos_ = 0;
    return 0;
}

void InputFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pos_ = 0;
}

int InputFile::Size(uint64_t& size) const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return IoErrorCode(errno, IoOp::Other);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int InputFile::Seek(uint64_t position)
{
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Other);
    pos_ = position;
    return 0;
}

int InputFile::ReadSome(void* buffer, std::size_t len, std::size_t& got)
{
    got = 0;
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Read);
    while (got < len) {
        ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + got, len - got, static_cast<off_t>(pos_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IoErrorCode(errno, IoOp::Read);
        }
        // The end of the file is no error here: the caller sees it as got below len.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        pos_ += static_cast<uint64_t>(n);
    }
    return 0;
}

int InputFile::ReadExact(void* buffer, std::size_t len)
{
    std::size_t got = 0;
    int rc = ReadSome(buffer, len, got);
    if (rc < 0)
        return rc;
    // A short read has still moved the position, so a caller that retries must seek back first.
    return got == len ? 0 : ecReadPastEnd;
}
