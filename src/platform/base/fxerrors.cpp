/*
 * Turns numeric result codes into message texts and exceptions, and exceptions back into codes. A
 * code is first mapped to a string id, which is then looked up in one table. RaiseErrorCode tries
 * the I/O range, then the classes that belong to single codes, then a catch-all, so it never
 * returns. ErrorToCode reverses this by asking for the exception's family, which works because
 * each family either carries its code or stands for just one.
 */
#include "platform/base/fxerrors.h"

#include <cstdlib>

namespace {

struct MessageEntry {
    uint16_t id;
    const char* text;
};

// The message table: string ids 11000 .. 11999 (see ErrorMessageId).
constexpr MessageEntry kMessages[] = {
    {11000, "OK"},
    // Run-time library I/O results (codes -2 .. -162).
    {11002, "File not found"},
    {11003, "Path not found"},
    {11004, "Too many open files"},
    {11005, "File access denied"},
    {11006, "Invalid file handle"},
    {11008, "Insufficient memory"},
    {11015, "Invalid drive"},
    {11018, "No more files"},
    {11900, "Attempt to read beyond end of file"},
    {11901, "Disk is full"},
    {11902, "File/device not assigned"},
    {11903, "File/device not open"},
    {11904, "File/device not open for input"},
    {11905, "File/device not open for output"},
    {11950, "Disk is write-protected"},
    {11951, "Unknown disk unit"},
    {11952, "Drive is not ready"},
    {11953, "Unknown command"},
    {11954, "Data error"},
    {11955, "Bad request structure length"},
    {11956, "Seek error"},
    {11957, "Unknown media type"},
    {11958, "Disk sector not found"},
    {11959, "Printer is out of paper"},
    {11960, "Device write error"},
    {11961, "Device read error"},
    {11962, "General failure"},
    // General.
    {11102, "Bad argument passed to function"},
    {11103, "Got quit message"},
    {11105, "ComPort component not assigned"},
    {11106, "Internal error creating window class"},
    {11109, "Component not compatible with WinSock"},
    // Opening a serial port.
    {11201, "ie_BadId - Specified comport doesn't exist"},
    {11205, "ie_Hardware - Specified comport in use"},
    {11208, "ie_Open - device already open"},
    {11209, "No more handles, can't open port"},
    {11211, "The ComNumber property of the TFxComPort has not been set"},
    // Serial input and output.
    {11306, "Output buffer too small for block"},
    // Triggers.
    {11501, "No more trigger slots"},
    // Ends of a fax session.
    {11605, "Cancel requested"},
    {11606, "Fatal time out"},
    {11610, "No filename specified in protocol receive"},
    {11611, "File was rejected"},
    // Fax image files.
    {11801, "File is not an FXI file"},
    {11802, "Unsupported graphics file format"},
    {11803, "User aborted fax conversion"},
    {11804, "User aborted fax unpack"},
    {11805, "CreateBitmapIndirect API failure"},
    {11850, "no image loaded into viewer"},
    {11851, "no block of image marked"},
    // Fax calls.
    {11870, "Fax incompatible with remote fax"},
    {11871, "Bad response from modem"},
    {11872, "Modems failed to train"},
    {11873, "Error while initializing modem"},
    {11874, "Called fax number was busy"},
    {11875, "Called fax number answered with voice"},
    {11876, "Incoming data call"},
    {11877, "No dial tone"},
    {11878, "Failed to connect to remote fax"},
    {11879, "Fax failed in mid-session"},
    {11880, "Fax failed at page end"},
    {11882, "Multiple resolutions per session not supported"},
};

constexpr const char* kCatchAllMessage = "FxKit exception";
constexpr size_t kErrorTextMax = 79;

// Folds the thousands of a code into the hundreds of an id: -2005 gives 11000 + 5 + 200 = 11205,
// and -8070 gives 11870. With withTelephony set, 13800 to 13900 are ids already and pass
// unchanged. The sign is dropped, so 2005 and -2005 share an id.
uint16_t MessageId(int code, bool withTelephony)
{
    const uint16_t m = static_cast<uint16_t>(std::abs(static_cast<long>(code)));
    if (withTelephony && m >= 13800 && m <= 13900)
        return m;
    // Must come before the general rule, which would send -161 to 11161; here it becomes 11961,
    // where the device read text is.
    if (m >= 100 && m <= 199)
        return static_cast<uint16_t>(m + 11800);
    return static_cast<uint16_t>(11000 + (m % 1000) + 100 * (m / 1000));
}

// The exception of a code that has a class of its own; false when it has none.
template <class E> [[noreturn]] void Throw(int code)
{
    throw MakeFxException<E>(code);
}

// Each case throws and Throw never returns, so no case runs into the next; the grouped labels
// share EProtocol on purpose of the switch. A plain return therefore means that the code has no
// class here. Some codes with a text are among those, such as ecCancelRequested and ecNoFilename.
// A new exception class needs its case here, or its code ends in the catch-all.
bool ThrowOwnClass(int code)
{
    switch (code) {
    case ecBadArgument: Throw<EBadArgument>(code);
    case ecGotQuitMsg: Throw<EGotQuitMsg>(code);
    case ecPortNotAssigned: Throw<EPortNotAssigned>(code);
    case ecInternal: Throw<EInternal>(code);
    case ecCannotUseWithWinSock: Throw<ECannotUseWithWinSock>(code);
    case ecBadId: Throw<EBadId>(code);
    case ecHardware: Throw<EHardware>(code);
    case ecAlreadyOpen: Throw<EAlreadyOpen>(code);
    case ecNoHandles: Throw<ENoHandles>(code);
    case ecNoPortSelected: Throw<ENoPortSelected>(code);
    case ecOutputBufferTooSmall: Throw<EOutputBufferTooSmall>(code);
    case ecNoMoreTriggers: Throw<ENoMoreTriggers>(code);
    case ecFatalTimeout:
    case -6008:
    case -6009: Throw<EProtocol>(code);
    case ecFaxBadFormat: Throw<EFaxBadFormat>(code);
    case ecBadGraphicsFormat: Throw<EBadGraphicsFormat>(code);
    case ecConvertAbort: Throw<EConvertAbort>(code);
    case ecUnpackAbort: Throw<EUnpackAbort>(code);
    case ecCantMakeBitmap: Throw<ECantMakeBitmap>(code);
    case ecFaxBadMachine: Throw<EFaxBadMachine>(code);
    case ecFaxBadModemResult: Throw<EFaxBadModemResult>(code);
    case ecFaxTrainError: Throw<EFaxTrainError>(code);
    case ecFaxInitError: Throw<EFaxInitError>(code);
    case ecFaxBusy: Throw<EFaxBusy>(code);
    case ecFaxVoiceCall: Throw<EFaxVoiceCall>(code);
    case ecFaxDataCall: Throw<EFaxDataCall>(code);
    case ecFaxNoDialTone: Throw<EFaxNoDialTone>(code);
    case ecFaxNoCarrier: Throw<EFaxNoCarrier>(code);
    case ecFaxSessionError: Throw<EFaxSessionError>(code);
    case ecFaxPageError: Throw<EFaxPageError>(code);
    default: return false;
    }
}

} // namespace

uint16_t ErrorMessageId(int code)
{
    return MessageId(code, true);
}

std::string MessageText(uint16_t id)
{
    // An id without an entry is no error: -9999 maps to 12899, which is not in the table, and
    // gives an empty text.
    for (const MessageEntry& e : kMessages)
        if (e.id == id)
            return e.text;
    return {};
}

std::string ErrorText(int code)
{
    // The telephony band is not kept here, so -13850 becomes 13150, while ErrorMessageId returns
    // 13850 for it.
    std::string text = MessageText(MessageId(code, false));
    if (text.size() > kErrorTextMax)
        text.resize(kErrorTextMax);
    return text;
}

void RaiseErrorCode(int code)
{
    // I/O results are settled before the class lookup. The exception holds the positive number, so
    // -2 is thrown as EInOutError with ErrorCode 2. Code -1 lies outside the range and reaches the
    // catch-all.
    if (code <= -2 && code >= -162) {
        const std::string message = MessageText(ErrorMessageId(code));
        // EOutOfMemory has no code field; ErrorToCode recovers the code from the type alone.
        if (code == ecOutOfMemory)
            throw EOutOfMemory(message);
        throw EInOutError(message, -code);
    }
    ThrowOwnClass(code);
    // The catch-all keeps the real code, so that a handler reading ErrorCode
    // never takes a failure for success ("OK").
    throw EFxException(kCatchAllMessage, code);
}

int RaiseOnErrorCode(const TFxComponent* owner, int code)
{
    // A null owner counts as not loading, so its failures are raised. While an owner loads, the
    // negative code is still returned and the caller can test it.
    if (code >= 0 || (owner && owner->ComponentLoading()))
        return code;
    RaiseErrorCode(code);
}

int ErrorToCode(const std::exception& e)
{
    if (auto* fx = dynamic_cast<const EFxException*>(&e))
        return fx->ErrorCode;
    // Undoes the sign change made in RaiseErrorCode: 2 becomes -2 again.
    if (auto* io = dynamic_cast<const EInOutError*>(&e))
        return -io->ErrorCode;
    if (dynamic_cast<const EOutOfMemory*>(&e))
        return ecOutOfMemory;
    // Standard library exceptions and others outside the three families end here, still as a
    // negative code and so as a failure.
    return ecUnknownException;
}

// For a handler that has no std::exception to pass.
int ErrorToCode()
{
    return ecUnknownException;
}
