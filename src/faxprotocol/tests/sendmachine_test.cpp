// The send machine on virtual time against a scripted fax modem: whole calls
// in Class 1, Class 2 and Class 2.0, the page bytes on the wire (checked by
// libtiff), and every way a call can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/base/fxerrors.h"
#include "faxprotocol/tests/sendfake.h"

using namespace sendtest;

namespace {

// Tests for the prefix at position 0 only, so "AT+FDT" counts a command with anything after it but
// not one that holds the text further on. An empty prefix would count every entry.
[[maybe_unused]] int CountOf(const std::vector<std::string>& v, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(v.begin(), v.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// Compares whole strings, unlike CountOf: an expected command must be written out with all its
// parameters, or it isn't found.
bool Has(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Takes the third byte of each frame, behind address and control. Frames shorter than three bytes
// are left out, so the result's indexes match those of the frames only when none was that short.
std::vector<uint8_t> Fcfs(const std::vector<Bytes>& frames)
{
    std::vector<uint8_t> out;
    for (const Bytes& f : frames)
        if (f.size() >= 3)
            out.push_back(f[2]);
    return out;
}

// Decodes a page block as sent: 8 blank rows, header rows, then the page's rows.
void ExpectPageDecodes(const Bytes& block, int headerRows, const std::vector<testing_fx::Row>& want)
{
    // The ASSERT lines below return from this helper only: after a failed decode the test is
    // marked failed, but the calling test goes on with its next line.
    std::vector<testing_fx::Row> rows;
    std::string error;
    // The decoder is told the exact number of rows: a page of 30 rows below an 8-row header must
    // give 8 + 8 + 30 = 46. A missing or extra row in the expectation therefore matters as much as
    // a wrong one.
    const int total = 8 + headerRows + static_cast<int>(want.size());
    ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(block, 1728, total, rows, &error)) << error;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(total));
    for (int y = 0; y < 8; ++y)
        EXPECT_TRUE(std::all_of(rows[y].begin(), rows[y].end(), [](uint8_t b) { return b == 0; })) << y;
    // Ink is summed over all header rows together, so blank rows above or below the letters do no
    // harm. The check proves that something was drawn, not that the text is right.
    int black = 0;
    for (int y = 8; y < 8 + headerRows; ++y)
        black += static_cast<int>(std::count_if(rows[y].begin(), rows[y].end(), [](uint8_t b) { return b != 0; }));
    if (headerRows > 0) {
        EXPECT_GT(black, 8) << "the header line is drawn";
    }
    // The page's own rows start behind the 8 blank rows and the header, so with an 8-row header
    // want[0] is compared with rows[16].
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(rows[8 + headerRows + i], want[i]) << "row " << i;
}

} // namespace

TEST(SendClass1, TwoPagesWithTheHeaderLineReachTheFarEnd)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("two.FXI");
    // PatternPage and PatternRows are called with the same pair of arguments below, which ties
    // each page sent to the rows expected from it. Change both together.
    WriteFxi(fax, {PatternPage(30, 1), PatternPage(20, 2)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    SetSessionHeaderLine(rig.s(), "PAGE $P OF $N FROM $I");
    ASSERT_TRUE(rig.Run());

    EXPECT_EQ(rig.sink.FinishCode(), 0);
    EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{});
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_EQ(rig.s().Fax->Status, fsFinished);
    EXPECT_EQ(rig.s().Fax->RemoteID, "FAR END 1");
    const auto& cmds = rig.modem->commands;
    EXPECT_TRUE(Has(cmds, "ATE0Q0V1X4S0=0S2=43"));
    EXPECT_TRUE(Has(cmds, "ATDT5551234"));
    EXPECT_TRUE(Has(cmds, "ATH"));
    // TSI, DCS, MPS, EOP and DCN, in that order; the TSI carries our id upper-cased.
    EXPECT_EQ(Fcfs(rig.modem->framesFromUs), (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfMPS, fcfEOP, fcfDCN}));
    // The first three bytes are address, control and the frame's code; the rest must be the whole
    // station id field, including whatever StationIdField adds to or changes in the plain id.
    const Bytes& tsi = rig.modem->framesFromUs[0];
    const std::string id = StationIdField("OUR ID");
    EXPECT_EQ(std::string(tsi.begin() + 3, tsi.end()), id);
    // The training at 14400 with the long train, the pages with the short one.
    ASSERT_EQ(rig.modem->data.size(), 3u);
    EXPECT_EQ(rig.modem->data[0].modulation, "145");
    // The training check must be all zeros and exactly as long as the sender's own calculation
    // gives for 14400. The modem's data list holds this block as well as the two pages, hence
    // three entries for a two-page fax.
    EXPECT_EQ(rig.modem->data[0].bytes, Bytes(static_cast<std::size_t>(TrainingCheckLength(14400)), 0));
    EXPECT_EQ(rig.modem->data[1].modulation, "146");
    EXPECT_EQ(rig.modem->data[2].modulation, "146");

    ASSERT_EQ(rig.modem->pages.size(), 2u);
    ExpectPageDecodes(rig.modem->pages[0], 8, PatternRows(30, 1));
    ExpectPageDecodes(rig.modem->pages[1], 8, PatternRows(20, 2));

    // The top of the page: eight blank lines of the scan-line minimum (20 ms
    // at 14400 bit/s = 36 bytes: 6 + 31 fill), then zero fill up to the buffer minimum.
    const Bytes& p1 = rig.modem->pages[0];
    ASSERT_EQ(rig.s().Modem->ScanMinimum, 36);
    // Each blank line takes 6 + 31 = 37 bytes, one more than the minimum of 36. The eighth (i = 7)
    // starts at 259 and ends just before 296, where the buffer fill checked next begins.
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::equal(kBlankLine, kBlankLine + 6, p1.begin() + i * 37)) << i;
        EXPECT_TRUE(std::all_of(p1.begin() + i * 37 + 6, p1.begin() + i * 37 + 37, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(std::all_of(p1.begin() + 296, p1.begin() + 296 + 705, [](uint8_t b) { return b == 0; }));
    // (1000 - 296 + 1 = 705 zeros; the header row's EOL begins with a zero byte.)
    EXPECT_EQ(p1[296 + 705], 0);
    // Together with the zero checks above this fixes the length of the fill from both sides: one
    // zero too few or too many would move the first nonzero byte away from index 1002.
    EXPECT_NE(p1[296 + 705 + 1], 0) << "the header row begins after the fill";
    // Every line record shorter than the minimum is followed by zeros up to 36 bytes.
    const TestPage page2 = PatternPage(20, 2);
    const Bytes& p2 = rig.modem->pages[1];
    // The position only moves forward, so the records must appear in file order, and two equal
    // records have to be found at two different places.
    auto at = p2.begin();
    for (const Bytes& r : page2.records) {
        at = std::search(at, p2.end(), r.begin(), r.end());
        ASSERT_NE(at, p2.end());
        at += static_cast<std::ptrdiff_t>(r.size());
        // A record of 10 bytes, for example, must be followed by at least 26 zeros. Longer records
        // need no fill and are only searched for.
        if (r.size() < 36) {
            ASSERT_GE(p2.end() - at, static_cast<std::ptrdiff_t>(36 - r.size()));
            EXPECT_TRUE(
                std::all_of(at, at + static_cast<std::ptrdiff_t>(36 - r.size()), [](uint8_t b) { return b == 0; }));
        }
    }
}

// Every way a Class 1 call fails: the code reported and carried by the finish
// notice, the log, and what reached the line: a call that failed after the
// far end's DIS ends with our DCN (unless the far end sent its own), and the
// DCN changes no code.
TEST(SendClass1, FailuresReportTheirCodes)
{
    // setUp runs after the standard fax has been queued and before the session starts, so a case
    // may change the modem's script or the queued fax itself.
    struct Case {
        const char* name;
        std::function<void(SendRig&)> setUp;
        int code;
        bool dialled;
        bool dcn = false; // our DCN is the last frame we sent
    };
    // The standard fax is a fine page, which the normal-only case depends on. A scripted reply of
    // 0 stands for silence; three of them are needed because the post-page message is sent three
    // times before the call is given up.
    const std::vector<Case> cases = {
        {"busy", [](SendRig& r) { r.modem->dialReply = "BUSY"; }, ecFaxBusy, true},
        {"no answer", [](SendRig& r) { r.modem->dialReply = "NO ANSWER"; }, ecFaxBusy, true},
        {"no dial tone", [](SendRig& r) { r.modem->dialReply = "NO DIALTONE"; }, ecFaxNoDialTone, true},
        {"no carrier", [](SendRig& r) { r.modem->dialReply = "NO CARRIER"; }, ecFaxNoCarrier, true},
        {"voice", [](SendRig& r) { r.modem->dialReply = "VOICE"; }, ecFaxVoiceCall, true},
        {"dial error", [](SendRig& r) { r.modem->dialReply = "ERROR"; }, ecFaxBadModemResult, true},
        {"training fails at every speed", [](SendRig& r) { r.modem->trainReplies.assign(6, fcfFTT); }, ecFaxTrainError,
         true, true},
        {"far end breaks off", [](SendRig& r) { r.modem->sendDcnAfterDcs = true; }, ecCancelRequested, true},
        {"no post-page answer", [](SendRig& r) { r.modem->pageReplies.assign(3, 0); }, ecFatalTimeout, true, true},
        {"fine page to a normal-only machine", [](SendRig& r) { r.modem->disOctet2 = 0x2E; }, ecFaxBadMachine, true,
         true},
        {"no phone number", [](SendRig& r) { r.sink.faxes.front().phone = "  "; }, ecBadArgument, false},
        {"no fax file", [](SendRig& r) { r.sink.faxes.front().file = r.Path("missing.FXI"); }, -2, false},
        {"neither fax nor cover", [](SendRig& r) { r.sink.faxes.front().file.clear(); }, ecNoFilename, false},
        {"nothing to send", [](SendRig& r) { r.sink.faxes.clear(); }, ecNoFilename, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendRig rig(FaxLineModem::C1);
        const std::string fax = rig.Path("fine.FXI");
        WriteFxi(fax, {PatternPage(5, 1, pfFine)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        c.setUp(rig);
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.sink.FinishCode(), c.code);
        // One failure must give one error notice with the code that the finish notice carries. A
        // second notice, such as one caused by the closing DCN, would make the list longer and
        // fail here.
        EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{c.code});
        EXPECT_EQ(rig.modem->dials > 0, c.dialled);
        // The one case with this code gets through training and fails after its page was sent. In
        // the others the call must end before page data goes out.
        EXPECT_TRUE(rig.modem->pages.empty() || c.code == ecFatalTimeout);
        // Two cases share ecNoFilename: an entry without files and an empty queue. An empty log is
        // accepted for them, but if anything was logged it must be the usual pair of start and
        // failure.
        if (c.code != ecNoFilename || !rig.sink.Codes(FXM_LOG).empty()) {
            EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
        }
        EXPECT_EQ(rig.s().Pages.DataFile, nullptr) << "no file left open";
        const auto f = Fcfs(rig.modem->framesFromUs);
        // Checked in both directions: where dcn is false, a DCN as our last frame is an error too,
        // as when the far end has already broken off.
        EXPECT_EQ(!f.empty() && f.back() == fcfDCN, c.dcn);
        EXPECT_LE(std::count(f.begin(), f.end(), fcfDCN), 1);
    }
}

TEST(SendClass1, TrainingStepsDownAndAnRtnSendsThePageAgainSlower)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(12, 1), PatternPage(9, 2)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    // Replies beyond the end of a script are good ones, so a single FTT spoils only the first of
    // this call's three trainings.
    rig.modem->trainReplies = {fcfFTT};              // 14400 fails, 12000 passes
    rig.modem->pageReplies = {fcfMCF, 0x4D /*RTN*/}; // page 2 is refused once
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    std::vector<std::string> mods;
    // The data list mixes training checks and pages in the order sent, so the modulations alone
    // show when the sender trained again and at which speed each page went out.
    for (const auto& d : rig.modem->data)
        mods.push_back(d.modulation);
    // TCF 145 (FTT), TCF 121, page 1 at 122, page 2 at 122 (RTN), TCF 96, page 2 again at 96.
    EXPECT_EQ(mods, (std::vector<std::string>{"145", "121", "122", "122", "96", "96"}));
    ASSERT_EQ(rig.modem->pages.size(), 3u);
    // Page 2 again from its first row (its lines padded for the lower speed now).
    ExpectPageDecodes(rig.modem->pages[1], 0, PatternRows(9, 2));
    ExpectPageDecodes(rig.modem->pages[2], 0, PatternRows(9, 2));
    // Two steps down in one call: the FTT takes 14400 to 12000 and the RTN takes 12000 to 9600.
    // The lower speed stays in force to the end of the call.
    EXPECT_EQ(rig.s().Modem->BPS, 9600);
    // The TSI goes out once, with the first DCS. Each new training repeats the DCS alone, giving
    // three of them, and EOP appears twice because the refused page was the last one.
    EXPECT_EQ(Fcfs(rig.modem->framesFromUs),
              (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfDCS, fcfMPS, fcfEOP, fcfDCS, fcfEOP, fcfDCN}));
}

TEST(SendClass1, MixedResolutionIsFoundBeforeDialling)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("mixed.FXI");
    WriteFxi(fax, {PatternPage(5, 1), PatternPage(5, 2, pfFine)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    ASSERT_TRUE(rig.Run());
    // All pages of one file share a call, so a fine page behind a normal one is an error here.
    // Between two faxes the same change is only reported, as SecondFaxOfAnotherResolution shows.
    EXPECT_EQ(rig.sink.FinishCode(), ecFaxMixedResolution);
    EXPECT_EQ(rig.modem->dials, 0);
    EXPECT_TRUE(rig.modem->pages.empty());
}

TEST(SendClass1, ARawPageShorterThanItsHeaderEndsTheFax)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("short.FXI");
    TestPage raw;
    raw.flags = 0;
    raw.raw = Bytes(3000, 0x5A);
    // The page header announces 100 bytes more than the 3000 that follow, so the sender notices
    // the shortage only when the page is already on its way.
    raw.lengthDelta = 100;
    WriteFxi(fax, {raw});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), ecFaxBadFormat);
    EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{ecFaxBadFormat});
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
    // The page was ended where it stood, then the call with our DCN.
    EXPECT_EQ(rig.modem->pages.size(), 1u);
    const auto f = Fcfs(rig.modem->framesFromUs);
    // Neither MPS nor EOP may appear: the far end must not be asked to confirm a page that broke
    // off.
    EXPECT_EQ(f, (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfDCN}));
}

// Silence where the training's answer belongs: the modem still listens when
// the wait runs out, so a character ends its reception before our DCN goes.
TEST(SendClass1, AFailureWhileTheModemListensEndsItsReceptionBeforeTheDcn)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    rig.modem->trainReplies = {0};
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), ecFatalTimeout);
    EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{ecFatalTimeout});
    EXPECT_EQ(Fcfs(rig.modem->framesFromUs), (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfDCN}));
    const auto& cmds = rig.modem->commands;
    // The search runs backwards to the last reception started. The base() of a reverse iterator
    // points one element past the match, so the list built from it begins with the command that
    // followed that reception.
    const auto frh = std::find(cmds.rbegin(), cmds.rend(), "AT+FRH=3");
    ASSERT_NE(frh, cmds.rend());
    const std::vector<std::string> after(frh.base(), cmds.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "AT+FTH=3") << "the DCN's turn, after the aborted reception";
    // Looks for ATH0 anywhere in the last command line, so other commands may share the line with
    // the hang-up.
    EXPECT_NE(after.back().find("ATH0"), std::string::npos) << after.back();
}

// A soft modem may hold much of a page in buffers of its own when the port
// has given it all away: the wait for the modem's OK covers the line time of
// the page's bytes, then the page phase's 60 s; a modem that never answers
// still fails the fax.
TEST(SendClass1, TheWaitForThePagesOkCoversItsLineTime)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "late OK" : "no OK");
        SendRig rig(FaxLineModem::C1);
        rig.s().Modem->DesiredBPS = 2400;
        const std::string fax = rig.Path("long.FXI");
        TestPage raw;
        raw.flags = 0;
        // 15000 bytes are 120000 bits, which take 50 s at 2400 bit/s. With the 60 s of the page
        // phase the sender should wait about 110 s.
        raw.raw = Bytes(15000, 0x5A); // 50 s at 2400 bit/s
        WriteFxi(fax, {raw});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        // An OK after 100 s lies beyond the 60 s alone but inside the 110 s, so it passes only if
        // the line time is counted. The other delay lies far outside the limit and stands for a
        // modem that never answers.
        rig.modem->pageOkDelay = answers ? 100000 : 1000000;
        int64_t failedAt = -1;
        rig.sink.onNotice = [&](FaxSession&, uint16_t msg) {
            // Keeps the time of the first error only; -1 marks that none has come yet. A later
            // notice must not move the end of the measured wait.
            if (msg == FXM_ERROR && failedAt < 0)
                failedAt = CurrentClock().NowMs();
        };
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.s().Modem->BPS, 2400);
        ASSERT_EQ(rig.modem->pages.size(), 1u);
        if (answers) {
            EXPECT_EQ(rig.sink.FinishCode(), 0);
        } else {
            EXPECT_EQ(rig.sink.FinishCode(), ecFatalTimeout);
            const int64_t waited = failedAt - rig.modem->pageEndMs[0];
            // The wait is measured from the end of the page at the modem. The bounds of 105 s and
            // 115 s leave 5 s on either side of the expected 110 s for timer steps and for bytes
            // still under way.
            EXPECT_GT(waited, 60000 + 45000);
            EXPECT_LT(waited, 60000 + 55000);
        }
    }
}

// A raw page goes out as the file holds it, DLE doubled, ended by DLE ETX.
TEST(SendClass1, RawPageBytesOnTheWire)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("raw.FXI");
    TestPage raw;
    raw.flags = 0;
    // Every seventh byte is a DLE, and the formula yields more: i = 80 gives 1040, whose low byte
    // is 16. At i = 847 and 848 two DLEs stand side by side, so runs of them are doubled as well.
    for (int i = 0; i < 5000; ++i)
        raw.raw.push_back(static_cast<uint8_t>(i % 7 == 0 ? DLE : (i * 13) & 0xFF));
    WriteFxi(fax, {raw});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    ASSERT_EQ(rig.modem->pages.size(), 1u);
    const Bytes& got = rig.modem->pages[0];
    ASSERT_GE(got.size(), raw.raw.size());
    // The blank lines and fill at the top come before the file's bytes, so the comparison is made
    // from the end of the page. The modem stores pages with the doubling already undone.
    EXPECT_TRUE(std::equal(raw.raw.begin(), raw.raw.end(), got.end() - static_cast<std::ptrdiff_t>(raw.raw.size())));
    // Progress counts the bytes of the file: neither the doubled DLEs nor the fill at the top of
    // the page may raise it above 5000.
    EXPECT_EQ(rig.s().Fax->PageBytesDone, 5000);
    // On the wire: each DLE doubled, and the page ends with DLE ETX.
    std::string stuffed;
    for (uint8_t b : raw.raw) {
        if (b == DLE)
            stuffed += static_cast<char>(DLE);
        stuffed += static_cast<char>(b);
    }
    stuffed += "\x10\x03";
    EXPECT_NE(rig.modem->Output().find(stuffed), std::string::npos);
}

TEST(SendClass1, BusyRedialsThenGivesUp)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    // The count includes the first call: 3 attempts mean three dials with two waits between them.
    // That is why at least two waiting notices are expected below.
    rig.s().Fax->DialAttempts = 3;
    rig.s().Fax->DialRetryWait = 182;
    rig.modem->dialReply = "BUSY";
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.modem->dials, 3);
    EXPECT_EQ(rig.sink.FinishCode(), ecFaxBusy);
    int waits = 0;
    for (const auto& n : rig.sink.notices)
        waits += n.msg == FXM_STATUS && n.status == fsBusyWaiting;
    EXPECT_GE(waits, 2);
    // The redials belong to one fax, so start and failure are logged once each, not once per dial.
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
}

TEST(SendClass1, CancelWhileWaitingToRedial)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    // With 0 attempts a busy line still leads to the redial wait, not to a failure at once, which
    // gives the cancel below a state to interrupt.
    rig.s().Fax->DialAttempts = 0;
    rig.s().Fax->DialRetryWait = 18200;
    rig.modem->dialReply = "BUSY";
    // Started by hand and not through Run, so that the test can stop in the middle of the wait and
    // cancel there.
    StartSendSession(rig.s());
    ASSERT_TRUE(rig.modem->RunUntil([&] { return rig.s().SendState == SndRedialWait; }, 60000));
    ASSERT_EQ(RequestCancel(rig.s()), 0);
    ASSERT_TRUE(rig.modem->RunUntil([&] { return rig.sink.finished; }, 60000));
    EXPECT_EQ(rig.sink.FinishCode(), ecCancelRequested);
    EXPECT_EQ(rig.sink.notices.back().status, fsUserAbort);
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
    // A single dial shows that the cancel ended the wait itself and did not first let the next
    // call begin.
    EXPECT_EQ(rig.modem->dials, 1);
}

TEST(SendClass2, TwoPagesWithOneRetransmission)
{
    SendRig rig(FaxLineModem::C2);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(10, 1), PatternPage(8, 2)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    // Status 2 asks for the page again and 1 accepts it, so the three entries stand for page 1,
    // page 1 again and page 2.
    rig.modem->pageStatus = {"2", "1", "1"};
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    EXPECT_EQ(rig.s().Fax->RemoteID, "FAR END 2");
    const auto& cmds = rig.modem->commands;
    EXPECT_TRUE(Has(cmds, "AT+FCLASS=2"));
    EXPECT_TRUE(Has(cmds, "AT+FLID=\"OUR ID\""));
    EXPECT_TRUE(Has(cmds, "AT+FDIS=0,5,0,2,0,0,0,0"));
    EXPECT_EQ(CountOf(cmds, "AT+FDT"), 3);
    // The command after each page tells whether more follow: 0 after both sendings of page 1, and
    // 2 once after the last page.
    EXPECT_EQ(CountOf(cmds, "AT+FET=0"), 2);
    EXPECT_EQ(CountOf(cmds, "AT+FET=2"), 1);
    ASSERT_EQ(rig.modem->pages.size(), 3u);
    EXPECT_EQ(rig.modem->pages[0], rig.modem->pages[1]);
    ExpectPageDecodes(rig.modem->pages[2], 0, PatternRows(8, 2));
    // With a minimum of 0 coded lines go out without fill, as InitStringsAndBlankLines shows; in
    // the Class 1 calls above the sender pads them itself.
    EXPECT_EQ(rig.s().Modem->ScanMinimum, 0);
}

TEST(SendClass2, RetransmissionsUsedUp)
{
    SendRig rig(FaxLineModem::C2);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    // The third request to repeat is one too many: the page is sent three times in all, and then
    // the call is given up.
    rig.modem->pageStatus = {"2", "2", "2"};
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), ecFaxSessionError);
    // Class 2 ends a call with +FK (+FKS is the Class 2.0 command).
    EXPECT_NE(rig.modem->Output().find("AT+FK\r"), std::string::npos);
    // The carriage return in the search above matters, because plain AT+FK would also be found
    // inside AT+FKS.
    EXPECT_EQ(rig.modem->Output().find("AT+FKS"), std::string::npos);
    EXPECT_EQ(rig.modem->pages.size(), 3u);
}

TEST(SendClass2, PageStatusFailures)
{
    for (const auto& [status, code] :
         std::vector<std::pair<std::string, int>>{{"4", ecCancelRequested}, {"9", ecFaxPageError}}) {
        SCOPED_TRACE(status);
        SendRig rig(FaxLineModem::C2);
        const std::string fax = rig.Path("one.FXI");
        WriteFxi(fax, {PatternPage(5, 1)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        rig.modem->pageStatus = {status};
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.sink.FinishCode(), code);
    }
}

TEST(SendClass20, TwoPagesEndWithCommaAndPeriod)
{
    SendRig rig(FaxLineModem::C20);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(10, 1), PatternPage(8, 2)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    rig.modem->pageStatus = {"ERROR", "1", "1"}; // page 1 answered ERROR: asked with AT+FPS?, sent again
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    const auto& cmds = rig.modem->commands;
    EXPECT_TRUE(Has(cmds, "AT+FCLASS=2.0"));
    EXPECT_TRUE(Has(cmds, "AT+FLI=\"OUR ID\""));
    EXPECT_TRUE(Has(cmds, "AT+FLO=2"));
    EXPECT_TRUE(Has(cmds, "AT+FNR=1,1,1,0"));
    EXPECT_TRUE(Has(cmds, "AT+FPS?"));
    ASSERT_EQ(rig.modem->data.size(), 3u);
    // In Class 2.0 the character that closes the page data says what follows, in place of a
    // command like AT+FET. The repeated page 1 needs the comma both times, since page 2 is still
    // to come.
    EXPECT_EQ(rig.modem->data[0].rawEnd, ",");
    EXPECT_EQ(rig.modem->data[1].rawEnd, ",");
    EXPECT_EQ(rig.modem->data[2].rawEnd, ".");
    ExpectPageDecodes(rig.modem->pages[0], 0, PatternRows(10, 1));
    EXPECT_EQ(rig.modem->pages[0], rig.modem->pages[1]);
}

TEST(SendSessionSetup, InitStringsAndBlankLines)
{
    SendRig rig(FaxLineModem::C1);
    SendSession& s = rig.s();
    EXPECT_EQ(s.Modem->InitString, "ATE0Q0V1X4S0=0S2=43");
    // The two settings choose the digit after X together: dial tone and busy detection give X4,
    // neither gives X1, busy alone X3 and dial tone alone X2. The lines below go through all four,
    // so neither setter may overwrite what the other chose.
    SetSessionBlindDial(s, true);
    SetSessionDetectBusy(s, false);
    EXPECT_EQ(s.Modem->InitString, "ATE0Q0V1X1S0=0S2=43");
    SetSessionDetectBusy(s, true);
    EXPECT_EQ(s.Modem->InitString, "ATE0Q0V1X3S0=0S2=43");
    SetSessionBlindDial(s, false);
    SetSessionDetectBusy(s, false);
    EXPECT_EQ(s.Modem->InitString, "ATE0Q0V1X2S0=0S2=43");
    // As in the page test, a padded blank line is one byte longer than the minimum: 6 bytes and 19
    // of fill make 25 for a minimum of 24. Three lines then give 75 bytes, or 18 without a
    // minimum.
    for (const auto& [minimum, perLine] : std::vector<std::pair<int, std::size_t>>{{0, 6}, {24, 25}}) {
        s.Modem->ScanMinimum = static_cast<int16_t>(minimum);
        const std::size_t before = rig.modem->Output().size();
        SendBlankLines(s, 3);
        // Virtual time must move on before the bytes are counted, since the port hands its output
        // to the modem only as the clock runs.
        rig.modem->Run(1);
        EXPECT_EQ(rig.modem->Output().size() - before, 3 * perLine);
        const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const std::size_t b2 = rig.modem->Output().size();
        SendCodedLine(s, ten, 10);
        rig.modem->Run(1);
        // A coded line is filled up to the minimum exactly: 10 bytes get 14 more to reach 24. It
        // doesn't have the extra byte that a blank line has.
        EXPECT_EQ(rig.modem->Output().size() - b2, minimum == 0 ? 10u : 24u);
    }
    // A file with the wrong signature byte is refused and left closed.
    const std::string bad = rig.Path("bad.FXI");
    WriteFxi(bad, {PatternPage(2, 1)});
    {
        // Opened for update, so one byte is overwritten and the rest of the file stays valid. It
        // must be closed before OpenSendFile reads it, or the change might still be in the buffer.
        std::FILE* f = std::fopen(bad.c_str(), "r+b");
        std::fseek(f, 5, SEEK_SET);
        std::fputc(0x1B, f);
        std::fclose(f);
    }
    EXPECT_EQ(OpenSendFile(s, bad), ecFaxBadFormat);
    EXPECT_EQ(s.Pages.DataFile, nullptr);
}

namespace {

// Asks the text reader for the height of the font, so the cover tests follow the font file and
// hold no fixed row count. The value is copied before the reader is freed, because the metrics
// belong to its state.
int StandardFontRows()
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", 48, false);
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

} // namespace

// A text cover is the first page: drawn in the standard font below the header
// line, ended by the end-of-page code; the fax file's pages follow it.
TEST(SendCovers, TextCoverThenTheFaxPages)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(6, 1), PatternPage(5, 2)});
    const std::string cover = rig.Path("cover.txt");
    {
        // Binary mode keeps the mixed line ends as written. The text makes four lines: two with
        // words, an empty one and a last one without a line end; all four must take up rows on the
        // page.
        std::ofstream out(cover, std::ios::binary);
        out << "To: the far end\r\nFrom: us\n\nThree lines and an empty one";
    }
    std::vector<std::pair<int, bool>> seen; // Page and MorePagesToSend at each post-page message
    rig.sink.faxes.push_back({"5551234", fax, cover});
    SetSessionHeaderLine(rig.s(), "P$P");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    ASSERT_EQ(rig.modem->pages.size(), 3u);
    // The four text lines are counted as header rows and no exact rows are given. This checks the
    // height of the cover and that it has ink, but not its letters.
    ExpectPageDecodes(rig.modem->pages[0], 8 + 4 * StandardFontRows(), {});
    ExpectPageDecodes(rig.modem->pages[1], 8, PatternRows(6, 1));
    ExpectPageDecodes(rig.modem->pages[2], 8, PatternRows(5, 2));
    // The cover ends with the end-of-page code.
    const Bytes& c = rig.modem->pages[0];
    EXPECT_NE(std::search(c.begin(), c.end(), kEndOfPageRecord, kEndOfPageRecord + 12), c.end());
    // The cover counts as a page of the call: three pages need two MPS and one EOP.
    EXPECT_EQ(Fcfs(rig.modem->framesFromUs), (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfMPS, fcfMPS, fcfEOP, fcfDCN}));
    EXPECT_EQ(rig.s().CoverText, nullptr);
}

TEST(SendCovers, MorePagesAfterTheCoverAndEachPage)
{
    SendRig rig(FaxLineModem::C1);
    SendSession& s = rig.s();
    const std::string fax = rig.Path("three.FXI");
    WriteFxi(fax, {PatternPage(2, 1), PatternPage(2, 2), PatternPage(2, 3)});
    const std::string cover = rig.Path("c.txt");
    std::ofstream(cover) << "cover\n";
    SetSendFiles(s, "1", fax, cover);
    ASSERT_EQ(OpenSendFile(s, fax), 0);
    // No call is made here, so the test sets by hand the state a running call would have while the
    // cover is being sent.
    s.Fax->Page = 1;
    s.Fax->CoverPending = true;
    s.Pages.FxiCover = false;
    s.Modem->ResolutionChar = '0';
    std::vector<std::pair<int, bool>> steps;
    steps.push_back({s.Fax->Page, MorePagesToSend(s)});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(NextPageOrFile(s), 0);
        steps.push_back({s.Fax->Page, MorePagesToSend(s)});
    }
    // The first pair is the cover and the second the file's first page: both carry page number 1,
    // as moving on from the cover doesn't raise it. The flag turns false only at page 3.
    EXPECT_EQ(steps, (std::vector<std::pair<int, bool>>{{1, true}, {1, true}, {2, true}, {3, false}}));
    // A cover alone is one page.
    SetSendFiles(s, "1", "", cover);
    s.Fax->CoverPending = true;
    EXPECT_FALSE(MorePagesToSend(s));
    CloseSendFiles(s);
}

// A text cover in a folder whose name looks like a fax file's stays a text
// cover: only the file's own extension makes a cover a fax image file.
TEST(SendCovers, AFolderNamedLikeAFaxFileLeavesATextCoverText)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(6, 1), PatternPage(5, 2)});
    // The folder's name has .fxi in the middle, so a search for the extension anywhere in the path
    // would take the cover for a fax file.
    const std::string dir = rig.Path("x.fxi.d");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::string cover = dir + "/cover.txt";
    {
        std::ofstream out(cover, std::ios::binary);
        out << "To: the far end\r\nFrom: us\n\nThree lines and an empty one";
    }
    rig.sink.faxes.push_back({"5551234", fax, cover});
    SetSessionHeaderLine(rig.s(), "P$P");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    ASSERT_EQ(rig.modem->pages.size(), 3u);
    ExpectPageDecodes(rig.modem->pages[0], 8 + 4 * StandardFontRows(), {});
    ExpectPageDecodes(rig.modem->pages[1], 8, PatternRows(6, 1));
    ExpectPageDecodes(rig.modem->pages[2], 8, PatternRows(5, 2));
}

TEST(SendCovers, AFaxFileCoverAloneInClassTwo)
{
    SendRig rig(FaxLineModem::C2);
    const std::string cover = rig.Path("cover.FXI");
    WriteFxi(cover, {PatternPage(7, 9), PatternPage(3, 10)});
    rig.sink.faxes.push_back({"5551234", "", cover});
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    ASSERT_EQ(rig.modem->pages.size(), 1u) << "only the cover's first page";
    ExpectPageDecodes(rig.modem->pages[0], 0, PatternRows(7, 9));
    // The cover file's second page must not count as a page to follow, or the sender would
    // announce more pages and then have none to send.
    EXPECT_EQ(CountOf(rig.modem->commands, "AT+FET=2"), 1);
    EXPECT_EQ(CountOf(rig.modem->commands, "AT+FET=0"), 0);
}

// Between faxes of one session a change of resolution is reported and the
// fax is sent (each call has its own DCS); the finish notice carries it.
TEST(SendSessions, SecondFaxOfAnotherResolution)
{
    SendRig rig(FaxLineModem::C1);
    const std::string a = rig.Path("a.FXI");
    const std::string b = rig.Path("b.FXI");
    WriteFxi(a, {PatternPage(4, 1)});
    WriteFxi(b, {PatternPage(4, 2, pfFine)});
    rig.sink.faxes.push_back({"5551234", a, ""});
    rig.sink.faxes.push_back({"5551235", b, ""});
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{ecFaxMixedResolution});
    // Both faxes are logged as sent although an error was reported between them: here the code is
    // a notice about the change of resolution, not a failed call.
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendOk, lcSendStart, lcSendOk}));
    EXPECT_EQ(rig.sink.FinishCode(), ecFaxMixedResolution);
    EXPECT_EQ(rig.modem->pages.size(), 2u);
    EXPECT_EQ(rig.modem->dials, 2);
}

// A failed fax does not end the session unless asked to: the next one is sent.
TEST(SendSessions, AFailureGoesOnToTheNextFaxUnlessExitOnError)
{
    for (const bool exitOnError : {false, true}) {
        SCOPED_TRACE(exitOnError);
        SendRig rig(FaxLineModem::C1);
        const std::string a = rig.Path("a.FXI");
        WriteFxi(a, {PatternPage(4, 1)});
        // The bad entry comes first, so a page can reach the modem only if the session went on
        // after the failure.
        rig.sink.faxes.push_back({"5551234", rig.Path("missing.FXI"), ""});
        rig.sink.faxes.push_back({"5551235", a, ""});
        if (exitOnError)
            rig.s().Fax->Options = foExitOnError;
        ASSERT_TRUE(rig.Run());
        // The code of the failed fax is kept to the end, even when the fax after it was sent
        // without trouble.
        EXPECT_EQ(rig.sink.FinishCode(), -2);
        EXPECT_EQ(rig.modem->pages.size(), exitOnError ? 0u : 1u);
    }
}

TEST(SendClass2, FailuresReportTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void(SendRig&)> setUp;
        int code;
    };
    // The dial tone reply is spelled with a space here and without one in the Class 1 table; both
    // must give the same code. ERROR after a page ends a Class 2 call, while in Class 2.0 the
    // sender asks for the page status first.
    const std::vector<Case> cases = {
        {"busy", [](SendRig& r) { r.modem->dialReply = "BUSY"; }, ecFaxBusy},
        {"voice", [](SendRig& r) { r.modem->dialReply = "VOICE"; }, ecFaxVoiceCall},
        {"no dial tone", [](SendRig& r) { r.modem->dialReply = "NO DIAL TONE"; }, ecFaxNoDialTone},
        {"a hang-up while negotiating", [](SendRig& r) { r.modem->dialReply = "+FHNG:20"; }, ecFaxBadModemResult},
        {"fine page to a normal-only machine", [](SendRig& r) { r.modem->remoteCaps = "0,5,0,2,0,0,0,0"; },
         ecFaxBadMachine},
        {"page end refused", [](SendRig& r) { r.modem->pageStatus = {"ERROR"}; }, ecFaxBadModemResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendRig rig(FaxLineModem::C2);
        const std::string fax = rig.Path("fine.FXI");
        WriteFxi(fax, {PatternPage(5, 1, pfFine)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        c.setUp(rig);
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.sink.FinishCode(), c.code);
        EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
        EXPECT_EQ(rig.s().Pages.DataFile, nullptr);
    }
}

// A session destroyed in the middle of a call leaves nothing on its port that
// could still call into it.
TEST(SendSessionSetup, DestroyedWhileRunning)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    StartSendSession(rig.s());
    // Stops while the DCS is being sent, with the line open and the far end still active, so that
    // there is something left to arrive after the session is gone.
    ASSERT_TRUE(rig.modem->RunUntil([&] { return rig.s().SendState == SndC1SendDcs; }, 60000));
    DisposeSendSession(rig.session);
    EXPECT_EQ(PortGetSlot(rig.port, kSessionSlot), nullptr);
    rig.modem->Run(60000); // the far end's frames still arrive; nobody is called
    EXPECT_FALSE(rig.sink.finished);
}

TEST(SendClass1, PostPageSilenceAndAnRtnAtTheLowestSpeed)
{
    {
        SCOPED_TRACE("no answer to EOP");
        SendRig rig(FaxLineModem::C1);
        const std::string fax = rig.Path("one.FXI");
        WriteFxi(fax, {PatternPage(5, 1)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        rig.modem->pageReplies.assign(3, 0);
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.sink.FinishCode(), ecFatalTimeout);
        const auto f = Fcfs(rig.modem->framesFromUs);
        EXPECT_EQ(std::count(f.begin(), f.end(), fcfEOP), 3) << "the post-page message three times in all";
        // Two receptions belong to the time before the post-page message, and one follows each of
        // the three EOPs. Sending EOP again without listening again would give a lower count.
        EXPECT_EQ(CountOf(rig.modem->commands, "AT+FRH=3"), 2 + 3);
    }
    {
        SCOPED_TRACE("RTN at 2400");
        SendRig rig(FaxLineModem::C1);
        rig.s().Modem->DesiredBPS = 2400;
        const std::string fax = rig.Path("one.FXI");
        WriteFxi(fax, {PatternPage(5, 1)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        rig.modem->pageReplies = {0x4D /*RTN*/};
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.s().Modem->BPS, 2400);
        // An RTN asks for a new training at a lower speed, but there is none below 2400. The fax
        // fails with the training error, and the page isn't sent a second time.
        EXPECT_EQ(rig.sink.FinishCode(), ecFaxTrainError);
        EXPECT_EQ(rig.modem->pages.size(), 1u);
    }
}
