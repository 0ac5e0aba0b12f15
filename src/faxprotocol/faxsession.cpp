/*
 * Runs the part of a fax call that sending and receiving share: starting and ending a session on a
 * serial port, notices, cancelling, file names, header text and progress. StartSession claims the
 * triggers, runs the prepare step and the machine's first state, and only then registers the
 * machine with the dispatcher; EndSession undoes this and posts the finish notice. The functions
 * work on the record in session.Fax, which must exist before they are called. Questions to the
 * component wait for its reply, while the finish notice is posted without waiting. A cancel is
 * queued to the dispatcher and reaches the machine as an event.
 */
#include "faxprotocol/faxsession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>

#include "faxprotocol/modem.h" // the session owns its modem record
#include "platform/base/fxerrors.h"
#include "platform/files/ioerror.h"
#include "platform/text/asciitext.h"

// Constructor and destructor are defined here because unique_ptr<ModemData> needs the full type to
// delete it, and the header only declares that type.
FaxSession::FaxSession() = default;
FaxSession::~FaxSession() = default;

// Counts bytes. A text of exactly max bytes stays whole; a 25-byte station ID cut to kStationIdMax
// keeps its first 20.
std::string CutText(const std::string& text, std::size_t max)
{
    return text.size() > max ? text.substr(0, max) : text;
}

int CreateFaxData(std::unique_ptr<FaxData>& data, const std::string& stationId, int32_t port, FaxNoticeSink* window)
{
    // With nothrow a failed allocation of the record gives null, which becomes ecOutOfMemory; data
    // is then empty and a record it held before is gone.
    data.reset(new (std::nothrow) FaxData());
    if (!data)
        return ecOutOfMemory;
    data->Port = port;
    // The sink is not owned: it has to outlive the session, because EndSession still posts to it.
    data->Window = window;
    data->StationID = CutText(stationId, kStationIdMax);
    return 0;
}

int DisposeFaxData(std::unique_ptr<FaxData>& data)
{
    data.reset();
    return 0;
}

// ---------------------------------------------------------------------------
// Notices

namespace {

// Without a sink the reply stays unanswered, so AskNextFax and AskAccept come out as no and
// AskFaxName falls back to a counted name.
NoticeReply Send(FaxSession& s, uint16_t msg, int32_t wParam)
{
    FaxNoticeSink* sink = s.Fax->Window;
    if (!sink)
        return {};
    return sink->SendNotice(s, msg, wParam);
}

} // namespace

// Packs the two flags into wParam: 1 for first, 2 for last, 0 for anything between. When both are
// set, first wins.
void NotifyStatus(FaxSession& session, bool first, bool last)
{
    Send(session, FXM_STATUS, first ? 1 : (last ? 2 : 0));
}

void NotifyLog(FaxSession& session, TFaxLogCode code)
{
    Send(session, FXM_LOG, code);
}

// LastError is stored before the notice goes out, so a handler that reads it sees the new code,
// and EndSession later repeats the same code in the finish notice.
void NotifyError(FaxSession& session, int code)
{
    session.Fax->LastError = code;
    Send(session, FXM_ERROR, code);
}

// Yes takes both an answer in time and a non-zero low byte; a value of 0x100 is a no. The phone
// number and files do not come back through this reply: the component's SendNotice puts them into
// the record before it returns.
bool AskNextFax(FaxSession& session)
{
    const NoticeReply r = Send(session, FXM_NEXTFAX, 0);
    return r.Answered && (r.Value & 0xFF) != 0;
}

// Silence counts as a refusal: a reply that did not come in time is false, even though the
// component accepts by default.
bool AskAccept(FaxSession& session)
{
    const NoticeReply r = Send(session, FXM_ACCEPT, 0);
    return r.Answered && (r.Value & 0xFF) != 0;
}

void AskFaxName(FaxSession& session)
{
    // The component names the file; when it does not answer in time the
    // engine takes the next counted name itself rather than receiving into
    // whatever a late answer might still write.
    FaxData& fd = *session.Fax;
    // Cleared first so that the name of the previous fax cannot be reused. An answer in time with
    // an empty name leaves it empty, and OpenNewFaxFile then returns ecNoFilename.
    fd.FaxFile.clear();
    const NoticeReply r = Send(session, FXM_FAXNAME, 0);
    if (!r.Answered) {
        fd.FaxFile = MakeCountedReceiveName(session);
        return;
    }
    if (!r.Name.empty())
        fd.FaxFile = CutText(r.Name, kFileNameMax);
}

// ---------------------------------------------------------------------------
// Session start and end

void StartSession(FaxSession& session, PrepareProc prepare, PortTriggerProc machine)
{
    FaxData& fd = *session.Fax;
    const int32_t port = fd.Port;
    fd.Machine = machine;

    fd.DataTrigger = PortSetLengthTrigger(port, 1);
    fd.MainTimer = PortAddTimerTrigger(port);
    fd.StatusTimer = PortAddTimerTrigger(port);
    fd.OutFreeTrigger = PortAddStatusTrigger(port, stOutFree);
    fd.OutUsedTrigger = PortAddStatusTrigger(port, stOutUsed);
    fd.ModemStatusTrigger = PortAddStatusTrigger(port, stModemStatus);
    // Handle 0 is valid, since it is the length trigger, so only negative values mean failure.
    // EndSession gives back the triggers already obtained, because RemoveSessionTriggers skips
    // handles that are not above 0.
    if (fd.DataTrigger < 0 || fd.MainTimer < 0 || fd.StatusTimer < 0 || fd.OutFreeTrigger < 0 ||
        fd.OutUsedTrigger < 0 || fd.ModemStatusTrigger < 0) {
        NotifyError(session, ecNoMoreTriggers);
        EndSession(session);
        return;
    }

    // Must come before the first machine call below, which finds its session through this slot.
    PortSetSlot(port, &session, kSessionSlot);
    PortSetProtocolActive(port, true);
    if (prepare)
        prepare(session);
    // The prepare step returns nothing, so LastError is its only way to stop the start. The
    // display gets its closing status before the finish notice.
    if (fd.LastError != 0) {
        NotifyStatus(session, false, true);
        EndSession(session);
        return;
    }

    // The first state runs here, on the caller's thread; it may already end
    // the session, and an ended session is never registered with the dispatcher.
    machine(0, 0, 0, static_cast<uint32_t>(port) << 16);
    if (!fd.Running)
        return;

    // A negative result is itself the error code; NotifyError stores it, so the finish notice
    // carries it as well.
    const int r = PortAddTriggerProc(port, 0, machine, 1);
    if (r < 0) {
        NotifyError(session, r);
        EndSession(session);
        return;
    }
    // Armed last, so only a session that outlived its first state gets periodic status.
    // HandleStatusEvent arms it again after each notice it sends.
    PortArmTimer(port, fd.StatusTimer, SecondsToTicks(static_cast<int32_t>(fd.StatusInterval)), true);
}

void RemoveSessionTriggers(FaxSession& session)
{
    FaxData& fd = *session.Fax;
    const int32_t port = fd.Port;
    // The length trigger (0) is a setting of the port, not a trigger of its own: it stays.
    for (int32_t* t : {&fd.DataTrigger, &fd.MainTimer, &fd.StatusTimer, &fd.OutFreeTrigger, &fd.OutUsedTrigger,
                       &fd.ModemStatusTrigger}) {
        // The test leaves out both the length trigger and handles that were never obtained
        // (negative). Setting each handle to 0 means a second call does not remove the same
        // trigger twice.
        if (*t > 0)
            PortRemoveTrigger(port, *t);
        *t = 0;
    }
    // Machine keeps its value after this; Running alone tells whether the session is live, which
    // is why RequestCancel tests both.
    if (fd.Machine)
        PortRemoveTriggerProc(port, 0, fd.Machine);
    fd.Running = false;
}

// Running is already false when the finish notice is posted, so its handler sees an ended session
// and is not refused a new start for that reason.
void EndSession(FaxSession& session)
{
    FaxData& fd = *session.Fax;
    PortSetProtocolActive(fd.Port, false);
    RemoveSessionTriggers(session);
    // Only the low 16 bits travel: -6005 goes out as 59531, and NoticeErrorCode turns it back into
    // -6005.
    if (fd.Window)
        fd.Window->PostNotice(session, FXM_FINISH, static_cast<uint16_t>(fd.LastError & 0xFFFF));
}

// Only queues the cancel, so 0 means the request was accepted and not that the session has ended.
// The machine gets the port in the upper 16 bits of its last argument, as in StartSession's first
// call: port 3 becomes 0x30000.
int RequestCancel(FaxSession& session)
{
    FaxData& fd = *session.Fax;
    if (!fd.Running || !fd.Machine)
        return ecBadArgument;
    const PortTriggerProc machine = fd.Machine;
    const int32_t port = fd.Port;
    FaxData* data = &fd;
    // A weak reference, so the waiting request does not keep the token alive. It has to be tested
    // before data is followed, because data may point to a freed record by then.
    std::weak_ptr<char> life = fd.Life;
    return PortRunOnDispatcher(port, [machine, port, data, life] {
        // The session may have ended, or its record gone, while the request waited.
        if (!life.expired() && data->Running && data->Machine == machine)
            machine(0, FXM_CANCEL, 0, static_cast<uint32_t>(port) << 16);
    });
}

// Data-available events give DataTrigger whatever trigger number they carry. The modem status
// trigger is not among those compared, so its events give -1.
int32_t SessionTriggerOf(const FaxData& data, uint16_t msg, int32_t trigger)
{
    if (msg == PortMsgDataAvail)
        return data.DataTrigger;
    if (msg == PortMsgDataTrigger)
        return -1; // the engine sets no string-match trigger
    if (trigger == data.DataTrigger || trigger == data.MainTimer || trigger == data.StatusTimer ||
        trigger == data.OutFreeTrigger || trigger == data.OutUsedTrigger)
        return trigger;
    return -1;
}

// A timer event sends the notice and returns true. A changed status during another event, such as
// arriving data, also sends it but returns false, so the machine goes on to handle that event.
bool HandleStatusEvent(FaxSession& session, int32_t trigger)
{
    FaxData& fd = *session.Fax;
    // The test above 0 matters once the triggers are removed: StatusTimer is then 0, the same
    // number as the length trigger, and a data event would pass for the timer.
    const bool timer = trigger == fd.StatusTimer && fd.StatusTimer > 0;
    if (!timer && !session.Fax->StatusChanged)
        return false;
    // Cleared before sending, so a change flagged while the notice is being handled gets a notice
    // of its own.
    session.Fax->StatusChanged = false;
    NotifyStatus(session, false, false);
    // Also done after a status change, which moves the next periodic notice a full interval away
    // from this one.
    PortArmTimer(fd.Port, fd.StatusTimer, SecondsToTicks(static_cast<int32_t>(fd.StatusInterval)), true);
    return timer;
}

int OpenNewFaxFile(FaxSession& session)
{
    const std::string& name = session.Fax->FaxFile;
    if (name.empty())
        return ecNoFilename;
    // O_EXCL closes the gap between choosing a name and creating the file: if another program took
    // the name in between, open fails with EEXIST and that file stays as it is.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return IoErrorCode(errno, IoOp::Open);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // Saved first because close may change errno. After a failed fdopen the descriptor still
        // belongs to this function and has to be closed here.
        const int err = errno;
        close(fd);
        return IoErrorCode(err, IoOp::Open);
    }
    session.Pages.DataFile = f;
    return 0;
}

// ---------------------------------------------------------------------------
// Small setters

void SetSendFiles(FaxSession& session, const std::string& phone, const std::string& faxFile,
                  const std::string& coverFile)
{
    // File names keep their case: on this system two spellings are two files.
    FaxData& fd = *session.Fax;
    fd.PhoneNumber = CutText(phone, kPhoneNumberMax);
    fd.FaxFile = CutText(faxFile, kFileNameMax);
    fd.CoverFile = CutText(coverFile, kFileNameMax);
}

void SetReceiveFileName(FaxSession& session, const std::string& name)
{
    session.Fax->FaxFile = CutText(name, kFileNameMax);
}

// Must not be called while a session runs: the triggers belong to the port used at the start, and
// RemoveSessionTriggers reads Port again to give them back.
void SetPortHandle(FaxSession& session, int32_t port)
{
    session.Fax->Port = port;
}

std::string GetRemoteId(const FaxSession& session)
{
    return session.Fax->RemoteID;
}

// ---------------------------------------------------------------------------
// Status texts

std::string LoadStatusText(int code)
{
    switch (code) {
    case fsInitializingModem: return "Initializing modem for fax processing";
    case fsDialing: return "Dialing";
    case fsBusyWaiting: return "Busy, waiting until redial...";
    case fsSendingPage: return "Sending page data";
    case fsSendingEop: return "Sending EOP";
    case fsPageSendError: return "Error sending page";
    case fsPageAccepted: return "Page accepted by remote";
    case fsWaitingForCall: return "Waiting for incoming call";
    case fsNoConnect: return "No connect on this call";
    case fsAnswering: return "Answering incoming call";
    case fsCallIsFax: return "Incoming call validated as fax";
    case fsGettingPage: return "Getting page data";
    case fsGettingPageEnd: return "Getting end-of-page signal";
    case fsGettingDocEnd: return "Getting end-of-document status";
    case fsGettingHangup: return "Getting hangup command";
    case fsGotHangupCode: return "Got Class 2 FHNG code";
    case fsGettingParams: return "Getting connection params";
    case fsGotStationID: return "Got called-station ID";
    case fsUserAbort: return "User abort";
    default: return ""; // 43 ("Finished") has no text of its own here, like every unknown code
    }
}

// ---------------------------------------------------------------------------
// Received-file names

namespace {

// Makes a directory ready to have a file name put behind it: "in\fax" becomes "in/fax/". An empty
// directory stays empty, so the name is relative to the current directory.
std::string DirectoryPrefix(const std::string& dir)
{
    if (dir.empty())
        return {};
    std::string d = dir;
    for (char& c : d)
        if (c == '\\')
            c = '/';
    if (d.back() != '/')
        d += '/';
    return d;
}

// Anything that exists under the name, even a folder or a dangling link,
// makes the name taken; so does a name that cannot be checked.
bool NameTaken(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return true;
    // Only ENOENT means free. A directory that may not be searched makes all names taken, while a
    // missing directory makes the first one free, and the failure then shows when the file is
    // opened.
    return errno != ENOENT;
}

// Takes the lowest free number, so gaps left by deleted files are filled again. With directory
// "in", stem "FAX" and in/FAX0001.FXI present, the result is in/FAX0002.FXI.
std::string FirstFreeName(const FaxSession& session, const std::string& stem)
{
    const FaxData& fd = *session.Fax;
    const std::string prefix = DirectoryPrefix(fd.DestinationDir);
    char number[8];
    for (int n = 1; n <= 9999; ++n) {
        std::snprintf(number, sizeof number, "%04d", n);
        std::string candidate = CutText(prefix + stem + number + "." + fd.FaxFileExt, kFileNameMax);
        if (!NameTaken(candidate))
            return candidate;
    }
    return {};
}

} // namespace

std::string MakeCountedReceiveName(const FaxSession& session)
{
    return FirstFreeName(session, "FAX");
}

// Uses local time and leaves out the year: on 7 March the stem is 0307 and the first name is
// 03070001 plus the extension.
std::string MakeDatedReceiveName(const FaxSession& session, std::time_t now)
{
    std::tm tm{};
    localtime_r(&now, &tm);
    char stem[8];
    // tm_mon counts from 0, hence the + 1. The remainders hold both fields to two digits, so the
    // stem fits its buffer.
    std::snprintf(stem, sizeof stem, "%02d%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
    return FirstFreeName(session, stem);
}

std::string MakeDatedReceiveName(const FaxSession& session)
{
    return MakeDatedReceiveName(session, std::time(nullptr));
}

// ---------------------------------------------------------------------------
// Header macros

std::string ExpandHeaderMacros(const FaxSession& session, const std::string& text, std::time_t now)
{
    const FaxData& fd = *session.Fax;
    std::string s = CutText(text, kFileNameMax);
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find('$', from);
        if (at == std::string::npos)
            break;
        // A macro reaches from the '$' to the next space or the end, and the whole word is
        // replaced although only its first letter counts. "Page $P of $N" on page 2 of 5 without a
        // cover gives "Page 2 of 5".
        std::size_t end = s.find(' ', at);
        if (end == std::string::npos)
            end = s.size();
        // A '$' with nothing behind it gives key 0; like an unknown letter, it is removed and
        // nothing takes its place.
        const char key = at + 1 < end ? AsciiUpper(s[at + 1]) : 0;
        s.erase(at, end - at);

        std::string rep;
        char buf[64];
        std::tm tm{};
        switch (key) {
        // Date and time are both formed from the one now value, so they belong to the same moment;
        // %x and %X follow the program's locale.
        case 'D':
            localtime_r(&now, &tm);
            std::strftime(buf, sizeof buf, "%x", &tm);
            rep = buf;
            break;
        case 'T':
            localtime_r(&now, &tm);
            std::strftime(buf, sizeof buf, "%X", &tm);
            rep = buf;
            break;
        case 'F': rep = fd.HeaderSender; break;
        case 'R': rep = fd.HeaderRecipient; break;
        case 'S': rep = fd.HeaderTitle; break;
        case 'I': rep = fd.StationID; break;
        case 'N': rep = std::to_string(fd.PageCount + fd.CoverPages); break;
        case 'P':
            // The cover counts as page 1 and moves the document's pages up by one, so Page 1
            // prints as 2, in step with the total for $N. Without a cover Page is printed as it
            // is.
            if (fd.CoverPages > 0)
                rep = fd.CoverPending ? "1" : std::to_string(fd.Page + 1);
            else
                rep = std::to_string(fd.Page);
            break;
        default: break;
        }
        s.insert(at, rep);
        // The limit is applied after each insertion, because a replacement can be longer than its
        // macro.
        if (s.size() > kFileNameMax)
            s.resize(kFileNameMax);
        // Search on after the inserted text: a replacement holding a '$' is
        // text, not another macro (and must not make the expansion endless).
        from = std::min(at + rep.size(), s.size());
    }
    return s;
}

std::string ExpandHeaderMacros(const FaxSession& session, const std::string& text)
{
    return ExpandHeaderMacros(session, text, std::time(nullptr));
}

// ---------------------------------------------------------------------------
// Progress

void GetProgress(FaxSession& session, uint16_t& pageCount, uint16_t& page, int32_t& pageSize, int32_t& bytesDone)
{
    const FaxData& fd = *session.Fax;
    if (fd.Sending) {
        pageCount = FileHeaderPageCount(session.Pages);
        page = fd.CoverPending ? 0 : static_cast<uint16_t>(fd.Page);
        // PageBytesDone includes bytes still waiting in the port's output buffer, so these are
        // taken off: 5000 done with 1200 waiting reports 3800.
        int u = PortOutUsed(fd.Port);
        // A single waiting byte counts as none, so 5000 done with 1 waiting reports 5000.
        if (u == 1)
            u = 0;
        bytesDone = fd.PageBytesDone - u;
        // More can be waiting than this page has counted, for example 100 done and 300 waiting;
        // the result is then 0 and not -200.
        if (bytesDone < 0)
            bytesDone = 0;
        pageSize = fd.PageLength;
    } else {
        // When receiving, the page total and page size are reported as 0, so a caller must not
        // divide by them.
        pageCount = 0;
        page = static_cast<uint16_t>(fd.Page);
        bytesDone = fd.PageBytesDone;
        pageSize = 0;
    }
}
