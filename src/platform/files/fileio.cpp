/*
 * Wraps a POSIX descriptor and reports failures as negated I/O results. Each operation first
 * checks the descriptor's state, then asks the process-wide fault hook, and only then makes the
 * system call, so an injected fault takes the same return path as a real one. A PosixFile holds
 * one descriptor at a time and has to be closed before it can be opened again.
 */
#include "platform/files/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/files/ioerror.h"

namespace {

FileFaultHook& FaultHook()
{
    static FileFaultHook hook;
    return hook;
}

int InjectedFault(FileOpKind op, const std::string& path, uint64_t len)
{
    const FileFaultHook& hook = FaultHook();
    return hook ? hook(op, path, len) : 0;
}

} // namespace

void SetFileFaultHook(FileFaultHook Hook)
{
    FaultHook() = std::move(Hook);
}

PosixFile::~PosixFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int PosixFile::Create(const std::string& Path)
{
    if (fd_ >= 0)
        return IoErrorCode(EBUSY, IoOp::Open);
    // Asked before open, because O_TRUNC would already have emptied an existing file.
    if (int err = InjectedFault(FileOpKind::Create, Path, 0))
        return IoErrorCode(err, IoOp::Open);
    int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    // The members change only after a successful open, so a failed one leaves the object closed
    // and reusable.
    fd_ = fd;
    pos_ = 0;
    path_ = Path;
    return 0;
}

int PosixFile::OpenRead(const std::string& Path)
{
    if (fd_ >= 0)
        return IoErrorCode(EBUSY, IoOp::Open);
    if (int err = InjectedFault(FileOpKind::OpenRead, Path, 0))
        return IoErrorCode(err, IoOp::Open);
    int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    fd_ = fd;
    pos_ = 0;
    path_ = Path;
    return 0;
}

int PosixFile::Write(const void* Data, size_t Len)
{
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Write);
    // The hook sees the whole request once, not each partial write of the loop below.
    if (int err = InjectedFault(FileOpKind::Write, path_, Len))
        return IoErrorCode(err, IoOp::Write);
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Len > 0) {
        ssize_t n = ::write(fd_, p, Len);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return IoErrorCode(errno, IoOp::Write);
        }
        if (n == 0) // no progress: the device has no room left
            return IoErrorCode(ENOSPC, IoOp::Write);
        p += n;
        Len -= static_cast<size_t>(n);
        // Advances with each partial write, so after a failure Position still counts the bytes
        // that went out.
        pos_ += static_cast<uint64_t>(n);
    }
    return 0;
}

int PosixFile::Read(void* Data, size_t Len, size_t& Got)
{
    Got = 0;
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Read);
    if (int err = InjectedFault(FileOpKind::Read, path_, Len))
        return IoErrorCode(err, IoOp::Read);
    auto* p = static_cast<uint8_t*>(Data);
    // A single read may return less than asked before the end of the file. Looping means that
    // success with Got below Len tells the caller the end was reached; after an error Got keeps
    // the bytes already read.
    while (Got < Len) {
        ssize_t n = ::read(fd_, p + Got, Len - Got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IoErrorCode(errno, IoOp::Read);
        }
        if (n == 0)
            break;
        Got += static_cast<size_t>(n);
        pos_ += static_cast<uint64_t>(n);
    }
    return 0;
}

int PosixFile::Seek(uint64_t Position)
{
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Other);
    if (int err = InjectedFault(FileOpKind::Seek, path_, Position))
        return IoErrorCode(err, IoOp::Other);
    if (::lseek(fd_, static_cast<off_t>(Position), SEEK_SET) < 0)
        return IoErrorCode(errno, IoOp::Other);
    pos_ = Position;
    return 0;
}

int PosixFile::Close()
{
    if (fd_ < 0)
        return IoErrorCode(EBADF, IoOp::Other);
    // Cleared before anything can fail, so the destructor can't close the same number again after
    // another open has been given it.
    int fd = std::exchange(fd_, -1);
    int injected = InjectedFault(FileOpKind::Close, path_, 0);
    // A close that fails has still released the descriptor; it is never retried.
    int rc = ::close(fd);
    // Reported after the real close, so an injected fault doesn't leak the descriptor. Close
    // failures count as write errors because delayed writes can surface here: EIO becomes -160.
    if (injected)
        return IoErrorCode(injected, IoOp::Write);
    if (rc < 0 && errno != EINTR)
        return IoErrorCode(errno, IoOp::Write);
    return 0;
}

int EraseFile(const std::string& Path)
{
    if (int err = InjectedFault(FileOpKind::Erase, Path, 0))
        return IoErrorCode(err, IoOp::Other);
    if (::unlink(Path.c_str()) < 0)
        return IoErrorCode(errno, IoOp::Other);
    return 0;
}

bool SameExistingFile(const std::string& A, const std::string& B)
{
    struct stat sa {
    }, sb{};
    if (::stat(A.c_str(), &sa) != 0 || ::stat(B.c_str(), &sb) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
