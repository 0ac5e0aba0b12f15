#pragma once
// The one exception of the table layer. Callers that only need "did it work"
// catch it; the message names the file and what went wrong.

#include <stdexcept>
#include <string>

#include "platform/files/ioerror.h"

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& message, int err = 0, int code = 0)
        : std::runtime_error(message), Errno(err), ErrorCode(code)
    {
    }
    // errno of the failed system call, 0 when the failure is the layer's own.
    int Errno;
    // The negated I/O result of that errno (ioerror.h), 0 when there is none.
    int ErrorCode;
};

// Raises EDatabaseError for a failed system call on `path`, with errno's text.
[[noreturn]] void RaiseIoError(const std::string& what, const std::string& path, int err, IoOp op);
