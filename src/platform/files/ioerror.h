#pragma once

// errno -> the I/O result numbers that the fax engines report (negated) as
// error codes.  One mapping for every file routine of the program.

enum class IoOp { Open, Read, Write, Other };

enum IoResult : int {
    ioFileNotFound = 2,
    ioPathNotFound = 3,
    ioTooManyOpenFiles = 4,
    ioAccessDenied = 5,
    ioInvalidHandle = 6,
    ioReadPastEnd = 100,
    ioDiskFull = 101,
    ioWriteProtected = 150,
    ioDeviceWriteError = 160,
    ioDeviceReadError = 161,
    ioGeneralFailure = 162,
};

// The positive I/O result for an errno value; op chooses between the read and
// write error for a plain EIO and friends.
int IoResultFromErrno(int err, IoOp op = IoOp::Other);

// The negated I/O result: the error code an engine returns.
int IoErrorCode(int err, IoOp op = IoOp::Other);
