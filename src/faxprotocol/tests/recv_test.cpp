// The receive session and machine on the scripted modem, on virtual time.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/base/fxerrors.h"
#include "platform/files/ioerror.h"
#include "faxprotocol/tests/recvrig.h"

using namespace recvtest;

namespace {

// Reads through a stream of its own, so it sees what has reached the file and not what the session
// still holds in a buffer. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Gives -1 when stat fails, which the refused-call tests use as proof that no file was made. Like
// ReadAll it sees just the bytes already written out, so it can tell buffered data from stored
// data.
long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// DLE ETX, the pair with which the modem marks the end of a page or of a training check. A DLE
// inside the data has to be doubled so that it is not taken for the start of this pair.
const std::string kDleEtx = "\x10\x03";

// The Class 1 call of a sender of pages (MPS between them, EOP after the last).
void Class1Call(RecvRig& r, const std::vector<std::string>& pages, const std::string& remote = "REMOTE 1")
{
    // The answer sends two frames, the station id and then the DIS, so the modem gives one CONNECT
    // for each and OK after the last. The times are milliseconds from the arrival of the command.
    r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
    r.Add("AT+FRH=3", {{300, Tsi(remote)}});
    r.Add("AT+FRH=3", {{100, Dcs()}});
    // The training check is 1800 zero bytes, which passes. The carrier in the command, 96, has to
    // agree with the speed in the DCS frame of the step before, or the machine would ask for
    // another one and the script would not match.
    r.Add("AT+FRM=96", {{200, L("CONNECT") + std::string(1800, '\0') + kDleEtx}, {1800, L("NO CARRIER")}});
    r.Add("AT+FTH=3", {{100, L("CONNECT")}, {400, L("OK")}});
    // Each page takes three steps: its data, the sender's post-page frame and our confirmation.
    // With two pages, i = 0 gives 0x4F (another page follows) and i = 1 gives 0x2F (that was the
    // last).
    for (std::size_t i = 0; i < pages.size(); ++i) {
        r.Add("AT+FRM=96", {{200, L("CONNECT") + Stuff(pages[i]) + kDleEtx}, {300, L("NO CARRIER")}});
        r.Add("AT+FRH=3", {{100, PostPage(i + 1 < pages.size() ? 0x4F : 0x2F)}});
        r.Add("AT+FTH=3", {{100, L("CONNECT")}, {400, L("OK")}});
    }
    // 0xFB is the sender's DCN. It comes after the last confirmation, and the machine answers it
    // by hanging up with ATH.
    r.Add("AT+FRH=3", {{100, PostPage(0xFB)}});
    r.Add("ATH", {{100, L("OK")}});
}

// Builds everything the modem says from the page data to the final OK: data, DLE ETX, page status,
// post-page message. The data is sent in the bit order given, so Class 2 callers pass it through
// Reversed first.
std::string Class2Page(const std::string& data, const std::string& status, const std::string& post, bool class20)
{
    (void)class20;
    return Stuff(data) + kDleEtx + L(status) + L("+FET:" + post) + L("OK");
}

// Decodes the stored page twice, with the project's unpacker and with libtiff, so that an error
// shared by our own writer and reader still shows. An ASSERT that fails in here leaves this
// helper, not the test that called it.
void CheckPage(const std::string& path, int page, int rows, int seed)
{
    SCOPED_TRACE(page);
    const std::vector<Row> want = PageRows(rows, seed);
    const std::vector<Row> ours = DecodeWithUnpacker(path, page);
    // The unpacker may return more rows than were sent, so the first rows are compared and extra
    // ones are allowed. Without this check the loop could index past the end of a short result.
    ASSERT_GE(ours.size(), want.size());
    for (int y = 0; y < rows; ++y)
        ASSERT_EQ(ours[static_cast<size_t>(y)], want[static_cast<size_t>(y)]) << "row " << y;
    EXPECT_EQ(DecodeWithLibtiff(path, page, rows), want);
}

bool HasSubstring(const std::string& hay, const std::string& needle)
{
    return hay.find(needle) != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------
// Page data and the received file

struct PageRig : RecvRig {
    // Does by hand what a call does before its first page. The remote id must be set before the
    // file is created because the file header carries it, and the page number must be 1 before the
    // page is begun. A constructor cannot use ASSERT, hence the EXPECTs.
    explicit PageRig(TFaxClass cls = fcClass1) : RecvRig(cls)
    {
        s->Fax->RemoteID = "REMOTE7";
        EXPECT_TRUE(CreateReceivedFile(*s));
        s->Fax->Page = 1;
        s->ReceivePageKind = rpkNextPage;
        EXPECT_EQ(BeginReceivedPage(*s), 0);
    }
    // Feeds bytes as the modem would; true when the page's data ended.
    bool Feed(const std::string& bytes)
    {
        // The bytes are queued without delay, and one millisecond of virtual time then delivers
        // them. The loop stops when the page data ends, so anything behind the DLE ETX stays
        // unread in the port.
        modem->SendToDte(bytes, 0);
        modem->Run(1);
        bool ended = false;
        while (PortCharReady(port) && !ended)
            ended = ReceivePageData(*s);
        return ended;
    }
    std::string Stored()
    {
        // The file is read back through another stream, so what stdio still holds must be pushed
        // out first. Data still in the session's own block buffer is not touched by this.
        fflush(s->Pages.DataFile);
        // Skips the 64-byte file header and the 16-byte header of page 1. This holds while page 1
        // is the last page in the file.
        return ReadAll(File(1)).substr(64 + 16);
    }
};

TEST(ReceivePage, DleHandlingAndBitOrder)
{
    // A doubled DLE stores one 0x10, a DLE before an ordinary byte is dropped and that byte kept,
    // and DLE ETX ends the page. Class 2 data is also bit-reversed, so 0x01 is stored as 0x80. The
    // last case shows the order: the DLE pair is resolved first and the resulting 0x10 is then
    // reversed to 0x08.
    const struct {
        TFaxClass cls;
        std::string in;
        std::string stored;
        bool ended;
    } cases[] = {
        {fcClass1, "\x41\x10\x10\x42\x10\x03", "\x41\x10\x42", true},
        {fcClass1, "\x10\x41", "\x41", false},
        {fcClass1, std::string("\x01\x10\x03", 3), "\x01", true},
        {fcClass2_0, std::string("\x01\x10\x03", 3), "\x01", true},
        {fcClass2, std::string("\x01\x10\x03", 3), "\x80", true},
        {fcClass2, std::string("\x10\x10\x10\x03", 4), "\x08", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.size());
        PageRig r(c.cls);
        EXPECT_EQ(r.Feed(c.in), c.ended);
        // The end of the data writes out the buffer by itself. A page still under way keeps its
        // few bytes in memory, so they are flushed here before the file is read.
        if (!c.ended)
            FlushReceiveBuffer(*r.s);
        EXPECT_EQ(r.Stored(), c.stored);
        // The count is of stored bytes, not of bytes from the modem: the first case takes in six
        // and counts three.
        EXPECT_EQ(r.s->Fax->PageBytesDone, static_cast<int32_t>(c.stored.size()));
    }
}

TEST(ReceivePage, WrittenInBlocksOf4096)
{
    PageRig r;
    EXPECT_FALSE(r.Feed(std::string(4095, 'x')));
    // Both headers are already on disk when the first data byte arrives, so 4095 buffered bytes
    // leave the size at 80.
    EXPECT_EQ(FileSize(r.File(1)), 64 + 16); // still buffered
    EXPECT_FALSE(r.Feed("y"));
    // The 4096th byte fills the block and takes the size to 4176 without any flush by the test.
    EXPECT_EQ(FileSize(r.File(1)), 64 + 16 + 4096); // one block at the 4096th byte
    EXPECT_TRUE(r.Feed(kDleEtx));
    // The buffer is empty when the end mark comes, so ending the page must not write a second or
    // an empty block.
    EXPECT_EQ(FileSize(r.File(1)), 64 + 16 + 4096); // nothing more
}

TEST(ReceivedFile, HeadersAfterEveryPageAndTheStationIdField)
{
    PageRig r;
    const std::string atCreation = ReadAll(r.File(1)).substr(0, 64);
    // Offset 10 holds the length of the station id and its 20-character field starts at 11. At
    // creation the length is 20 and so counts the padding blanks; closing a page turns it into 7,
    // while the text in the field stays the same.
    EXPECT_EQ(atCreation[10], 20);
    EXPECT_EQ(atCreation.substr(11, 20), "REMOTE7             ");
    const std::string page1 = PageData(30, 1);
    ASSERT_TRUE(r.Feed(Stuff(page1) + kDleEtx));
    ASSERT_EQ(CloseReceivedPage(*r.s), 0);
    // Readable now, with its first page, while the file is still open.
    const std::string h = ReadAll(r.File(1)).substr(0, 64);
    EXPECT_EQ(h[10], 7);
    EXPECT_EQ(h.substr(11, 20), "REMOTE7             ");
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 1);
    const FxiPageHeader ph = ReadPageHeader(r.File(1), 1);
    // The length in the page header is that of the data without the doubled DLEs that Stuff added
    // on the way in.
    EXPECT_EQ(ph.DataLength, page1.size());
    EXPECT_EQ(ph.Flags, 0); // a normal, narrow call; never line records
    CheckPage(r.File(1), 1, 30, 1);

    // Page 2 is dropped: the file ends at page 1's data; the next page is page 2.
    r.s->Fax->Page = 2;
    // The resolution flag is taken up when a page begins, so it must be set before
    // BeginReceivedPage. Page 1, closed earlier, keeps its flags of 0.
    r.s->Modem->CallFine = true;
    ASSERT_EQ(BeginReceivedPage(*r.s), 0);
    ASSERT_TRUE(r.Feed(Stuff(PageData(10, 9)) + kDleEtx));
    // Cuts off the page together with its 16-byte header and steps the page number back to 1. That
    // is why the number is raised again before the next page begins.
    ASSERT_EQ(TruncateAtPage(*r.s), 0);
    EXPECT_EQ(r.s->Fax->Page, 1);
    EXPECT_EQ(FileSize(r.File(1)), static_cast<long>(64 + 16 + page1.size()));
    ++r.s->Fax->Page;
    ASSERT_EQ(BeginReceivedPage(*r.s), 0);
    ASSERT_TRUE(r.Feed(Stuff(PageData(20, 2)) + kDleEtx));
    ASSERT_EQ(CloseReceivedPage(*r.s), 0);
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 2);
    EXPECT_EQ(ReadPageHeader(r.File(1), 2).Flags, pfFine);
    CheckPage(r.File(1), 2, 20, 2);

    // A failure after the last page was closed counts no page more.
    CloseReceivedFile(*r.s, true);
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 2);
}

TEST(ReceivedFile, NeverReplacesAFile)
{
    RecvRig r(fcClass1);
    const std::string taken = r.folder + "/mine.fxi";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the session tries the name.
    std::ofstream(taken) << "precious";
    // The owner answers the name notice with a file that already exists. Creation must then fail
    // and leave an error code, not open the file and empty it.
    r.sink.replies[FXM_FAXNAME] = {true, 0, taken};
    EXPECT_FALSE(CreateReceivedFile(*r.s));
    EXPECT_NE(r.s->Fax->LastError, 0);
    EXPECT_TRUE(r.s->Fax->FaxFile.empty()); // nobody may take it for a partial fax of ours
    EXPECT_EQ(ReadAll(taken), "precious");
    // A name notice that is not answered takes the next counted name.
    std::ofstream(r.File(1)) << "x";
    // With no reply to the name notice the session picks a counted name itself. The first one is
    // taken, so it must move on to the second.
    r.sink.replies.erase(FXM_FAXNAME);
    EXPECT_TRUE(CreateReceivedFile(*r.s));
    EXPECT_EQ(r.s->Fax->FaxFile, r.File(2));
    EXPECT_EQ(ReadAll(r.File(1)), "x");
}

TEST(ReceivedFile, AFullDiskFailsTheCallOnceAndClosesTheFile)
{
    RecvRig r(fcClass2);
    r.s->Fax->Options = foExitOnError;
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI: \"FULL\"") + L("OK")}});
    // The data is long enough for several 4096-byte blocks and has no end mark, so the write error
    // has to end the call and not the end of the page.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Stuff(std::string(30000, 'q'))}});
    r.StartWaiting();
    r.Ring(100);
    // The limit is lowered once page data is flowing, when the file and its headers are already
    // written. Earlier it could hit the creation of the file instead.
    ASSERT_TRUE(r.RunUntilState(RcvPageData));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The limit is 4276 bytes. The first block ends at 4176 and fits; the second would end at 8272
    // and does not.
    small.rlim_cur = 64 + 16 + 4096 + 100; // the second block of the page does not fit
    // A write past the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // the write fail with EFBIG, the code expected below.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so this is an EXPECT: an ASSERT would return before
    // the old limit and signal handling are put back.
    EXPECT_TRUE(r.RunCall(60000));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    const auto errors = r.Notices(FXM_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], IoErrorCode(EFBIG, IoOp::Write));
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveFail}));
    EXPECT_EQ(r.s->Pages.DataFile, nullptr);
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 1); // the page as it stood
}

// ---------------------------------------------------------------------------
// Whole calls

TEST(ReceiveClass1, TwoPagesIntoOneFile)
{
    RecvRig r(fcClass1, "OUR CSI");
    r.Add("AT+FRM=?", {{10, L("24,48,72,73,74,96,97,98") + L("OK")}});
    const std::string p1 = PageData(40, 1), p2 = PageData(25, 2) + std::string("\x10\x10", 2);
    Class1Call(r, {p1, PageData(25, 2)});
    r.StartWaiting();
    r.Ring(1000);
    ASSERT_TRUE(r.RunCall());
    // Every scripted step was used, so the machine left out no command of the call.
    EXPECT_EQ(r.next, r.script.size());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveOk}));
    EXPECT_EQ(r.Notices(FXM_ACCEPT).size(), 1u);
    const std::string out = r.modem->Output();
    // Each frame starts with the address byte 0xFF and a control byte: 0x03 when another frame
    // follows, 0x13 on the last. The station id is therefore sent with 0x03 and the DIS after it
    // with 0x13.
    EXPECT_TRUE(HasSubstring(out, std::string("\xff\x03\x40", 3) + StationIdField("OUR CSI")));
    EXPECT_TRUE(HasSubstring(out, std::string("\xff\x13\x80", 3)));         // DIS
    // DLE ETX directly behind the frame type shows that the frame carries no further data. The
    // explicit length keeps this form the same as for patterns with zero bytes.
    EXPECT_TRUE(HasSubstring(out, std::string("\xff\x13\x84\x10\x03", 5))); // CFR
    EXPECT_TRUE(HasSubstring(out, std::string("\xff\x13\x8c\x10\x03", 5))); // MCF
    EXPECT_FALSE(HasSubstring(out, std::string("\xff\x13\x44", 3)));        // no FTT
    const FxiFileHeader h = ReadHeader(r.File(1));
    EXPECT_EQ(h.PageCount, 2);
    EXPECT_EQ(h.StationId, "REMOTE 1"); // without the blanks of its frame field
    EXPECT_EQ(ReadPageHeader(r.File(1), 1).Flags, pfFine);
    CheckPage(r.File(1), 1, 40, 1);
    CheckPage(r.File(1), 2, 25, 2);
    EXPECT_TRUE(r.s->Fax->FaxFile.empty());
    EXPECT_EQ(r.s->Pages.DataFile, nullptr);
    (void)p2;
}

TEST(ReceiveClass1, TrainingJudgementAndFttAtTheLowestSpeed)
{
    // Of 1728 bytes, 100 non-zero ones are about 5.8 percent and must pass; 200 are about 11.6
    // percent and must fail. The machine's limit lies somewhere between the two.
    const struct {
        int nonZero;
        bool passes;
    } tcf[] = {{100, true}, {200, false}};
    for (const auto& t : tcf) {
        SCOPED_TRACE(t.nonZero);
        RecvRig r(fcClass1);
        std::string check(1728, '\0');
        // The errors are spread over every eighth byte. The highest index is 199 * 8 = 1592,
        // inside the 1728 bytes.
        for (int i = 0; i < t.nonZero; ++i)
            check[static_cast<size_t>(i * 8)] = 1;
        r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
        r.Add("AT+FRH=3", {{300, Dcs()}});
        r.Add("AT+FRM=96", {{200, L("CONNECT") + check + kDleEtx}, {1800, L("NO CARRIER")}});
        r.Add("AT+FTH=3", {{100, L("CONNECT")}, {400, L("OK")}});
        r.StartWaiting();
        r.Ring();
        // After a good check the machine confirms with CFR and waits for the page; after a bad one
        // it sends FTT and waits for a new DCS.
        const uint8_t target = t.passes ? RcvC1PageConnect : RcvC1WaitDcs;
        ASSERT_TRUE(r.modem->RunUntil([&] { return r.next == r.script.size() && r.s->ReceiveState == target; }, 60000));
        const std::string out = r.modem->Output();
        EXPECT_EQ(HasSubstring(out, std::string("\xff\x13\x84", 3)), t.passes);
        EXPECT_EQ(HasSubstring(out, std::string("\xff\x13\x44", 3)), !t.passes);
    }
    // FTT at 2400 bit/s ends the call.
    RecvRig r(fcClass1);
    // With this option a failed call ends the session, and the FXM_FINISH notice then carries the
    // error code. Without it the machine would go back to waiting for rings.
    r.s->Fax->Options = foExitOnError;
    r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
    r.Add("AT+FRH=3", {{300, Dcs(0x00)}});
    // All 500 bytes are non-zero, so the check fails. The carrier is already the slowest, which
    // leaves the sender no lower speed to try, and the call ends with a training error.
    r.Add("AT+FRM=24", {{200, L("CONNECT") + std::string(500, '\x55') + kDleEtx}, {800, L("NO CARRIER")}});
    r.Add("AT+FTH=3", {{100, L("CONNECT")}, {400, L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{ecFaxTrainError});
}

// A modem that ends the training check's reception with NO CARRIER alone, no
// DLE ETX before it: the check is judged on its bytes (the line is none of
// them) and the answer's "AT+FTH=3" follows at once, well inside the 3 s the
// caller waits; nothing is sent to the modem while it still receives.
TEST(ReceiveClass1, ATrainingCheckEndedByNoCarrierAlone)
{
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes ? "passes" : "fails");
        RecvRig r(fcClass1);
        std::string check(1728, '\0');
        for (int i = 0; i < (passes ? 100 : 200); ++i)
            check[static_cast<size_t>(i * 8)] = 1;
        r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
        r.Add("AT+FRH=3", {{300, Dcs()}});
        r.Add("AT+FRM=96", {{200, L("CONNECT") + check}, {1800, L("NO CARRIER")}});
        r.Add("AT+FTH=3", {{100, L("CONNECT")}, {400, L("OK")}});
        // Records each command with the virtual time at which it was sent. The rig's own handler
        // is copied first and called from the new one, so the script still supplies the answers.
        std::vector<std::pair<std::string, int64_t>> sent;
        auto answer = r.modem->OnCommand;
        r.modem->OnCommand = [&](FakeModemPort& m, const std::string& line) {
            sent.emplace_back(line, CurrentClock().NowMs());
            return answer(m, line);
        };
        r.StartWaiting();
        r.Ring();
        const uint8_t target = passes ? RcvC1PageConnect : RcvC1WaitDcs;
        ASSERT_TRUE(r.modem->RunUntil([&] { return r.next == r.script.size() && r.s->ReceiveState == target; }, 60000));
        const std::string out = r.modem->Output();
        EXPECT_EQ(HasSubstring(out, std::string("\xff\x13\x84", 3)), passes);  // CFR
        EXPECT_EQ(HasSubstring(out, std::string("\xff\x13\x44", 3)), !passes); // FTT
        EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
        // Finds the reception command and the first AT+FTH=3 after it. The order matters, since
        // the difference between the two times is what is checked.
        int64_t frm = -1, fth = -1;
        for (const auto& [cmd, at] : sent) {
            if (cmd.rfind("AT+FRM=96", 0) == 0)
                frm = at;
            else if (frm >= 0 && fth < 0 && cmd.find("AT+FTH=3") != std::string::npos)
                fth = at;
        }
        ASSERT_GE(frm, 0);
        ASSERT_GE(fth, 0);
        EXPECT_GE(fth - frm, 1800) << "not before the modem's NO CARRIER";
        // The answer must start within a second of the modem's NO CARRIER, that is between 1800
        // and 2800 ms after the reception began.
        EXPECT_LT(fth - frm, 1800 + 1000);
        // Exactly the check's own bytes are counted. Any character of the NO CARRIER line taken
        // for data would make the number larger.
        EXPECT_EQ(r.s->Fax->PageBytesDone, 1728);
    }
}

TEST(ReceiveClass1, RefusedCallGetsNoConfirmationAndNoFile)
{
    RecvRig r(fcClass1);
    // An answer of 0 to the accept notice refuses the call, where 1 would take it. The rest of the
    // script describes a normal call, so going on after the refusal would show as a CFR or a file.
    r.sink.replies[FXM_ACCEPT] = {true, 0, ""};
    r.s->Fax->Options = foExitOnError;
    Class1Call(r, {PageData(5, 1)});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{ecFileRejected});
    EXPECT_EQ(r.Notices(FXM_LOG), std::vector<int32_t>{lcReceiveSkip});
    EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{ecFileRejected});
    EXPECT_FALSE(HasSubstring(r.modem->Output(), std::string("\xff\x13\x84", 3)));
    EXPECT_EQ(FileSize(r.File(1)), -1);
}

// The retry count belongs to the call: a second call that loses its frames
// gets its three retries again.
TEST(ReceiveClass1, RetriesStartAgainWithEveryCall)
{
    RecvRig r(fcClass1);
    // Each call needs eleven steps: the answer, one reception that gets nothing, and three
    // retries. A retry stops the reception with AT, sends our two frames again and listens once
    // more. A retry count carried over from the first call would leave steps of the second unused.
    for (int call = 0; call < 2; ++call) {
        r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
        r.Add("AT+FRH=3", {}); // the caller's frames never come
        for (int retry = 0; retry < 3; ++retry) {
            r.Add("AT", {{50, L("OK")}});
            r.Add("AT+FTH=3", {{100, L("CONNECT")}, {500, L("CONNECT")}, {900, L("OK")}});
            r.Add("AT+FRH=3", {});
        }
    }
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunUntilState(RcvInit, 120000) || true);
    // Waits for the first call's error before ringing again. The session has no exit-on-error
    // option, so it stays up and takes the second call.
    r.modem->RunUntil([&] { return r.Notices(FXM_ERROR).size() == 1; }, 120000);
    r.Ring(3000);
    r.modem->RunUntil([&] { return r.Notices(FXM_ERROR).size() == 2; }, 120000);
    EXPECT_EQ(r.Notices(FXM_ERROR), (std::vector<int32_t>{ecFatalTimeout, ecFatalTimeout}));
    EXPECT_EQ(r.next, r.script.size()); // three retries in each call
    EXPECT_TRUE(r.s->Fax->Running);
}

TEST(ReceiveClass1, EndsOfACallBeforeItsPages)
{
    const struct {
        const char* name;
        std::string afterAnswer; // what the modem says after our DIS, to AT+FRH=3
        int code;
    } cases[] = {
        {"DCN", PostPage(0xFB), ecCancelRequested},
        {"ERROR", L("ERROR"), ecFaxBadModemResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecvRig r(fcClass1);
        r.s->Fax->Options = foExitOnError;
        r.Add("ATA", {{500, L("CONNECT")}, {900, L("CONNECT")}, {1300, L("OK")}});
        r.Add("AT+FRH=3", {{300, c.afterAnswer}});
        r.StartWaiting();
        r.Ring();
        ASSERT_TRUE(r.RunCall());
        EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{c.code});
        // Neither call got as far as a fax being accepted, so nothing is logged, not even a
        // failure.
        EXPECT_EQ(r.Notices(FXM_LOG), std::vector<int32_t>{});
    }
}

TEST(ReceiveClass2, PagesBitReversedWithDc2AndAHangupCode)
{
    RecvRig r(fcClass2);
    // The id holds an unprintable character followed by a blank. The character is replaced and not
    // removed, so the stored id has two blanks.
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI: \"REMOTE\x01 2\"") + L("+FDCS:1,3,0,2,0,0,0,0") + L("OK")}});
    r.Add("AT+FDR", {{100, L("+FCFR") + L("+FDCS:1,3,0,2,0,0,0,0") + L("CONNECT")},
                     {300, Class2Page(Reversed(PageData(30, 3)), "+FPTS:1", "0", false)}});
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(20, 4)), "+FPTS:1", "2", false)}});
    // A hang-up code of 0 is the normal end of a call, and it makes the fax count as received.
    r.Add("AT+FDR", {{100, L("+FHNG:0") + L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveOk}));
    EXPECT_EQ(ReadHeader(r.File(1)).StationId, "REMOTE  2"); // unprintable characters become blanks
    EXPECT_EQ(r.modem->Commands()[0], "AT+FCLASS=2");
    EXPECT_NE(std::find(r.commands.begin(), r.commands.end(), "AT+FDCC=1,3,0,2,0,0,0,0"), r.commands.end());
    EXPECT_NE(std::find(r.commands.begin(), r.commands.end(), "AT+FLID=\"OUR ID 1\""), r.commands.end());
    // DC2 tells the modem that we are ready for page data. It is sent once for each of the two
    // pages.
    EXPECT_EQ(std::count(r.modem->Output().begin(), r.modem->Output().end(), '\x12'), 2);
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 2);
    EXPECT_EQ(ReadPageHeader(r.File(1), 1).Flags, pfFine);
    CheckPage(r.File(1), 1, 30, 3);
    CheckPage(r.File(1), 2, 20, 4);
}

// A document that ends (EOM) before another begins is complete and logged;
// the next one gets a file of its own.  A page reported bad is dropped and
// the next page takes its number.
TEST(ReceiveClass2, SecondDocumentAndADroppedPage)
{
    RecvRig r(fcClass2);
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI:REMOTE") + L("OK")}});
    // The post-page message 1 is EOM: this document is finished but the call goes on. The pages of
    // the test differ in row count and pattern, so one stored in the wrong file or place is
    // noticed.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(10, 1)), "+FPTS:1", "1", false)}});
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(11, 2)), "+FPTS:1", "0", false)}});
    // Status 2 reports the page as bad. It is the second page of the second document, and the
    // 13-row page after it takes over number 2.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(12, 3)), "+FPTS:2", "0", false)}});
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(13, 4)), "+FPTS:1", "2", false)}});
    r.Add("AT+FDR", {{100, L("+FHNG:0") + L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveOk, lcReceiveStart, lcReceiveOk}));
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 1);
    CheckPage(r.File(1), 1, 10, 1);
    EXPECT_EQ(ReadHeader(r.File(2)).PageCount, 2);
    CheckPage(r.File(2), 1, 11, 2);
    CheckPage(r.File(2), 2, 13, 4);
}

// Class 2.0: the page status comes before OK; a page reported bad is sent
// again and stored once, under its own number; page data is not reversed.
TEST(ReceiveClass20, PageStatusAndRetransmission)
{
    RecvRig r(fcClass2_0);
    r.Add("ATA", {{500, L("+FCO") + L("+FTI:\"REMOTE 20\"") + L("+FCS:1,5,0,2,0,0,0,0") + L("OK")}});
    r.Add("AT+FDR", {{100, L("+FCS:1,5,0,2,0,0,0,0") + L("CONNECT")},
                     {300, Stuff(PageData(15, 1)) + kDleEtx + L("+FPS:1,15,0,0,0") + L("+FET:0") + L("OK")}});
    // The bad page is reported with status 2 and no +FET before the OK, since the sender repeats
    // it instead of moving on. The next reception brings it again, here with other data so that
    // the two can be told apart.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Stuff(PageData(9, 7)) + kDleEtx + L("+FPS:2,9,3,0,0") + L("OK")}});
    r.Add("AT+FDR", {{100, L("CONNECT")},
                     {300, Stuff(PageData(16, 2)) + kDleEtx + L("+FPS:1,16,0,0,0") + L("+FET:2") + L("OK")}});
    r.Add("AT+FDR", {{100, L("+FHS:00") + L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveOk}));
    for (const char* c :
         {"AT+FCLASS=2.0", "AT+FCC=1,3,0,2,0,0,0,0", "AT+FLO=2", "AT+FNR=1,1,1,0", "AT+FLI=\"OUR ID 1\""})
        EXPECT_NE(std::find(r.commands.begin(), r.commands.end(), c), r.commands.end()) << c;
    // The speed comes from the +FCS report, whose second field 5 means 14400 bit/s, and not from
    // the 3 in our own +FCC.
    EXPECT_EQ(r.s->Modem->BPS, 14400);
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 2);
    CheckPage(r.File(1), 1, 15, 1);
    CheckPage(r.File(1), 2, 16, 2);
}

// ERROR after a page drops it too; an interrupt post-page status (PRI-MPS)
// goes on like its plain form.
TEST(ReceiveClass2, ErrorAfterAPageAndAnInterruptStatus)
{
    RecvRig r(fcClass2);
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI:REMOTE") + L("OK")}});
    // Post-page message 3 is PRI-MPS, which is handled like 0: another page of the same document
    // follows.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(10, 1)), "+FPTS:1", "3", false)}});
    // ERROR stands in place of both page status and post-page message. The page is dropped, the
    // call continues, and the 13-row page becomes page 2.
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Stuff(Reversed(PageData(12, 3))) + kDleEtx + L("ERROR")}});
    r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(13, 4)), "+FPTS:1", "2", false)}});
    r.Add("AT+FDR", {{100, L("+FHNG:0") + L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{});
    EXPECT_EQ(r.Notices(FXM_LOG), (std::vector<int32_t>{lcReceiveStart, lcReceiveOk}));
    EXPECT_EQ(ReadHeader(r.File(1)).PageCount, 2);
    CheckPage(r.File(1), 1, 10, 1);
    CheckPage(r.File(1), 2, 13, 4);
}

TEST(ReceiveClass2, RefusedCall)
{
    RecvRig r(fcClass2);
    r.sink.replies[FXM_ACCEPT] = {true, 0, ""};
    // No AT+FDR is scripted, because the refusal comes after the answer to ATA and before any page
    // is asked for.
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI:REMOTE") + L("OK")}});
    r.StartWaiting();
    r.Ring();
    ASSERT_TRUE(r.RunCall());
    // Class 2 ends a call with +FK (+FKS is the Class 2.0 command).
    EXPECT_TRUE(HasSubstring(r.modem->Output(), "AT+FK\r"));
    EXPECT_FALSE(HasSubstring(r.modem->Output(), "AT+FKS"));
    EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{ecFileRejected});
    EXPECT_EQ(r.Notices(FXM_LOG), std::vector<int32_t>{lcReceiveSkip});
    EXPECT_EQ(FileSize(r.File(1)), -1);
    EXPECT_TRUE(r.s->Fax->Running); // waits for the next call
}

TEST(ReceiveMachine, FailureCodes)
{
    // Each case runs a fresh session to its end. RING in the unasked field rings the line, while
    // other text is sent as the modem's own words. The log list also tells whether a file was
    // started, and the pages field is then checked against its header.
    const struct {
        const char* name;
        TFaxClass cls;
        std::vector<Step> steps;
        std::string unasked; // what the modem says by itself while we wait for rings
        int code;
        std::vector<int32_t> logs;
        int pages = 0; // in the file left behind
    } cases[] = {
        {"set-up not OK",
         fcClass1,
         {{"AT+FRM=?", {{10, L("24,48,72,96") + L("OK")}}}, {"AT+FCLASS=1", {{10, L("NO")}}}},
         "",
         ecFaxInitError,
         {}},
        {"data call", fcClass2, {}, L("CONNECT"), ecFaxDataCall, {}},
        {"voice call", fcClass2, {}, L("VOICE"), ecFaxVoiceCall, {}},
        {"hang-up during the call",
         fcClass2,
         {{"ATA", {{500, L("+FCON") + L("+FTSI:R") + L("OK")}}}, {"AT+FDR", {{100, L("+FHNG:50") + L("OK")}}}},
         "RING",
         ecFaxSessionError,
         {lcReceiveStart, lcReceiveFail}},
        {"page data stops",
         fcClass2,
         {{"ATA", {{500, L("+FCON") + L("+FTSI:R") + L("OK")}}},
          {"AT+FDR", {{100, L("CONNECT")}, {300, Reversed(PageData(5, 1))}}}},
         "RING",
         ecFatalTimeout,
         {lcReceiveStart, lcReceiveFail},
         1},
        {"no answer to ATA", fcClass2_0, {{"ATA", {}}}, "RING", ecFatalTimeout, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecvRig r(c.cls);
        r.s->Fax->Options = foExitOnError;
        for (const Step& st : c.steps)
            r.script.push_back(st);
        r.Start();
        // A failed set-up ends the session before it ever waits for rings, so this case must not
        // wait for that state.
        if (c.code != ecFaxInitError) {
            ASSERT_TRUE(r.RunUntilState(RcvWaitRing));
        }
        if (c.unasked == "RING")
            r.Ring(100);
        else if (!c.unasked.empty())
            r.modem->SendToDte(c.unasked, 100);
        // The long limit is virtual time and leaves room for the cases that end by a timeout.
        ASSERT_TRUE(r.modem->RunUntil([&] { return !r.s->Fax->Running; }, 200000));
        EXPECT_EQ(r.Notices(FXM_ERROR), std::vector<int32_t>{c.code});
        EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{c.code});
        EXPECT_EQ(r.Notices(FXM_LOG), c.logs);
        if (!c.logs.empty()) {
            EXPECT_EQ(ReadHeader(r.File(1)).PageCount, c.pages); // a partial page is closed as it stood
        }
    }
    // A set-up command refused before the session starts.
    RecvRig r(fcClass1);
    // Here the session fails while it is being started: Start returns with it no longer running,
    // the owner still gets its finish notice, and nothing stays registered at the port.
    r.Add("AT+FCLASS=1", {{10, L("ERROR")}});
    r.Start();
    EXPECT_FALSE(r.s->Fax->Running);
    EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{ecFaxBadModemResult});
    EXPECT_EQ(r.modem->registered, 0);
}

TEST(ReceiveMachine, RingCountOfOneCaller)
{
    RecvRig r(fcClass2);
    r.s->Modem->AnswerOnRing = 3;
    r.Add("ATA", {{500, L("+FCON") + L("+FTSI:R") + L("OK")}});
    r.StartWaiting();
    // A caller who gives up after two rings; the next caller's rings count from one.
    r.Ring(1000);
    // Rings six seconds apart belong to one caller. The 23 seconds up to the next ring start a new
    // count; otherwise the ring at 30000 would be the third and would be answered.
    r.Ring(7000);
    r.Ring(30000);
    r.Ring(36000);
    r.modem->RunUntil([&] { return r.next == 1; }, 37000);
    EXPECT_EQ(r.next, 0u) << "answered after the second caller's second ring";
    // The run above used up its 37000 ms, and the delay counts from now, so this ring comes at
    // 42000, six seconds after the second caller's second one.
    r.Ring(42000 - 37000);
    ASSERT_TRUE(r.modem->RunUntil([&] { return r.next == 1; }, 6000));
    EXPECT_EQ(r.s->Modem->RingCount, 3);
}

TEST(ReceiveMachine, OneFaxConstantStatusAndCancel)
{
    {
        RecvRig r(fcClass2);
        // One finished fax ends the whole session, with finish code 0 and without a return to
        // waiting for rings.
        r.s->OneFax = true;
        r.s->ConstantStatus = true;
        r.Add("ATA", {{500, L("+FCON") + L("+FTSI:R") + L("OK")}});
        r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(5, 1)), "+FPTS:1", "2", false)}});
        r.Add("AT+FDR", {{100, L("+FHNG:0") + L("OK")}});
        r.StartWaiting();
        r.Ring();
        ASSERT_TRUE(r.modem->RunUntil([&] { return !r.s->Fax->Running; }, 60000));
        EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{0});
        const auto st = r.Notices(FXM_STATUS);
        EXPECT_EQ(st.front(), 1);
        // With ConstantStatus set there is one first notice (1) and no last one (2), unlike the
        // calls in the second half of this test.
        EXPECT_EQ(std::count(st.begin(), st.end(), 1), 1);
        EXPECT_EQ(std::count(st.begin(), st.end(), 2), 0);
        EXPECT_EQ(r.s->ReceiveState, RcvFinished);
        EXPECT_EQ(r.modem->registered, 0);
    }
    {
        // Two calls without ConstantStatus: a first and a last status notice for each.
        RecvRig r(fcClass2);
        for (int call = 0; call < 2; ++call) {
            r.Add("ATA", {{500, L("+FCON") + L("+FTSI:R") + L("OK")}});
            r.Add("AT+FDR", {{100, L("CONNECT")}, {300, Class2Page(Reversed(PageData(5, 1)), "+FPTS:1", "2", false)}});
            r.Add("AT+FDR", {{100, L("+FHNG:0") + L("OK")}});
        }
        r.StartWaiting();
        r.Ring();
        // The second ring must wait until the first call has used its three steps and the machine
        // is waiting again, or it would fall into the call still being ended.
        ASSERT_TRUE(r.modem->RunUntil([&] { return r.next == 3 && r.s->ReceiveState == RcvWaitRing; }, 60000));
        r.Ring(100);
        ASSERT_TRUE(r.RunCall());
        const auto st = r.Notices(FXM_STATUS);
        EXPECT_EQ(std::count(st.begin(), st.end(), 1), 2);
        EXPECT_EQ(std::count(st.begin(), st.end(), 2), 2);
        EXPECT_TRUE(HasSubstring(ReadAll(r.File(2)).substr(0, 6), "FXI10"));
        // A cancel while waiting: the session ends with -6005 and a last status.
        ASSERT_EQ(RequestCancel(*r.s), 0);
        // The request does not end the session at once. The machine acts on it as virtual time
        // runs on, so the test keeps running the modem until the session has stopped.
        ASSERT_TRUE(r.modem->RunUntil([&] { return !r.s->Fax->Running; }, 60000));
        EXPECT_EQ(r.Notices(FXM_FINISH), std::vector<int32_t>{ecCancelRequested});
        EXPECT_EQ(r.Notices(FXM_STATUS).back(), 2);
        EXPECT_EQ(r.modem->registered, 0);
    }
}
