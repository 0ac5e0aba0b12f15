/*
 * Drives the modem command layer against a scripted modem on virtual time, mostly from tables of
 * replies and expected results. A test loads replies into the rig's modem, calls a function on the
 * rig's session, and then reads the outcome from the session's modem data and from the commands,
 * bytes and control changes the modem recorded. The port's busy flag is shared state that runs
 * through many cases: it is held during a command and must be back as it was afterwards. The cases
 * go from single commands through class and speed queries and reply parsing to setup, text helpers
 * and finding a page in a file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/base/fxerrors.h"
#include "platform/base/yieldpump.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/fakeport.h"
#include "testing/util/tempdir.h"

TEST(ModemData, DefaultsAndBuffers)
{
    std::unique_ptr<ModemData> m;
    ASSERT_EQ(CreateModemData(m), 0);
    EXPECT_TRUE(m->ToneDial);
    EXPECT_TRUE(m->DetectBusy);
    EXPECT_FALSE(m->BlindDial);
    EXPECT_EQ(m->EcChar, '0');
    EXPECT_EQ(m->FaxAndDataChar, '0');
    // Times are counted in ticks of about 55 ms. The silence case of ModemCommand shows 182 ticks
    // to be about 10 s, so 1092, six times as many, are about 60 s.
    EXPECT_EQ(m->ReplyTimeout, 182);
    EXPECT_EQ(m->TransmitTimeout, 1092);
    EXPECT_EQ(m->DesiredBPS, 9600);
    EXPECT_EQ(m->DialWait, 1092);
    EXPECT_EQ(m->AnswerOnRing, 1);
    EXPECT_EQ(m->InitString, "ATE0Q0V1X4S0=0S2=43");
    EXPECT_EQ(DisposeModemData(m), 0);
    // Disposing takes the owner by reference and leaves it null, so the data cannot be used again
    // through it.
    EXPECT_EQ(m, nullptr);
}

// The page-file state every session holds: no file, buffers of their sizes.
TEST(PageFile, Defaults)
{
    const FaxSession s;
    EXPECT_EQ(s.Pages.DataFile, nullptr);
    EXPECT_EQ(s.Pages.WriteBuffer.size(), kWriteBufferSize);
    EXPECT_EQ(s.Pages.DataBlock.size(), kDataBlockSize);
    EXPECT_EQ(s.Pages.WriteCount, 0);
}

TEST(ModemCommand, Table)
{
    // Two things are checked apart: result comes from the line that ends the reply, while
    // replyLine is the first line that is not the echo. For "0,1,2\nERROR" the command fails, yet
    // "0,1,2" is kept. "NO ERROR, OK" is information and does not end the reply, although both
    // words occur in it.
    struct Case {
        const char* name;
        bool echo;
        const char* reply; // lines separated by '\n'; nullptr = silence
        bool result;
        const char* replyLine;
    };
    const Case cases[] = {
        {"ok", false, "OK", true, "OK"},
        {"echo then ok", true, "OK", true, "OK"},
        {"error", false, "ERROR", false, "ERROR"},
        {"information then ok", false, "0,1,2\nOK", true, "0,1,2"},
        {"information then error", false, "0,1,2\nERROR", false, "0,1,2"},
        {"echo, information, ok", true, "0,1,2\nOK", true, "0,1,2"},
        {"words inside an information line", false, "NO ERROR, OK\nOK", true, "NO ERROR, OK"},
        {"two information lines", false, "first\nsecond\nOK", true, "first"},
        {"fax connect error", false, "+FCERROR", false, "+FCERROR"},
        {"silence", false, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t;
        t.modem->Echo = c.echo;
        if (c.reply)
            t.modem->AddReply("AT+FCLASS=?", c.reply, 30);
        std::vector<bool> busyWhileWaiting;
        // The pump is called while the command waits, which makes it the place to see the busy
        // flag in the middle of a command. It refers to the local vector and rig, so it has to be
        // taken out again before they go at the end of the round.
        SetYieldPump([&] {
            busyWhileWaiting.push_back(PortIsBusy(t.port));
            return 0;
        });
        const int64_t start = t.clock.NowMs();
        EXPECT_EQ(ModemCommand(t.session, "AT+FCLASS=?"), c.result);
        SetYieldPump({});
        if (c.reply) {
            EXPECT_EQ(t.md().ReplyLine, c.replyLine);
        } else {
            EXPECT_GE(t.clock.NowMs() - start, 10000); // the reply time-out, 182 ticks
        }
        EXPECT_FALSE(PortIsBusy(t.port));
        // Without this check the loop below would pass on an empty vector, that is, when the pump
        // had not been called at all.
        ASSERT_FALSE(busyWhileWaiting.empty());
        for (bool b : busyWhileWaiting)
            EXPECT_TRUE(b);
        EXPECT_EQ(t.modem->Commands(), std::vector<std::string>{"AT+FCLASS=?"});
        EXPECT_FALSE(PortCharReady(t.port)); // what followed was drained
    }
}

TEST(ModemCommand, KeepsABusyFlagThatWasSet)
{
    ModemRig t;
    t.modem->AddReply("AT", "OK");
    bool old = false;
    // Stands for a caller that already holds the port. ModemCommand has to put back the state it
    // found; clearing the flag at its end would release the port under that caller.
    PortSetBusy(t.port, old, true);
    EXPECT_TRUE(ModemCommand(t.session, "AT"));
    EXPECT_TRUE(PortIsBusy(t.port));
}

TEST(ModemCommand, PausesBeforeTheCommand)
{
    ModemRig t;
    t.modem->AddReply("ATZ", "OK");
    const int64_t start = t.clock.NowMs();
    EXPECT_TRUE(ModemCommand(t.session, "ATZ"));
    ASSERT_FALSE(t.modem->OutputTimes().empty());
    // The pause lies before the first byte, not after the command: at least 100 ms pass on the
    // virtual clock before anything goes out. The command ends with a CR and no LF.
    EXPECT_GE(t.modem->OutputTimes().front() - start, 100);
    EXPECT_EQ(t.modem->Output(), "ATZ\r");
}

TEST(QueryFaxClasses, ClassLists)
{
    // List items are compared whole. "2.0" does not also count as 2, "1.0" adds nothing to 1, and
    // "0,10,20" names no known class. The order of the items does not matter, and brackets or a
    // "+FCLASS:" prefix do no harm.
    struct Case {
        const char* list;
        bool c1, c2, c20;
    };
    const Case cases[] = {
        {"0,1,2", true, true, false},     {"1,2,2.0", true, true, true},        {"2.0", false, false, true},
        {"0,1,1.0", true, false, false},  {"1,2.0,2", true, true, true},        {"0,2", false, true, false},
        {"(0,1,2.0)", true, false, true}, {"+FCLASS: 0,1", true, false, false}, {"0,10,20", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ModemRig t;
        t.modem->AddReply(t.md().InitString, "OK");
        t.modem->AddReply("AT+FCLASS=?", std::string(c.list) + "\nOK");
        // The flags start as true, so a false in the table shows that the query wrote it.
        bool c1 = true, c2 = true, c20 = true;
        EXPECT_TRUE(QueryFaxClasses(t.session, c1, c2, true, c20));
        EXPECT_EQ(c1, c.c1);
        EXPECT_EQ(c2, c.c2);
        EXPECT_EQ(c20, c.c20);
        EXPECT_FALSE(PortIsBusy(t.port));
    }
}

TEST(QueryFaxClasses, FailuresLeaveNoClass)
{
    // dtrDrops tells how often the modem was reset: not at all when no reset is asked for,
    // otherwise once. The reply "ATI0\nOK" costs a second reset, because the line kept from it is
    // ATI0 and not OK.
    struct Case {
        const char* name;
        const char* initReply; // nullptr: silence
        const char* classReply;
        bool reset;
        int dtrDrops;
    };
    const Case cases[] = {
        {"init unanswered", nullptr, "1\nOK", true, 1},
        {"init refused", "ERROR", "1\nOK", true, 1},
        {"init answers no OK twice", "ATI0\nOK", "1\nOK", true, 2},
        {"class query refused", "OK", "ERROR", true, 1},
        {"class query unanswered, no reset", "OK", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemRig t;
        if (c.initReply)
            t.modem->AddReply(t.md().InitString, c.initReply);
        if (c.classReply)
            t.modem->AddReply("AT+FCLASS=?", c.classReply);
        bool c1 = true, c2 = true, c20 = true;
        EXPECT_FALSE(QueryFaxClasses(t.session, c1, c2, c.reset, c20));
        EXPECT_FALSE(c1 || c2 || c20);
        EXPECT_FALSE(PortIsBusy(t.port));
        int drops = 0;
        // Each matching control entry adds 1, as the comparison gives a bool. Raising the lines
        // again is recorded under another text and is not counted.
        for (const auto& ctl : t.modem->Controls())
            drops += ctl.What == "DTR 0 RTS 0";
        EXPECT_EQ(drops, c.dtrDrops);
    }
}

TEST(DetectFaxClass, PrefersTheHighestClass)
{
    const struct {
        const char* list;
        TFaxClass cls;
    } cases[] = {{"0,1,2,2.0", fcClass2_0}, {"0,1,2", fcClass2}, {"0,1", fcClass1}, {"0", fcUnknown}};
    for (const auto& c : cases) {
        ModemRig t;
        t.modem->AddReply(t.md().InitString, "OK");
        t.modem->AddReply("AT+FCLASS=?", std::string(c.list) + "\nOK");
        EXPECT_EQ(DetectFaxClass(t.session, fcDetect), c.cls) << c.list;
        EXPECT_EQ(t.fd().FaxClass, c.cls);
    }
    // With no reply loaded, the probe fails at its first command, so one command is recorded.
    // Asking for fcClass2 outright returns it without talking to the modem, which is why the count
    // stays at 1.
    ModemRig t;
    EXPECT_EQ(DetectFaxClass(t.session, fcDetect), fcUnknown); // no modem answers
    EXPECT_EQ(DetectFaxClass(t.session, fcClass2), fcClass2);
    EXPECT_TRUE(t.modem->Commands().size() == 1); // only the one failed probe
}

TEST(QueryClass1Speeds, SpeedLists)
{
    // index is the position, counted from 1, of the highest speed found, and gaps do not lower it:
    // the third list lacks 72, so its third flag is false, but 145 still gives 6. In the fourth
    // list 73, 74, 97 and 98 do not stand in for 72 and 96, which leaves 2. With no list at all
    // the first two flags are set and the index is 1.
    struct Case {
        bool sending;
        const char* reply;
        uint16_t index;
        std::array<bool, kSpeedCount> speeds;
    };
    const Case cases[] = {
        {true, "24,48,72,96\nOK", 4, {true, true, true, true, false, false}},
        {true, "3,24,48,72,73,74,96,97,98,121,122,145,146\nOK", 6, {true, true, true, true, true, true}},
        {false, "24,48,96,97,121,145\nOK", 6, {true, true, false, true, true, true}},
        {true, "(24,48,73,74,97,98)\nOK", 2, {true, true, false, false, false, false}},
        {true, "OK", 1, {true, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ModemRig t;
        t.modem->AddReply("AT+FCLASS=1", "OK");
        t.modem->AddReply(c.sending ? "AT+FTM=?" : "AT+FRM=?", c.reply, 20);
        QueryClass1Speeds(t.session, c.sending);
        EXPECT_EQ(t.md().SpeedIndex, c.index);
        EXPECT_EQ(t.md().ModemSpeeds, c.speeds);
        EXPECT_FALSE(PortIsBusy(t.port));
        EXPECT_EQ(t.modem->Commands().back(), c.sending ? "AT+FTM=?" : "AT+FRM=?");
    }
}

TEST(QueryClass1Speeds, NoClassOneKeepsTheFlags)
{
    ModemRig t;
    // A pattern that no speed list above produces, so any write to the flags would show. When
    // Class 1 is refused, the speed question is not sent either.
    t.md().ModemSpeeds = {true, false, true, false, true, false};
    t.md().SpeedIndex = 5;
    t.modem->AddReply("AT+FCLASS=1", "ERROR");
    QueryClass1Speeds(t.session, true);
    EXPECT_EQ(t.md().SpeedIndex, 5);
    EXPECT_EQ(t.md().ModemSpeeds, (std::array<bool, kSpeedCount>{true, false, true, false, true, false}));
    EXPECT_EQ(t.modem->Commands().size(), 1u);
}

TEST(ReplyLines, AssemblyAndTheLengthLimit)
{
    ModemRig t;
    // The empty lines in front are skipped. NEXT has no line end yet: the call returns false but
    // still hands over the characters it has, so false does not mean that line is empty.
    t.modem->SendToDte("\r\n\r\nOK\r\nNEXT");
    t.modem->Run(1);
    std::string line;
    EXPECT_TRUE(ReadReplyLine(t.session, line));
    EXPECT_EQ(line, "OK");
    line.clear();
    EXPECT_FALSE(ReadReplyLine(t.session, line)); // the input ran dry
    EXPECT_EQ(line, "NEXT");

    std::string longLine;
    for (int i = 0; i < 200; ++i)
        longLine += static_cast<char>('A' + i % 26);
    t.modem->SendToDte("\x01" + longLine + "\r");
    t.modem->Run(1);
    line.clear();
    EXPECT_TRUE(ReadReplyLine(t.session, line));
    // Of an overlong line the end is kept and the beginning lost: 200 letters without the first 72
    // leave the last 128.
    EXPECT_EQ(line, longLine.substr(72));
}

TEST(ReplyLines, ResultsAreWholeWordsAtTheLineStart)
{
    // A result word counts at the start of the line and as a whole word, so OKAY is not OK, while
    // blanks around it and a rate after CONNECT are allowed. This keeps text from the far end,
    // such as a station ID of "ERROR OK" behind +FTSI:, from passing for a result of the modem.
    const struct {
        const char* line;
        bool ok, error, connect, noCarrier;
    } cases[] = {
        {"OK", true, false, false, false},         {"  OK ", true, false, false, false},
        {"OKAY", false, false, false, false},      {"ERROR", false, true, false, false},
        {"+FCERROR", false, true, false, false},   {"+FTSI: ERROR OK", false, false, false, false},
        {"CONNECT", false, false, true, false},    {"CONNECT 14400", false, false, true, false},
        {"NO CARRIER", false, false, false, true}, {"+FCSI: NO CARRIER", false, false, false, false},
    };
    ModemData m;
    for (const auto& c : cases) {
        m.ReplyLine = c.line;
        EXPECT_EQ(ReplyIsOk(m), c.ok) << c.line;
        EXPECT_EQ(ReplyIsError(m), c.error) << c.line;
        EXPECT_EQ(ReplyIsConnect(m), c.connect) << c.line;
        EXPECT_EQ(ReplyIsNoCarrier(m), c.noCarrier) << c.line;
    }
}

TEST(ReplyLines, HangupReplies)
{
    ModemRig t;
    ModemData& m = t.md();
    m.ReplyLine = "+FHNG:0";
    // The hang-up text comes from the command table, so the same line is judged differently before
    // and after BuildClass2Commands. Its second argument picks the table: false looks for FHNG,
    // true for FHS.
    EXPECT_FALSE(ReplyIsHangup(m)); // Class 1: no hang-up reply
    BuildClass2Commands(t.session, false);
    EXPECT_TRUE(ReplyIsHangup(m));
    m.ReplyLine = "+FTSI: +FHNG:0";
    EXPECT_FALSE(ReplyIsHangup(m));
    BuildClass2Commands(t.session, true);
    m.ReplyLine = "+FHS:00";
    EXPECT_TRUE(ReplyIsHangup(m));

    // At most three characters after the colon are read, and a blank takes up one of them: "+FHNG:
    // 100" gives " 10" and so 10, "+FHNG:1234" gives 123. A line without a colon or with nothing
    // behind it gives 0.
    const struct {
        const char* line;
        uint16_t code;
    } codes[] = {{"+FHNG: 0", 0},     {"+FHS:00", 0},  {"+FHNG:50", 50}, {"+FHNG: 100", 10},
                 {"+FHNG:1234", 123}, {"NO COLON", 0}, {"+FHNG:", 0}};
    for (const auto& c : codes) {
        m.ReplyLine = c.line;
        EXPECT_EQ(ParseHangupCode(m), c.code) << c.line;
    }
}

TEST(ReplyLines, MatchStep)
{
    const std::string crlf = "\r\n";
    // A wrong character drops the partial match, but a CR that breaks one also begins a new one.
    // In "\r\r\n" the second CR is such a start, so the match completes at index 2; in "a\rb\n"
    // the b undoes it.
    const struct {
        std::string input;
        int matchAt; // index of the character completing the pattern, -1 none
    } cases[] = {{"OK\r\n", 3}, {"\r\r\n", 2}, {"\n\r", -1}, {"a\rb\n", -1}};
    for (const auto& c : cases) {
        // The progress lives with the caller, one byte for each search, so a pattern may be spread
        // over separate reads. It has to start at 0.
        uint8_t state = 0;
        int at = -1;
        for (std::size_t i = 0; i < c.input.size(); ++i)
            if (MatchStep(state, c.input[i], crlf))
                at = static_cast<int>(i);
        EXPECT_EQ(at, c.matchAt);
    }
}

TEST(ReplyLines, StripReplyPrefix)
{
    // The prefix goes once: "a:b=c" loses "a:" and keeps its equals sign. Blanks at the ends are
    // removed, quotes stay, and a plain list without a separator is left as it is.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{" +FDCS: 1,3,0,2,0,0,0,0 ", "1,3,0,2,0,0,0,0"},
                 {"+FTSI:\"12 34\"", "\"12 34\""},
                 {"FCLASS=2.0", "2.0"},
                 {"a:b=c", "b=c"},
                 {"0,1,2", "0,1,2"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        StripReplyPrefix(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(ModemSetup, InitStringsAndRateDigits)
{
    ModemRig t;
    // The string is put in upper case, gets AT in front if that is missing, and becomes ATZ when
    // empty. The last case would be 42 characters long with its AT and is cut to 40, which loses
    // the "K3" even though a lone "&" then ends the command.
    const struct {
        const char* in;
        const char* stored;
    } inits[] = {{"e0v1", "ATE0V1"},
                 {"ATZ", "ATZ"},
                 {"", "ATZ"},
                 {"at&f", "AT&F"},
                 {"s0=0s7=60s8=2s9=6s10=14s11=95s12=50x3&k3", "ATS0=0S7=60S8=2S9=6S10=14S11=95S12=50X3&"}};
    for (const auto& c : inits) {
        SetModemInitString(t.session, c.in);
        EXPECT_EQ(t.md().ModemInit, c.stored) << c.in;
    }
    // A rate outside the table, here 19200, gets the digit of 9600.
    const struct {
        uint16_t bps;
        char digit;
    } rates[] = {{2400, '0'}, {4800, '1'}, {7200, '2'}, {9600, '3'}, {12000, '4'}, {14400, '5'}, {19200, '3'}};
    for (const auto& r : rates) {
        t.md().DesiredBPS = r.bps;
        EXPECT_EQ(RateDigit(t.session), r.digit) << r.bps;
    }
}

TEST(ModemSetup, Class2CommandTables)
{
    ModemRig t;
    // A reference into the session's data: the second build rewrites the same table in place, so
    // the later checks see the 2.0 commands without fetching it again.
    auto& c = t.md().Class2Commands;
    BuildClass2Commands(t.session, false);
    EXPECT_EQ(c[c2Class], "AT+FCLASS=2");
    EXPECT_EQ(c[c2Capabilities], "AT+FDIS");
    EXPECT_EQ(c[c2SessionParams], "AT+FDCC");
    EXPECT_EQ(c[c2ConnectReply], "+FCON");
    EXPECT_EQ(c[c2PageStatusReply], "+FPTS");
    EXPECT_EQ(c[c2HangupReply], "FHNG");
    BuildClass2Commands(t.session, true);
    EXPECT_EQ(c[c2Class], "AT+FCLASS=2.0");
    EXPECT_EQ(c[c2ModelQuery], "AT+FMI?");
    EXPECT_EQ(c[c2LocalId], "AT+FLI");
    EXPECT_EQ(c[c2TsiReply], "+FTI");
    EXPECT_EQ(c[c2CsiReply], "+FCI");
    EXPECT_EQ(c[c2PageStatusReply], "+FPS");
    EXPECT_EQ(c[c2HangupReply], "FHS");
    // The argument is cut to nine characters, here "CLASS=2.0", before AT+F is put in front.
    EXPECT_EQ(MakeClass2Command("CLASS=2.0EXTRA"), "AT+FCLASS=2.0");
}

TEST(ModemSetup, BaudSwitchingWaitsAndSwitchesOnce)
{
    ModemRig t;
    SwitchBaud(t.session, false); // no switching configured
    EXPECT_TRUE(t.modem->Controls().empty());
    // Switches to the initial rate of 2400 at once. The 0 for the normal rate leads to 19200.
    SetBaudSwitching(t.session, 2400, 0, true);
    EXPECT_EQ(t.md().NormalBaud, 19200);
    EXPECT_TRUE(t.md().AtInitBaud);
    EXPECT_EQ(t.modem->Baud(), 2400);
    const int64_t before = t.clock.NowMs();
    SwitchBaud(t.session, false); // already there
    SwitchBaud(t.session, true);
    EXPECT_EQ(t.modem->Baud(), 19200);
    EXPECT_FALSE(t.md().AtInitBaud);
    // Of the two calls timed here, the first finds the port at the initial rate already; the wait
    // of 9 ticks, about 495 ms, belongs to the real change to 19200.
    EXPECT_GE(t.clock.NowMs() - before, 490); // 9 ticks
    SwitchBaud(t.session, true);
    int switches = 0;
    for (const auto& c : t.modem->Controls())
        switches += c.What.rfind("BAUD", 0) == 0;
    // Four calls follow the setup or come before it, but two changes are recorded in all: 2400 by
    // the setup and 19200 by the first switch back. Asking for a rate that is already set must not
    // touch the port.
    EXPECT_EQ(switches, 2);
}

TEST(ModemSetup, ResetByDtr)
{
    ModemRig t;
    const int64_t start = t.clock.NowMs();
    ResetModemByDtr(t.session);
    std::vector<std::pair<int64_t, std::string>> seen;
    for (const auto& c : t.modem->Controls())
        if (c.What.rfind("DTR", 0) == 0)
            seen.push_back({c.AtMs - start, c.What});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int64_t, std::string>{0, "DTR 0 RTS 0"}));
    EXPECT_EQ(seen[1], (std::pair<int64_t, std::string>{500, "DTR 1 RTS 1"}));
    // The lines are down for 500 ms, and the function waits another 500 ms after raising them, so
    // the next command does not reach a modem that has just been reset.
    EXPECT_EQ(t.clock.NowMs() - start, 1000);
}

TEST(Helpers, TextsAndNames)
{
    const struct {
        const char* in;
        const char* out;
    } ids[] = {{"  \"+49 30 1234\" ", "+49 30 1234"}, {"ABC--..", "ABC"}, {"\t\r", ""}, {"\"", ""}, {"Fax 1", "Fax 1"}};
    for (const auto& c : ids) {
        std::string s = c.in;
        TrimStationId(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // Control characters and blanks go from both ends, while those inside stay. 0x7F lies above
    // the blank and is not removed, so it also protects the blank in front of it.
    std::string s = "\x01 a b \x7f";
    TrimControls(s);
    EXPECT_EQ(s, "a b \x7f");

    EXPECT_EQ(PadRight("ab", '.', 4), "ab..");
    // Padding does not shorten: a text already longer than the width comes back whole.
    EXPECT_EQ(PadRight("abcd", '.', 2), "abcd");

    // An extension is added when the last part of the path has none. The dot in "/home/a.b/fax"
    // belongs to a directory and does not count, another extension such as tif is kept, and an
    // empty name stays empty.
    const struct {
        const char* name;
        const char* forced;
    } exts[] = {{"fax", "fax.FXI"},
                {"fax.Fxi", "fax.Fxi"},
                {"", ""},
                {"/home/a.b/fax", "/home/a.b/fax.FXI"},
                {"dir.d/Fax.tif", "dir.d/Fax.tif"}};
    for (const auto& e : exts)
        EXPECT_EQ(ForceDefaultExtension(e.name, "FXI"), e.forced) << e.name;

    EXPECT_EQ(ReverseBits(0x01), 0x80);
    // Worked out in bits: 0xB0 is 10110000, read backwards 00001101, which is 0x0D.
    EXPECT_EQ(ReverseBits(0xB0), 0x0D);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ReverseBits(ReverseBits(static_cast<uint8_t>(b))), b);
}

TEST(Helpers, SeekSessionPage)
{
    // A file of three pages whose first page does not sit at 64, and a
    // header that claims a fourth page the file does not hold.
    std::string bytes(80, '\0');
    // Byte 32 holds the page count and byte 34 the offset of the first page.
    bytes[32] = 4;
    bytes[34] = 80;
    // A page is a 16-byte header, with the data length in its first byte, followed by that many
    // bytes.
    auto page = [&](uint8_t len) {
        std::string h(16, '\0');
        h[0] = static_cast<char>(len);
        bytes += h + std::string(len, 'p');
    };
    page(10);
    page(0);
    page(3);
    const testing_fx::TTempDir tmp("seekpage");
    const std::string path = tmp.File("pages");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before fopen reads it.
    std::ofstream(path, std::ios::binary) << bytes;

    ModemRig t;
    t.pf().DataFile = std::fopen(path.c_str(), "rb");
    ASSERT_NE(t.pf().DataFile, nullptr);
    // The count and the first offset are taken from this image in the session, so it has to be
    // filled by hand here; changing it later is enough to claim a fifth page.
    std::copy_n(bytes.begin(), 64, t.pf().FileHeaderImage.begin());
    const struct {
        int page;
        int result;
        long position;
    } cases[] = {{1, 0, 80}, {2, 0, 106}, {3, 0, 122}, {4, 0, 141}, {0, ecReadPastEnd, -1}, {5, ecReadPastEnd, -1}};
    // Each position is the one before plus 16 plus the data length: 80, 80 + 16 + 10 = 106, 106 +
    // 16 + 0 = 122, 122 + 16 + 3 = 141. Page 4 succeeds at 141, the end of the file, because only
    // the headers of the pages before it are read. Pages 0 and 5 lie outside 1 to 4 and are
    // refused.
    for (const auto& c : cases) {
        EXPECT_EQ(SeekSessionPage(t.session, c.page), c.result) << c.page;
        if (c.position >= 0) {
            EXPECT_EQ(std::ftell(t.pf().DataFile), c.position) << c.page;
        }
    }
    // The header of page 4 would lie past the end: walking to a fifth page fails with a read error.
    t.pf().FileHeaderImage[32] = 5;
    EXPECT_EQ(SeekSessionPage(t.session, 5), 100);
    std::fclose(t.pf().DataFile);
    // Cleared so that the session does not keep a pointer to a closed file when the rig is
    // destroyed.
    t.pf().DataFile = nullptr;
}
