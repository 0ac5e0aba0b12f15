/*
 * Supplies the engine's error codes, taken from faximage/fxerrors.h when that header is found and
 * defined here otherwise.
 */
#pragma once

// Error codes the fax engine returns and reports.
#if __has_include("faximage/fxerrors.h")
#include "faximage/fxerrors.h"
#else
// Values must fit a signed 16-bit number, because NoticeErrorCode rebuilds a code from 16 bits.
constexpr int ecOutOfMemory = -8;
constexpr int ecReadPastEnd = -100;
constexpr int ecBadArgument = -1002;
constexpr int ecGotQuitMsg = -1003;
constexpr int ecOutputBufferTooSmall = -3006;
constexpr int ecNoMoreTriggers = -5001;
constexpr int ecCancelRequested = -6005;
constexpr int ecFatalTimeout = -6006;
constexpr int ecNoFilename = -6010;
constexpr int ecFileRejected = -6011;
constexpr int ecFaxBadFormat = -8001;
constexpr int ecFaxBadMachine = -8070;
constexpr int ecFaxBadModemResult = -8071;
constexpr int ecFaxTrainError = -8072;
constexpr int ecFaxInitError = -8073;
#endif
