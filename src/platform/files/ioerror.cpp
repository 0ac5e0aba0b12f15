/*
 * Translates errno values in two steps, first by the value itself and then, for those not listed,
 * by the kind of operation.
 */
#include "platform/files/ioerror.h"

#include <cerrno>

int IoResultFromErrno(int err, IoOp op)
{
    switch (err) {
    case ENOENT: return ioFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ioPathNotFound;
    case EMFILE:
    case ENFILE: return ioTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    // EAGAIN has the same value on Linux, so adding a case for it would not compile.
    case EWOULDBLOCK: return ioAccessDenied;
    case EBADF: return ioInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ioDiskFull;
    case EROFS: return ioWriteProtected;
    default: break;
    }
    switch (op) {
    case IoOp::Read: return ioDeviceReadError;
    case IoOp::Write: return ioDeviceWriteError;
    default: return ioGeneralFailure;
    }
}

int IoErrorCode(int err, IoOp op)
{
    return -IoResultFromErrno(err, op);
}
