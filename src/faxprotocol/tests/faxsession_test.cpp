/*
 * Checks the session layer of the fax engine: status texts, notices to the sink, receive file
 * names, header macros, start and end of a session, progress, cancel and the clock. Tests that
 * need a session build a ModemRig, which ties a logging modem and a recording sink to a virtual
 * clock, so nothing waits in real time. The start and end tests compare the modem's trigger log
 * and the sink's notices entry by entry, which makes the order of engine calls part of the
 * contract. Their prepare and machine callbacks are free functions and share state with the
 * fixture through globals, which the fixture's constructor resets for each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "faxprotocol/faxsession.h"
#include "platform/base/fxerrors.h"
#include "faxprotocol/tests/fakeport.h"
#include "testing/util/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder of its own for each test that creates files, so that the counted names start
// from a known state.
class TempDir {
public:
    // The stream is a temporary, so the file is flushed and closed by the end of the statement. It
    // holds the single byte "x", which lets a test notice later whether the file was overwritten.
    void Touch(const std::string& name) const { std::ofstream(path + "/" + name) << "x"; }
    // Must stay declared before path: members are initialised in declaration order, and path is
    // taken from this object.
    testing_fx::TTempDir tmp{"faxsession"};
    std::string path = tmp.Path();
};

} // namespace

TEST(FaxStatusText, Table)
{
    // Codes without a text, such as the gap at 8, the first one past the end at 43 and negative
    // ones, must give an empty string and not an error.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Initializing modem for fax processing"},
        {3, "Busy, waiting until redial..."},
        {7, "Page accepted by remote"},
        {8, ""},
        {20, "Waiting for incoming call"},
        {28, "Got Class 2 FHNG code"},
        {40, "Getting connection params"},
        {41, "Got called-station ID"},
        {42, "User abort"},
        {43, ""},
        {-1, ""},
        {13001, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadStatusText(c.code), c.text) << c.code;
    // Runs through the whole range, including the codes the table leaves out, because each text
    // has to fit the length limit.
    for (int code = 1; code <= 42; ++code)
        EXPECT_LE(LoadStatusText(code).size(), kStatusTextMax);
}

TEST(FaxData, CreateSetsDefaultsAndCutsTheStationId)
{
    std::unique_ptr<FaxData> fd;
    // The number has 24 digits and is cut to the first 20. The null sink is enough here because no
    // notice is sent.
    ASSERT_EQ(CreateFaxData(fd, "123456789012345678901234", 0, nullptr), 0);
    EXPECT_EQ(fd->StationID, "12345678901234567890");
    EXPECT_EQ(fd->DialAttempts, 1);
    EXPECT_EQ(fd->Options, 0);
    EXPECT_EQ(fd->StatusInterval, 1u);
    EXPECT_EQ(fd->FaxFileExt, "FXI");
    EXPECT_FALSE(fd->Running);
    EXPECT_EQ(DisposeFaxData(fd), 0);
    // Disposing also clears the caller's pointer, so a disposed record can be told from a live
    // one.
    EXPECT_EQ(fd, nullptr);
}

TEST(FaxNotices, ErrorCodesSurviveTheSixteenBitWParam)
{
    // A negative code travels as its low 16 bits: -6005 becomes 65536 - 6005 = 59531, and
    // NoticeErrorCode has to restore the sign. The loop below includes both ends of the signed
    // 16-bit range, -32768 and 32767.
    EXPECT_EQ(static_cast<uint16_t>(ecCancelRequested & 0xFFFF), 59531);
    for (int code : {0, -1, -6005, -8070, -32768, 100, 32767})
        EXPECT_EQ(NoticeErrorCode(static_cast<uint16_t>(code & 0xFFFF)), code);
}

TEST(FaxNotices, AnswersAndTimeOuts)
{
    ModemRig t;
    RecordingSink& sink = t.sink;

    // No answer within the time-out: no next fax, the call refused.
    EXPECT_FALSE(AskNextFax(t.session));
    EXPECT_FALSE(AskAccept(t.session));
    // The low byte of 0x101 is 1, which means yes; that of 0x100 is 0, which means no, although
    // the whole value is not zero.
    sink.replies[FXM_NEXTFAX] = {true, 0x101, {}};
    sink.replies[FXM_ACCEPT] = {true, 0x100, {}}; // only the low byte counts
    EXPECT_TRUE(AskNextFax(t.session));
    EXPECT_FALSE(AskAccept(t.session));

    // Besides telling the sink, this stores the code in LastError, the value that the finish
    // notice carries when the session ends.
    NotifyError(t.session, ecFaxTrainError);
    EXPECT_EQ(t.fd().LastError, ecFaxTrainError);
    NotifyStatus(t.session, true, false);
    NotifyStatus(t.session, false, true);
    NotifyStatus(t.session, false, false);
    NotifyLog(t.session, lcReceiveOk);
    // Four questions and five notifications make nine, so the notifications begin at index 4. The
    // status flags map to wParam 1 for the first argument, 2 for the second and 0 for neither.
    ASSERT_EQ(sink.notices.size(), 9u);
    EXPECT_EQ(sink.notices[4].msg, FXM_ERROR);
    EXPECT_EQ(sink.notices[4].wParam, ecFaxTrainError);
    EXPECT_EQ(sink.notices[5].wParam, 1);
    EXPECT_EQ(sink.notices[6].wParam, 2);
    EXPECT_EQ(sink.notices[7].wParam, 0);
    EXPECT_EQ(sink.notices[8].msg, FXM_LOG);
    EXPECT_EQ(sink.notices[8].wParam, lcReceiveOk);
}

TEST(FaxNotices, FileNameFromTheComponentOrTheNextCountedName)
{
    TempDir dir;
    // With number 1 taken, the engine's own choice has to be number 2.
    dir.Touch("FAX0001.FXI");
    ModemRig t;
    RecordingSink& sink = t.sink;
    t.fd().DestinationDir = dir.path;

    // Unanswered: the engine names the file itself.
    t.fd().FaxFile = "stale";
    AskFaxName(t.session);
    EXPECT_EQ(t.fd().FaxFile, dir.path + "/FAX0002.FXI");

    // Answered with a name.
    sink.replies[FXM_FAXNAME] = {true, 0, "/tmp/Mixed.Case.fxi"};
    AskFaxName(t.session);
    EXPECT_EQ(t.fd().FaxFile, "/tmp/Mixed.Case.fxi");

    // Answered by a handler that stored the name on the session directly.
    sink.replies[FXM_FAXNAME] = {true, 0, {}};
    // The sink runs onSend before it returns the reply, so the name is already stored when
    // AskFaxName sees an answer with empty text. That empty text must not wipe the stored name.
    sink.onSend = [](FaxSession& s, uint16_t msg, int32_t) {
        if (msg == FXM_FAXNAME)
            SetReceiveFileName(s, "direct.fxi");
    };
    AskFaxName(t.session);
    EXPECT_EQ(t.fd().FaxFile, "direct.fxi");
}

TEST(ReceiveNames, CountedNames)
{
    TempDir dir;
    ModemRig t;

    struct Case {
        std::string destination;
        std::string ext;
        std::vector<std::string> present;
        std::string expected;
    };
    // The first two cases expect the same name in the same folder: the function only proposes a
    // name and creates no file. They also show that a trailing slash in the destination is not
    // doubled.
    const std::vector<Case> cases = {
        {dir.path, "FXI", {}, dir.path + "/FAX0001.FXI"},
        {dir.path + "/", "FXI", {}, dir.path + "/FAX0001.FXI"},
        {"", "FXI", {}, "FAX0001.FXI"}, // the current folder (the tests run in the build tree)
        {dir.path, "TIF", {}, dir.path + "/FAX0001.TIF"},
        {dir.path, "FXI", {"FAX0001.FXI", "FAX0002.FXI"}, dir.path + "/FAX0003.FXI"},
        // A differently spelt name is another file here.
        {dir.path, "FXI", {"fax0001.fxi"}, dir.path + "/FAX0001.FXI"},
    };
    for (const Case& c : cases) {
        for (const auto& p : c.present)
            dir.Touch(p);
        t.fd().DestinationDir = c.destination;
        t.fd().FaxFileExt = c.ext;
        EXPECT_EQ(MakeCountedReceiveName(t.session), c.expected) << c.destination << " " << c.ext;
        // Each case needs an empty folder. If FAX0001 and FAX0002 of the fifth case stayed, the
        // last case would get FAX0003 where FAX0001 is expected.
        for (const auto& p : c.present)
            fs::remove(dir.path + "/" + p);
    }
}

TEST(ReceiveNames, AnythingThatExistsIsTaken)
{
    TempDir dir;
    ModemRig t;
    t.fd().DestinationDir = dir.path;
    fs::create_directory(dir.path + "/FAX0001.FXI");
    // The link's target does not exist, so a check that follows links would take this name for
    // free. The name counts as taken because the link itself exists.
    ASSERT_EQ(symlink("/nonexistent/target", (dir.path + "/FAX0002.FXI").c_str()), 0);
    dir.Touch("FAX0003.FXI");
    EXPECT_EQ(MakeCountedReceiveName(t.session), dir.path + "/FAX0004.FXI");
}

TEST(ReceiveNames, NoFreeNameGivesNoName)
{
    TempDir dir;
    ModemRig t;
    t.fd().DestinationDir = dir.path;
    char name[16];
    // Fills all the names that four digits allow. The counter must then give up with an empty
    // name, neither wrapping round to 1 nor growing a fifth digit.
    for (int n = 1; n <= 9999; ++n) {
        std::snprintf(name, sizeof name, "FAX%04d.FXI", n);
        std::FILE* f = std::fopen((dir.path + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(MakeCountedReceiveName(t.session), "");
}

TEST(ReceiveNames, DatedNamesBeginWithMonthAndDay)
{
    TempDir dir;
    ModemRig t;
    t.fd().DestinationDir = dir.path;
    std::tm tm{};
    tm.tm_year = 2027 - 1900;
    // Months count from 0, so 1 is February and the name starts with 0203. The hour is set to noon
    // so that a shift of an hour in local time could not change the day.
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 12;
    const std::time_t feb3 = std::mktime(&tm);
    EXPECT_EQ(MakeDatedReceiveName(t.session, feb3), dir.path + "/02030001.FXI");
    dir.Touch("02030001.FXI");
    EXPECT_EQ(MakeDatedReceiveName(t.session, feb3), dir.path + "/02030002.FXI");
}

TEST(HeaderMacros, Table)
{
    ModemRig t("+49 30 1234");
    FaxData& fd = t.fd();
    fd.HeaderSender = "Ann";
    fd.HeaderRecipient = "Bob";
    fd.HeaderTitle = "Offer";
    fd.PageCount = 3;

    struct Case {
        int coverPages;
        bool coverPending;
        int page;
        std::string in;
        std::string out;
    };
    // $N is PageCount plus CoverPages, here 3 + 2 = 5. A macro takes its first letter in either
    // case and swallows everything up to the next space: "$Pages" gives just the page number,
    // "$P/$N" loses its second half and "$I)" loses the bracket. An unknown letter or a lone "$"
    // expands to nothing, while the spaces around it stay.
    const std::vector<Case> cases = {
        {2, true, 0, "Page $P of $N", "Page 1 of 5"},
        {2, false, 1, "Page $P of $N", "Page 2 of 5"},
        {0, false, 2, "Page $P of $N", "Page 2 of 3"},
        {0, false, 2, "$Pages", "2"},
        {0, false, 2, "$p/$n end", "2 end"},
        {0, false, 1, "$P/$N", "1"},
        {0, false, 1, "From $F to $r: $s ($I)", "From Ann to Bob Offer (+49 30 1234"},
        {0, false, 1, "From $F to $r $S $i", "From Ann to Bob Offer +49 30 1234"},
        {0, false, 1, "a $Q b $", "a  b "},
        {0, false, 1, "no macros", "no macros"},
    };
    for (const Case& c : cases) {
        fd.CoverPages = c.coverPages;
        fd.CoverPending = c.coverPending;
        fd.Page = c.page;
        EXPECT_EQ(ExpandHeaderMacros(t.session, c.in), c.out) << c.in;
    }
}

TEST(HeaderMacros, ReplacementsWithDollarsEndAndLongTextsAreCut)
{
    ModemRig t("ID$P");
    // The sender and the station ID contain macros themselves. Inserted text is not scanned again,
    // otherwise "$F" would expand without end.
    t.fd().HeaderSender = "$F $F";
    t.fd().Page = 4;
    EXPECT_EQ(ExpandHeaderMacros(t.session, "$F and $I, page $P"), "$F $F and ID$P page 4");
    // 300 letters, a space and the one-digit page number would make 302 characters; the result is
    // cut to the limit.
    const std::string longText = std::string(300, 'x') + " $P";
    EXPECT_EQ(ExpandHeaderMacros(t.session, longText).size(), kFileNameMax);
}

TEST(HeaderMacros, DateAndTimeOfTheClock)
{
    ModemRig t;
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 19;
    tm.tm_hour = 5;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    // Comes before the strftime calls because mktime also normalises tm, so the expected text and
    // the engine's text describe the same local time. Using the %x and %X formats keeps the test
    // independent of the locale.
    const std::time_t when = std::mktime(&tm);
    char date[64], time[64];
    std::strftime(date, sizeof date, "%x", &tm);
    std::strftime(time, sizeof time, "%X", &tm);
    EXPECT_EQ(ExpandHeaderMacros(t.session, "$D $t", when), std::string(date) + " " + time);
}

TEST(SendFiles, KeepTheirCaseAndAreCut)
{
    ModemRig t;
    // 50 digits are cut to 40. The paths keep their capitals and spaces, since a changed spelling
    // would name another file.
    SetSendFiles(t.session, std::string(50, '5'), "/home/u/Fax Files/Brief.fxi", "Cover.Txt");
    EXPECT_EQ(t.fd().PhoneNumber, std::string(40, '5'));
    EXPECT_EQ(t.fd().FaxFile, "/home/u/Fax Files/Brief.fxi");
    EXPECT_EQ(t.fd().CoverFile, "Cover.Txt");
}

// ---------------------------------------------------------------------------
// Session start and end

namespace {

// Lets the callbacks below write to the same log as the port, so that their calls appear in
// sequence with the trigger calls. The fixture sets it before a session starts.
LoggingModem* g_port = nullptr;
int g_machineCalls = 0;
// Makes TestMachine end the session from within its first call, while StartSession is still
// running.
bool g_endInKick = false;
bool g_prepareFails = false;

// Stands in for the prepare step. Success is signalled by setting Running; on failure it reports
// an error and leaves Running false, which stops StartSession before the machine is called.
void TestPrepare(FaxSession& s)
{
    g_port->log.push_back("Prepare");
    if (g_prepareFails) {
        NotifyError(s, ecFaxInitError);
        return;
    }
    s.Fax->Running = true;
}

// Stands in for the state machine and logs the message and trigger it was given.
void TestMachine(uintptr_t, uint16_t msg, int32_t trigger, uint32_t data)
{
    ++g_machineCalls;
    g_port->log.push_back("Machine " + std::to_string(msg) + " " + std::to_string(trigger));
    // The upper 16 bits of data hold the port handle, and the session is found through the port's
    // slot. The slot must therefore be filled before the first machine call.
    auto* s = static_cast<FaxSession*>(PortGetSlot(static_cast<int32_t>(data >> 16), kSessionSlot));
    if (g_endInKick)
        EndSession(*s);
}

// Here port is the modem object, while t.port is its handle. The member t is declared first
// because both references are bound to parts of it.
struct SessionStartEnd : ::testing::Test {
    SessionStartEnd() : port(*t.modem), sink(t.sink)
    {
        g_port = &port;
        g_machineCalls = 0;
        g_endInKick = false;
        g_prepareFails = false;
    }
    ModemRig t;
    LoggingModem& port;
    RecordingSink& sink;
};

} // namespace

TEST_F(SessionStartEnd, StartCreatesTriggersKicksThenRegisters)
{
    StartSession(t.session, TestPrepare, TestMachine);
    // The machine gets a first call with message 0 before its procedure is registered, so no port
    // event can reach it ahead of that kick. The status timer, handle 2, is armed last.
    const std::vector<std::string> expected = {
        "SetLengthTrigger 1",   "AddTimerTrigger 1",    "AddTimerTrigger 2", "AddStatusTrigger 3 3",
        "AddStatusTrigger 4 4", "AddStatusTrigger 1 5", "Prepare",           "Machine 0 0",
        "AddTriggerProc",       "ArmTimer 2 18 on",
    };
    EXPECT_EQ(port.log, expected);
    EXPECT_EQ(port.registered, 1);
    EXPECT_EQ(PortGetSlot(t.port, kSessionSlot), &t.session);
    EXPECT_TRUE(t.fd().Running);
    EXPECT_TRUE(port.ProtocolActive());
    EXPECT_TRUE(sink.notices.empty());

    port.log.clear();
    t.fd().LastError = ecCancelRequested;
    EndSession(t.session);
    // The length trigger has no handle and so no removal entry. The five handles go first, then
    // the procedure.
    const std::vector<std::string> ended = {
        "RemoveTrigger 1", "RemoveTrigger 2", "RemoveTrigger 3",
        "RemoveTrigger 4", "RemoveTrigger 5", "RemoveTriggerProc",
    };
    EXPECT_EQ(port.log, ended);
    EXPECT_FALSE(port.ProtocolActive());
    EXPECT_TRUE(port.registered == 0);
    EXPECT_FALSE(t.fd().Running);
    ASSERT_EQ(sink.notices.size(), 1u);
    EXPECT_EQ(sink.notices[0].msg, FXM_FINISH);
    EXPECT_EQ(NoticeErrorCode(sink.notices[0].wParam), ecCancelRequested);
}

TEST_F(SessionStartEnd, FailedTriggerEndsBeforeAnythingRuns)
{
    // Lets the main timer succeed and the status timer fail, so the session has to end with its
    // triggers only partly created.
    port.failTimerTriggerAt = 2;
    StartSession(t.session, TestPrepare, TestMachine);
    EXPECT_EQ(g_machineCalls, 0);
    EXPECT_EQ(std::count(port.log.begin(), port.log.end(), "Prepare"), 0);
    EXPECT_TRUE(port.registered == 0);
    ASSERT_EQ(sink.notices.size(), 2u);
    EXPECT_EQ(sink.notices[0].msg, FXM_ERROR);
    EXPECT_EQ(sink.notices[0].wParam, ecNoMoreTriggers);
    EXPECT_EQ(sink.notices[1].msg, FXM_FINISH);
    EXPECT_EQ(NoticeErrorCode(sink.notices[1].wParam), ecNoMoreTriggers);
}

TEST_F(SessionStartEnd, FailedPrepareSendsLastStatusAndFinish)
{
    g_prepareFails = true;
    StartSession(t.session, TestPrepare, TestMachine);
    EXPECT_EQ(g_machineCalls, 0);
    EXPECT_TRUE(port.registered == 0);
    // A failed prepare yields a status notice with the "last" flag, wParam 2, between the error
    // and the finish. A failed trigger, as in the test above, yields only error and finish.
    ASSERT_EQ(sink.notices.size(), 3u);
    EXPECT_EQ(sink.notices[0].msg, FXM_ERROR);
    EXPECT_EQ(sink.notices[1].msg, FXM_STATUS);
    EXPECT_EQ(sink.notices[1].wParam, 2);
    EXPECT_EQ(sink.notices[2].msg, FXM_FINISH);
    EXPECT_EQ(NoticeErrorCode(sink.notices[2].wParam), ecFaxInitError);
}

TEST_F(SessionStartEnd, KickThatEndsTheSessionIsNeverRegistered)
{
    g_endInKick = true;
    StartSession(t.session, TestPrepare, TestMachine);
    EXPECT_EQ(g_machineCalls, 1);
    // The session ended inside the kick, so StartSession has to look at its state again
    // afterwards. Registering anyway would leave a procedure on the port for a session that is
    // over.
    EXPECT_TRUE(port.registered == 0);
    EXPECT_EQ(std::count(port.log.begin(), port.log.end(), "AddTriggerProc"), 0);
    EXPECT_FALSE(t.fd().Running);
    ASSERT_EQ(sink.notices.size(), 1u);
    EXPECT_EQ(sink.notices[0].msg, FXM_FINISH);
}

TEST_F(SessionStartEnd, FailedRegistrationIsReportedAndEnds)
{
    // Registration comes after the kick, so the session is already running when this fails. The
    // port's code reaches the sink unchanged.
    port.triggerProcResult = -2005;
    StartSession(t.session, TestPrepare, TestMachine);
    EXPECT_FALSE(t.fd().Running);
    ASSERT_EQ(sink.notices.size(), 2u);
    EXPECT_EQ(sink.notices[0].msg, FXM_ERROR);
    EXPECT_EQ(sink.notices[0].wParam, -2005);
    EXPECT_EQ(sink.notices[1].msg, FXM_FINISH);
}

TEST_F(SessionStartEnd, SessionRunsAgainOnTheSameRecords)
{
    StartSession(t.session, TestPrepare, TestMachine);
    EndSession(t.session);
    port.log.clear();
    StartSession(t.session, TestPrepare, TestMachine);
    EXPECT_EQ(port.registered, 1);
    EndSession(t.session);
    // Every trigger of the second run is removed once.
    EXPECT_EQ(std::count_if(port.log.begin(), port.log.end(),
                            [](const std::string& s) { return s.rfind("RemoveTrigger ", 0) == 0; }),
              5);
    // The log is not cleared before this call, so a count that stays at 5 proves that the handles
    // were forgotten after the first end.
    EndSession(t.session); // a second end removes nothing more
    EXPECT_EQ(std::count_if(port.log.begin(), port.log.end(),
                            [](const std::string& s) { return s.rfind("RemoveTrigger ", 0) == 0; }),
              5);
}

TEST_F(SessionStartEnd, ProgressOfSendAndReceive)
{
    t.fd().Sending = true;
    // The page count that GetProgress reports while sending comes from this byte of the file
    // header.
    t.pf().FileHeaderImage[32] = 7;
    // Output waiting in the port's buffer has not gone out yet.
    auto queue = [&](int n) {
        // Drops what the previous case queued, so that the buffer holds exactly n bytes.
        t.modem->FlushOut();
        const std::string bytes(static_cast<std::size_t>(n), 'x');
        PortPutBlock(t.port, bytes.data(), bytes.size());
    };
    t.fd().Page = 3;
    t.fd().PageBytesDone = 1000;
    t.fd().PageLength = 5000;
    uint16_t count = 0, page = 0;
    int32_t size = 0, done = 0;
    struct {
        bool cover;
        int outUsed;
        uint16_t page;
        // Waiting bytes are taken off the bytes done: 1000 - 400 = 600. A single waiting byte is
        // not deducted, and 2000 waiting bytes give 0, not a negative number. A pending cover is
        // reported as page 0.
        int32_t done;
    } cases[] = {{false, 0, 3, 1000}, {false, 1, 3, 1000}, {false, 400, 3, 600}, {true, 2000, 0, 0}};
    for (const auto& c : cases) {
        t.fd().CoverPending = c.cover;
        queue(c.outUsed);
        GetProgress(t.session, count, page, size, done);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(size, 5000);
        EXPECT_EQ(done, c.done);
    }
    // When receiving, the page count and size are reported as 0, and the 2000 bytes still queued
    // no longer reduce the bytes done.
    t.fd().Sending = false;
    GetProgress(t.session, count, page, size, done);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(done, 1000);
}

TEST(FaxClock, MillisecondsAndPausesOnTheCurrentClock)
{
    // Starts 10 ms below the 31-bit limit. Adding 20 to 0x7FFFFFF5 gives 0x80000009, and with the
    // top bit masked off 9 remains.
    VirtualClock clock(0x7FFFFFFF - 10);
    ScopedClock use(clock);
    EXPECT_EQ(MsClock(), 0x7FFFFFF5u);
    DelayMs(20);
    EXPECT_EQ(MsClock(), 9u); // 31 bits
    DelayMs(0);
    EXPECT_EQ(MsClock(), 9u);
}

// ---------------------------------------------------------------------------
// What every machine call does first

TEST_F(SessionStartEnd, EventsOfTheSessionAndTheStatusTimer)
{
    StartSession(t.session, TestPrepare, TestMachine);
    const FaxData& fd = t.fd();
    // A data message maps to the data trigger whatever handle it carries, and so do the start kick
    // (0) and a cancel, so that the machine acts on them. Handles that are not the session's own,
    // and its modem status trigger, map to -1.
    const struct {
        uint16_t msg;
        int32_t trigger;
        int32_t mapped;
    } events[] = {
        {PortMsgDataAvail, 0, fd.DataTrigger},
        {PortMsgDataAvail, 99, fd.DataTrigger},
        {PortMsgDataTrigger, 7, -1},
        {PortMsgTimer, fd.MainTimer, fd.MainTimer},
        {PortMsgTimer, fd.StatusTimer, fd.StatusTimer},
        {PortMsgStatus, fd.OutFreeTrigger, fd.OutFreeTrigger},
        {PortMsgStatus, fd.OutUsedTrigger, fd.OutUsedTrigger},
        {PortMsgStatus, fd.ModemStatusTrigger, -1},
        {PortMsgTimer, 42, -1},
        {0, 0, fd.DataTrigger},
        {FXM_CANCEL, 0, fd.DataTrigger},
    };
    for (const auto& e : events)
        EXPECT_EQ(SessionTriggerOf(fd, e.msg, e.trigger), e.mapped) << e.msg << " " << e.trigger;

    // Removes the arming done by StartSession, so that the count at the end covers just the calls
    // below.
    port.log.clear();
    // True means the event is used up: the status timer's own event sends a status, arms the timer
    // again and has nothing for the machine.
    EXPECT_TRUE(HandleStatusEvent(t.session, fd.StatusTimer));
    EXPECT_FALSE(HandleStatusEvent(t.session, fd.MainTimer)); // nothing changed: nothing sent
    t.fd().StatusChanged = true;
    EXPECT_FALSE(HandleStatusEvent(t.session, fd.MainTimer)); // sent, but the event goes on
    EXPECT_FALSE(t.fd().StatusChanged);
    ASSERT_EQ(sink.notices.size(), 2u);
    EXPECT_EQ(sink.notices[0].msg, FXM_STATUS);
    EXPECT_EQ(sink.notices[0].wParam, 0);
    // One arming for the timer event and one for the changed status; the call with nothing changed
    // adds none.
    EXPECT_EQ(std::count(port.log.begin(), port.log.end(), "ArmTimer 2 18 on"), 2);
}

namespace {

std::vector<uint16_t> g_messages;

// Ends the session on a cancel and otherwise just records the message, so the list shows which
// calls reached the machine.
void RecordingMachine(uintptr_t, uint16_t msg, int32_t, uint32_t data)
{
    g_messages.push_back(msg);
    if (msg == FXM_CANCEL) {
        auto* s = static_cast<FaxSession*>(PortGetSlot(static_cast<int32_t>(data >> 16), kSessionSlot));
        EndSession(*s);
    }
}

} // namespace

TEST_F(SessionStartEnd, CancelRunsOnTheDispatcherOnce)
{
    g_messages.clear();
    // Before the start there is no session to cancel, so the request is refused.
    EXPECT_NE(RequestCancel(t.session), 0); // no session yet
    StartSession(t.session, TestPrepare, RecordingMachine);
    ASSERT_EQ(g_messages, std::vector<uint16_t>{0}); // the start kick
    EXPECT_EQ(RequestCancel(t.session), 0);
    EXPECT_EQ(RequestCancel(t.session), 0);
    EXPECT_EQ(g_messages.size(), 1u); // not on the calling thread
    // Running the modem delivers the queued requests. Until then the list holds only the start
    // kick.
    t.modem->Run(10);
    // The first request ends the session; the second finds it ended.
    EXPECT_EQ(g_messages, (std::vector<uint16_t>{0, FXM_CANCEL}));
    EXPECT_FALSE(t.fd().Running);
}

TEST(ReceiveNames, NewFaxFilesAreCreatedExclusively)
{
    TempDir dir;
    ModemRig t;
    EXPECT_EQ(OpenNewFaxFile(t.session), ecNoFilename);
    t.fd().FaxFile = dir.path + "/FAX0001.FXI";
    ASSERT_EQ(OpenNewFaxFile(t.session), 0);
    ASSERT_NE(t.pf().DataFile, nullptr);
    std::fputs("new", t.pf().DataFile);
    std::fclose(t.pf().DataFile);
    // The test closed the file itself, so it clears the pointer; the checks below rely on a failed
    // open leaving it null.
    t.pf().DataFile = nullptr;

    // An existing file, a folder or a link is never replaced.
    dir.Touch("kept.fxi");
    fs::create_directory(dir.path + "/folder.fxi");
    // This link points at an existing file: an open that followed it would reach kept.fxi and
    // could empty it.
    ASSERT_EQ(symlink((dir.path + "/kept.fxi").c_str(), (dir.path + "/link.fxi").c_str()), 0);
    for (const char* name : {"FAX0001.FXI", "kept.fxi", "folder.fxi", "link.fxi"}) {
        t.fd().FaxFile = dir.path + "/" + name;
        EXPECT_LT(OpenNewFaxFile(t.session), 0) << name;
        EXPECT_EQ(t.pf().DataFile, nullptr);
    }
    std::ifstream kept(dir.path + "/kept.fxi");
    std::string content;
    kept >> content;
    // Still the byte that Touch wrote, so neither the direct attempt nor the one through the link
    // changed the file.
    EXPECT_EQ(content, "x");
    // A missing folder is an error; it is not created on the way.
    t.fd().FaxFile = "/nonexistent-folder/FAX0001.FXI";
    EXPECT_LT(OpenNewFaxFile(t.session), 0);
}
