/*
 * Pins down how engine error codes become exceptions, message ids and texts, and how exceptions
 * turn back into codes. A table of codes drives one parameterized test: RaiseIt raises each code,
 * catches the result and flattens it into a Raised record, which is compared with the table row.
 * Separate tests cover what the table can't show: catching by family base class, codes that are
 * returned instead of raised, the numbering of message ids and the way back through ErrorToCode.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/base/fxerrors.h"

namespace {

// The three unrelated ways a code can surface here, one for each handler in RaiseIt. InOut comes
// first and is therefore the value of a default Raised.
enum class Kind { InOut, OutOfMemory, Fx };

struct ErrorCase {
    int code;
    Kind kind;
    const std::type_info* cls; // the exact class raised (Fx only)
    const char* message;       // the exception's message
    // Kept apart from message because the two differ for some codes: -6005 raises the generic
    // "FxKit exception" while its text is "Cancel requested".
    const char* text;          // ErrorText
};

// Raises code through RaiseOnErrorCode and describes what came out.
struct Raised {
    Kind kind;
    // May point at the type_info after the exception is gone, since type_info objects live until
    // the program ends.
    const std::type_info* cls = nullptr;
    // A copy, because the characters behind what() belong to the exception and end with it.
    std::string message;
    int errorCode = 0;
};

// Turns a raised exception into plain data so that the checks can run outside the handlers. An
// exception of some other class is not caught here and fails the test through the framework.
Raised RaiseIt(int code)
{
    try {
        RaiseOnErrorCode(nullptr, code);
    } catch (const EFxException& e) {
        // typeid on the reference gives the class actually thrown, not EFxException, so the table
        // can require EFaxBadFormat exactly and a thrown base class would be noticed.
        return {Kind::Fx, &typeid(e), e.what(), e.ErrorCode};
    } catch (const EInOutError& e) {
        return {Kind::InOut, &typeid(e), e.what(), e.ErrorCode};
    } catch (const EOutOfMemory& e) {
        // This kind carries no code to compare, so 0 is filled in and the table test doesn't look
        // at it.
        return {Kind::OutOfMemory, &typeid(e), e.what(), 0};
    }
    // ADD_FAILURE records the failure and carries on; the fatal FAIL can't be used in a function
    // that returns a value.
    ADD_FAILURE() << "code " << code << " raised nothing";
    return {};
}

// Codes must be unique, because each one becomes a test name. A row with the plain EFxException
// class expects the generic message, and its text may be empty, as for -8052, -9999 and -1.
const ErrorCase kCases[] = {
    {-2, Kind::InOut, nullptr, "File not found", "File not found"},
    {-5, Kind::InOut, nullptr, "File access denied", "File access denied"},
    {-8, Kind::OutOfMemory, nullptr, "Insufficient memory", "Insufficient memory"},
    {-100, Kind::InOut, nullptr, "Attempt to read beyond end of file", "Attempt to read beyond end of file"},
    {-101, Kind::InOut, nullptr, "Disk is full", "Disk is full"},
    {-150, Kind::InOut, nullptr, "Disk is write-protected", "Disk is write-protected"},
    {-160, Kind::InOut, nullptr, "Device write error", "Device write error"},
    {-161, Kind::InOut, nullptr, "Device read error", "Device read error"},
    {-162, Kind::InOut, nullptr, "General failure", "General failure"},
    {-99, Kind::InOut, nullptr, "", ""}, // in the I/O range, no text
    {-1002, Kind::Fx, &typeid(EBadArgument), "Bad argument passed to function", "Bad argument passed to function"},
    {-1003, Kind::Fx, &typeid(EGotQuitMsg), "Got quit message", "Got quit message"},
    {-1005, Kind::Fx, &typeid(EPortNotAssigned), "ComPort component not assigned", "ComPort component not assigned"},
    {-1006, Kind::Fx, &typeid(EInternal), "Internal error creating window class",
     "Internal error creating window class"},
    {-1009, Kind::Fx, &typeid(ECannotUseWithWinSock), "Component not compatible with WinSock",
     "Component not compatible with WinSock"},
    {-2001, Kind::Fx, &typeid(EBadId), "ie_BadId - Specified comport doesn't exist",
     "ie_BadId - Specified comport doesn't exist"},
    {-2005, Kind::Fx, &typeid(EHardware), "ie_Hardware - Specified comport in use",
     "ie_Hardware - Specified comport in use"},
    {-2008, Kind::Fx, &typeid(EAlreadyOpen), "ie_Open - device already open", "ie_Open - device already open"},
    {-2009, Kind::Fx, &typeid(ENoHandles), "No more handles, can't open port", "No more handles, can't open port"},
    {-2011, Kind::Fx, &typeid(ENoPortSelected), "The ComNumber property of the TFxComPort has not been set",
     "The ComNumber property of the TFxComPort has not been set"},
    {-3006, Kind::Fx, &typeid(EOutputBufferTooSmall), "Output buffer too small for block",
     "Output buffer too small for block"},
    {-5001, Kind::Fx, &typeid(ENoMoreTriggers), "No more trigger slots", "No more trigger slots"},
    {-6005, Kind::Fx, &typeid(EFxException), "FxKit exception", "Cancel requested"},
    {-6006, Kind::Fx, &typeid(EProtocol), "Fatal time out", "Fatal time out"},
    {-6010, Kind::Fx, &typeid(EFxException), "FxKit exception", "No filename specified in protocol receive"},
    {-6011, Kind::Fx, &typeid(EFxException), "FxKit exception", "File was rejected"},
    {-8001, Kind::Fx, &typeid(EFaxBadFormat), "File is not an FXI file", "File is not an FXI file"},
    {-8002, Kind::Fx, &typeid(EBadGraphicsFormat), "Unsupported graphics file format",
     "Unsupported graphics file format"},
    {-8003, Kind::Fx, &typeid(EConvertAbort), "User aborted fax conversion", "User aborted fax conversion"},
    {-8004, Kind::Fx, &typeid(EUnpackAbort), "User aborted fax unpack", "User aborted fax unpack"},
    {-8005, Kind::Fx, &typeid(ECantMakeBitmap), "CreateBitmapIndirect API failure", "CreateBitmapIndirect API failure"},
    {-8050, Kind::Fx, &typeid(EFxException), "FxKit exception", "no image loaded into viewer"},
    {-8051, Kind::Fx, &typeid(EFxException), "FxKit exception", "no block of image marked"},
    {-8052, Kind::Fx, &typeid(EFxException), "FxKit exception", ""},
    {-8070, Kind::Fx, &typeid(EFaxBadMachine), "Fax incompatible with remote fax", "Fax incompatible with remote fax"},
    {-8071, Kind::Fx, &typeid(EFaxBadModemResult), "Bad response from modem", "Bad response from modem"},
    {-8072, Kind::Fx, &typeid(EFaxTrainError), "Modems failed to train", "Modems failed to train"},
    {-8073, Kind::Fx, &typeid(EFaxInitError), "Error while initializing modem", "Error while initializing modem"},
    {-8074, Kind::Fx, &typeid(EFaxBusy), "Called fax number was busy", "Called fax number was busy"},
    {-8075, Kind::Fx, &typeid(EFaxVoiceCall), "Called fax number answered with voice",
     "Called fax number answered with voice"},
    {-8076, Kind::Fx, &typeid(EFaxDataCall), "Incoming data call", "Incoming data call"},
    {-8077, Kind::Fx, &typeid(EFaxNoDialTone), "No dial tone", "No dial tone"},
    {-8078, Kind::Fx, &typeid(EFaxNoCarrier), "Failed to connect to remote fax", "Failed to connect to remote fax"},
    {-8079, Kind::Fx, &typeid(EFaxSessionError), "Fax failed in mid-session", "Fax failed in mid-session"},
    {-8080, Kind::Fx, &typeid(EFaxPageError), "Fax failed at page end", "Fax failed at page end"},
    {-8082, Kind::Fx, &typeid(EFxException), "FxKit exception", "Multiple resolutions per session not supported"},
    {-9999, Kind::Fx, &typeid(EFxException), "FxKit exception", ""},
    {-1, Kind::Fx, &typeid(EFxException), "FxKit exception", ""},
};

class ErrorCodeTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorCodeTable, RaisesItsClassWithItsCodeAndMessage)
{
    const ErrorCase& c = GetParam();
    const Raised r = RaiseIt(c.code);
    // Fatal on purpose: if nothing was raised for an Fx row, r.cls is null and the kinds differ,
    // so the test stops before the dereference below. The casts give the framework integers to
    // print.
    ASSERT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.code;
    if (c.cls) {
        // Compares the type_info objects themselves, since two pointers to the same type's
        // information need not be equal.
        EXPECT_EQ(*r.cls, *c.cls) << c.code << " raised " << r.cls->name();
    }
    EXPECT_EQ(r.message, c.message) << c.code;
    if (c.kind == Kind::Fx) {
        // The catch-all keeps the real code too: no failure reads as "OK".
        EXPECT_EQ(r.errorCode, c.code);
    } else if (c.kind == Kind::InOut) {
        // EInOutError holds the positive I/O result, so -101 is expected to arrive as 101.
        EXPECT_EQ(r.errorCode, -c.code) << "I/O result";
    }
    // Looked up from the code alone, independent of what was raised.
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

INSTANTIATE_TEST_SUITE_P(AllCodes, ErrorCodeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             // Test names may not contain a minus sign, so -2001 becomes
                             // Minus2001. The negation relies on every code in the table being
                             // negative.
                             return "Minus" + std::to_string(-info.param.code);
                         });

// EXPECT_THROW also accepts derived classes, so these lines check the inheritance that handlers
// for a whole family depend on, which the exact class comparison in the table leaves open.
TEST(ErrorCodes, FamilyBasesCatchTheirCodes)
{
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -8001), EFax);
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -2008), EOpenComm);
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -1002), EGeneral);
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -3006), ESerialIO);
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -5001), ETrigger);
    EXPECT_THROW(RaiseOnErrorCode(nullptr, -8079), EFxException);
}

// Only negative codes raise. With a loading owner even those come back as the return value, so the
// caller still sees the failure.
TEST(ErrorCodes, NonNegativeAndLoadingOwnerPassThrough)
{
    EXPECT_EQ(RaiseOnErrorCode(nullptr, 0), 0);
    EXPECT_EQ(RaiseOnErrorCode(nullptr, 17), 17);
    TFxComponent owner;
    owner.SetComponentLoading(true);
    EXPECT_EQ(RaiseOnErrorCode(&owner, -8001), -8001);
    // The same owner and code now raise, which shows that the loading state alone held the
    // exception back.
    owner.SetComponentLoading(false);
    EXPECT_THROW(RaiseOnErrorCode(&owner, -8001), EFaxBadFormat);
}

TEST(ErrorCodes, MessageIds)
{
    // In the four-digit codes the thousands become hundreds above 11000: -8082 gives 11000 + 800 +
    // 82 = 11882. I/O results from 100 up land in the 900s, as -162 gives 11962, and the 13800 to
    // 13900 samples are merely negated.
    const std::pair<int, int> ids[] = {{0, 11000},     {-2, 11002},     {-100, 11900},   {-162, 11962},
                                       {-1002, 11102}, {-2001, 11201},  {-6005, 11605},  {-8001, 11801},
                                       {-8082, 11882}, {-13850, 13850}, {-13801, 13801}, {-13900, 13900}};
    for (auto [code, id] : ids)
        EXPECT_EQ(ErrorMessageId(code), id) << code;
    EXPECT_EQ(ErrorText(0), "OK");
}

TEST(ErrorCodes, ErrorTextSkipsTheTelephonyBand)
{
    // -13850 maps to 11000 + 850 + 1300 = 13150 there, which has no text.
    EXPECT_EQ(ErrorText(-13850), "");
}

// The reverse mapping negates an I/O result, gives -8 for lack of memory and falls back to -9999
// for a foreign exception or none at all.
TEST(ErrorCodes, ErrorToCodeGoesBack)
{
    EXPECT_EQ(ErrorToCode(MakeFxException<EFaxBadFormat>(-8001)), -8001);
    EXPECT_EQ(ErrorToCode(EInOutError("File not found", 2)), -2);
    EXPECT_EQ(ErrorToCode(EOutOfMemory("Insufficient memory")), -8);
    EXPECT_EQ(ErrorToCode(std::logic_error("other")), -9999);
    EXPECT_EQ(ErrorToCode(), -9999);
    // Only the code is passed in, so the message must have been looked up from it, without
    // anything being raised.
    const EPortNotAssigned direct = MakeFxException<EPortNotAssigned>(-1005);
    EXPECT_STREQ(direct.what(), "ComPort component not assigned");
    EXPECT_EQ(direct.ErrorCode, -1005);
}

} // namespace
