#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "faxprotocol/pagefile.h"
#include "platform/serial/comport.h"

struct ModemData;
struct FaxSession;

// Fax classes of a call.
enum TFaxClass : uint8_t { fcUnknown = 0, fcDetect = 1, fcClass1 = 2, fcClass2 = 3, fcClass2_0 = 4 };

// Fax status codes (FaxData::Status); the text of code c is LoadStatusText(c).
enum FaxStatusCode : uint16_t {
    fsInitializingModem = 1,
    fsDialing = 2,
    fsBusyWaiting = 3,
    fsSendingPage = 4,
    fsSendingEop = 5,
    fsPageSendError = 6,
    fsPageAccepted = 7,
    fsWaitingForCall = 20,
    fsNoConnect = 21,
    fsAnswering = 22,
    fsCallIsFax = 23,
    fsGettingPage = 24,
    fsGettingPageEnd = 25,
    fsGettingDocEnd = 26,
    fsGettingHangup = 27,
    fsGotHangupCode = 28,
    fsGettingParams = 40,
    fsGotStationID = 41,
    fsUserAbort = 42,
    fsFinished = 43,
};

// Fax log codes passed with FXM_LOG.
enum TFaxLogCode : uint8_t {
    lcSendStart = 1,
    lcSendOk = 2,
    lcSendFail = 3,
    lcReceiveStart = 4,
    lcReceiveOk = 5,
    lcReceiveSkip = 6,
    lcReceiveFail = 7,
};

// Notices from the engine to its component.  FXM_CANCEL is no notice: it is
// the message with which a cancel request reaches the state machine.
constexpr uint16_t FXM_CANCEL = 0x7EA0;
constexpr uint16_t FXM_NEXTFAX = 0x7EA1;
constexpr uint16_t FXM_STATUS = 0x7EA2;
constexpr uint16_t FXM_LOG = 0x7EA3;
constexpr uint16_t FXM_FAXNAME = 0x7EA4;
constexpr uint16_t FXM_ACCEPT = 0x7EA5;
constexpr uint16_t FXM_ERROR = 0x7EA6;
constexpr uint16_t FXM_FINISH = 0x7EA7;

// The answer to a notice that the engine waits for.
struct NoticeReply {
    bool Answered = false; // false: not answered within the time-out (a late answer is dropped)
    uint32_t Value = 0;    // FXM_NEXTFAX, FXM_ACCEPT: low byte non-zero = yes
    std::string Name;      // FXM_FAXNAME: the name of the file to receive into (empty: none given)
};

// Where the engine's notices go: the component's bridge to the user-interface
// thread.  Send waits (at most 1000 ms) for the handler; Post does not wait.
// wParam is what the notice table gives for each notice; the session is the
// notice's lParam.
class FaxNoticeSink {
public:
    virtual ~FaxNoticeSink() = default;
    virtual NoticeReply SendNotice(FaxSession& session, uint16_t msg, int32_t wParam) = 0;
    virtual void PostNotice(FaxSession& session, uint16_t msg, int32_t wParam) = 0;
};

// The error code carried in the low 16 bits of an FXM_ERROR or FXM_FINISH wParam.
constexpr int NoticeErrorCode(int32_t wParam)
{
    return static_cast<int16_t>(static_cast<uint16_t>(wParam & 0xFFFF));
}

// Option bits of FaxData::Options.
constexpr uint16_t foAbortNoConnect = 1;
constexpr uint16_t foExitOnError = 2;
constexpr uint16_t foSoftwareFlow = 8;

// Fixed maxima of the engine's texts; longer values are cut.
constexpr std::size_t kStationIdMax = 20;
constexpr std::size_t kModemStringMax = 40;
constexpr std::size_t kPhoneNumberMax = 40;
constexpr std::size_t kFileNameMax = 255;
constexpr std::size_t kStatusTextMax = 79;

// The call record, one per session.
struct FaxData {
    int32_t DataTrigger = 0;
    int32_t StatusTimer = 0;
    int32_t MainTimer = 0;
    int32_t OutFreeTrigger = 0;
    int32_t OutUsedTrigger = 0;
    int32_t ModemStatusTrigger = 0;
    uint32_t StatusInterval = 1; // seconds between periodic status notices
    FaxNoticeSink* Window = nullptr;
    int32_t Port = 0; // dispatcher handle of the serial port
    PortTriggerProc Machine = nullptr;
    bool Sending = false;
    bool CoverPending = false;
    bool Running = false;
    uint16_t DialAttempts = 1; // 0 = no limit
    uint16_t DialCount = 0;
    uint16_t DialRetryWait = 0; // ticks
    uint16_t Options = 0;
    uint16_t Status = 0;
    // The status changed: the machine sends FXM_STATUS at its next event.
    bool StatusChanged = false;
    int32_t LastError = 0;
    int32_t Page = 0;
    int32_t PageCount = 0;
    int32_t CoverPages = 0;
    int32_t PageBytesDone = 0;
    int32_t PageLength = 0;
    TFaxClass FaxClass = fcUnknown;
    std::string StationID;      // at most 20
    std::string RemoteID;       // at most 20
    std::string DestinationDir; // at most 255
    std::string FaxFileExt = "FXI";
    std::string FaxFile;
    std::string CoverFile;
    std::string PhoneNumber;     // at most 40
    std::string HeaderTitle;     // $S
    std::string HeaderRecipient; // $R
    std::string HeaderSender;    // $F
    uint8_t SavedFileMode = 0;
    // Lives as long as the record: a cancel request still queued for the
    // dispatcher when the record goes finds it gone and does nothing.
    std::shared_ptr<char> Life = std::make_shared<char>(0);
};

// A fax session: the head that the send and the receive kinds share.
struct FaxSession {
    FaxSession();
    ~FaxSession();
    FaxSession(const FaxSession&) = delete;
    FaxSession& operator=(const FaxSession&) = delete;

    std::unique_ptr<FaxData> Fax;
    std::unique_ptr<ModemData> Modem;
    PageFile Pages;
};

using PrepareProc = void (*)(FaxSession& session);

// The port slot in which the running session is kept; every machine call
// reads its session from there.
constexpr int kSessionSlot = 2;

// Records.
int CreateFaxData(std::unique_ptr<FaxData>& data, const std::string& stationId, int32_t port, FaxNoticeSink* window);
int DisposeFaxData(std::unique_ptr<FaxData>& data);

// Starting and ending a session on its port.
void StartSession(FaxSession& session, PrepareProc prepare, PortTriggerProc machine);
void EndSession(FaxSession& session);
void RemoveSessionTriggers(FaxSession& session);

// Notices.
void NotifyStatus(FaxSession& session, bool first, bool last);
void NotifyLog(FaxSession& session, TFaxLogCode code);
void NotifyError(FaxSession& session, int code);
bool AskNextFax(FaxSession& session);
void AskFaxName(FaxSession& session);
bool AskAccept(FaxSession& session);

// Hands a cancel request to the machine of the running session: it runs as
// the FXM_CANCEL event on the port's dispatch thread, never at the same time
// as a dispatcher call.  0, or an error code when no session runs.
int RequestCancel(FaxSession& session);

// The machines' first steps at every event.  The trigger an event stands for
// (data available counts as DataTrigger), or -1 for an event that is none of
// the session's five triggers.
int32_t SessionTriggerOf(const FaxData& data, uint16_t msg, int32_t trigger);
// Periodic status: on the status timer, or when the status changed, sends a
// status notice and re-arms the status timer.  True when the event was the
// status timer alone (the machine's call ends there).
bool HandleStatusEvent(FaxSession& session, int32_t trigger);

// Creates FaxFile for a fax being received, exclusively: an existing entry is
// never replaced.  The open file goes into the page file's DataFile.  0,
// ecNoFilename when there is no name, or the I/O error code of the failure.
int OpenNewFaxFile(FaxSession& session);

void SetSendFiles(FaxSession& session, const std::string& phone, const std::string& faxFile,
                  const std::string& coverFile);
void SetReceiveFileName(FaxSession& session, const std::string& name);
void SetPortHandle(FaxSession& session, int32_t port);
std::string GetRemoteId(const FaxSession& session);

// Text of a status code 1..42 (empty for any other code).
std::string LoadStatusText(int code);

// Names for received files in DestinationDir: "FAX" or today's MMDD, a
// four-digit number and FaxFileExt.  A name that exists as anything (file,
// folder, link) is taken; when every number is taken the result is empty.
std::string MakeCountedReceiveName(const FaxSession& session);
std::string MakeDatedReceiveName(const FaxSession& session);
std::string MakeDatedReceiveName(const FaxSession& session, std::time_t now);

// Expands the header-line macros ($D $T $F $R $S $I $N $P) of text.
std::string ExpandHeaderMacros(const FaxSession& session, const std::string& text);
std::string ExpandHeaderMacros(const FaxSession& session, const std::string& text, std::time_t now);

void GetProgress(FaxSession& session, uint16_t& pageCount, uint16_t& page, int32_t& pageSize, int32_t& bytesDone);

// Cuts a text to at most max characters.
std::string CutText(const std::string& text, std::size_t max);
