#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// Error codes of the fax machinery, the exceptions that belong to them and
// their message texts.  0 is success; a negative value is a failure.

enum FxErrorCode : int {
    ecOK = 0,
    ecFileNotFound = -2,
    ecOutOfMemory = -8,
    ecReadPastEnd = -100,
    ecDeviceWrite = -160,
    ecDeviceRead = -161,
    ecBadArgument = -1002,
    ecGotQuitMsg = -1003,
    ecPortNotAssigned = -1005,
    ecInternal = -1006,
    ecCannotUseWithWinSock = -1009,
    ecBadId = -2001,
    ecHardware = -2005,
    ecAlreadyOpen = -2008,
    ecNoHandles = -2009,
    ecNoPortSelected = -2011,
    ecOutputBufferTooSmall = -3006,
    ecNoMoreTriggers = -5001,
    ecCancelRequested = -6005,
    ecFatalTimeout = -6006,
    ecNoFilename = -6010,
    ecFileRejected = -6011,
    ecFaxBadFormat = -8001,
    ecBadGraphicsFormat = -8002,
    ecConvertAbort = -8003,
    ecUnpackAbort = -8004,
    ecCantMakeBitmap = -8005,
    ecNoImageLoaded = -8050,
    ecNoImageBlockMarked = -8051,
    ecFontNotFound = -8052,
    ecFaxBadMachine = -8070,
    ecFaxBadModemResult = -8071,
    ecFaxTrainError = -8072,
    ecFaxInitError = -8073,
    ecFaxBusy = -8074,
    ecFaxVoiceCall = -8075,
    ecFaxDataCall = -8076,
    ecFaxNoDialTone = -8077,
    ecFaxNoCarrier = -8078,
    ecFaxSessionError = -8079,
    ecFaxPageError = -8080,
    ecFaxMixedResolution = -8082,
    ecUnknownException = -9999,
};

// ---- exceptions -----------------------------------------------------------

// The family of the fax machinery; ErrorCode is the code that raised it.
class EFxException : public std::runtime_error {
public:
    EFxException(const std::string& message, int code) : std::runtime_error(message), ErrorCode(code) {}
    int ErrorCode;
};

// File input and output: IoResult is the positive I/O result (2 = file not found).
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string& message, int ioResult) : std::runtime_error(message), ErrorCode(ioResult) {}
    int ErrorCode;
};

class EOutOfMemory : public std::runtime_error {
public:
    explicit EOutOfMemory(const std::string& message) : std::runtime_error(message) {}
};

#define MRV_FX_CLASS(Name, Base)                                                                                       \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        Name(const std::string& message, int code) : Base(message, code) {}                                            \
    };

MRV_FX_CLASS(EGeneral, EFxException)
MRV_FX_CLASS(EOpenComm, EFxException)
MRV_FX_CLASS(ESerialIO, EFxException)
MRV_FX_CLASS(EModem, EFxException)
MRV_FX_CLASS(ETrigger, EFxException)
MRV_FX_CLASS(EProtocol, EFxException)
MRV_FX_CLASS(EINI, EFxException)
MRV_FX_CLASS(EFax, EFxException)
MRV_FX_CLASS(ETapi, EFxException)

MRV_FX_CLASS(EBadArgument, EGeneral)
MRV_FX_CLASS(EGotQuitMsg, EGeneral)
MRV_FX_CLASS(EPortNotAssigned, EGeneral)
MRV_FX_CLASS(EInternal, EGeneral)
MRV_FX_CLASS(ECannotUseWithWinSock, EGeneral)

MRV_FX_CLASS(EBadId, EOpenComm)
MRV_FX_CLASS(EHardware, EOpenComm)
MRV_FX_CLASS(EAlreadyOpen, EOpenComm)
MRV_FX_CLASS(ENoHandles, EOpenComm)
MRV_FX_CLASS(ENoPortSelected, EOpenComm)

MRV_FX_CLASS(EOutputBufferTooSmall, ESerialIO)

MRV_FX_CLASS(ENoMoreTriggers, ETrigger)

MRV_FX_CLASS(EFaxBadFormat, EFax)
MRV_FX_CLASS(EBadGraphicsFormat, EFax)
MRV_FX_CLASS(EConvertAbort, EFax)
MRV_FX_CLASS(EUnpackAbort, EFax)
MRV_FX_CLASS(ECantMakeBitmap, EFax)
MRV_FX_CLASS(EFaxBadMachine, EFax)
MRV_FX_CLASS(EFaxBadModemResult, EFax)
MRV_FX_CLASS(EFaxTrainError, EFax)
MRV_FX_CLASS(EFaxInitError, EFax)
MRV_FX_CLASS(EFaxBusy, EFax)
MRV_FX_CLASS(EFaxVoiceCall, EFax)
MRV_FX_CLASS(EFaxDataCall, EFax)
MRV_FX_CLASS(EFaxNoDialTone, EFax)
MRV_FX_CLASS(EFaxNoCarrier, EFax)
MRV_FX_CLASS(EFaxSessionError, EFax)
MRV_FX_CLASS(EFaxPageError, EFax)

#undef MRV_FX_CLASS

// ---- components -----------------------------------------------------------

// Base of every component.  While a component is being loaded from its window
// definition its failing property writes pass silently (RaiseOnErrorCode).
class TFxComponent {
public:
    virtual ~TFxComponent() = default;
    bool ComponentLoading() const { return loading_; }
    void SetComponentLoading(bool loading) { loading_ = loading; }

private:
    bool loading_ = false;
};

// ---- codes, texts, raising ------------------------------------------------

// The string id of a code's message (11000 + ...; the telephony band kept as is).
uint16_t ErrorMessageId(int code);

// The text of a string id; "" when the id has none.
std::string MessageText(uint16_t id);

// A code's message as the program shows it (at most 79 characters).
std::string ErrorText(int code);

// Returns code when it is >= 0 or when owner is still loading; otherwise raises
// the exception that belongs to the code.
int RaiseOnErrorCode(const TFxComponent* owner, int code);

// Raises the exception that belongs to a negative code.
[[noreturn]] void RaiseErrorCode(int code);

// The one result convention at the engines' edges: a failure is a negative
// code.  Some routines hand back a positive I/O result (a file failure);
// this turns it into the code it is reported with, so that it never reads as
// success to a caller that tests for < 0.  0 and negative codes pass as they are.
constexpr int ReportedCode(int result)
{
    return result > 0 ? -result : result;
}

// The way back from a caught exception to a code.
int ErrorToCode(const std::exception& e);
int ErrorToCode(); // an exception of an unknown kind

// An exception of class E for a code, with the code's message.
template <class E> E MakeFxException(int code)
{
    return E(MessageText(ErrorMessageId(code)), code);
}
