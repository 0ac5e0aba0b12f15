/*
 * Talks to a fax modem over a serial port: it paces commands out, collects reply lines and
 * classifies them, and finds out which fax classes and speeds the modem offers. The senders write
 * a command and then arm the reply state, after which replies are either gathered step by step
 * through ReadReplyLine or waited for inside ModemCommand. Both ways share the session's
 * ModemData, above all ReplyLine and ReplyTimer, so one command has to be finished before the next
 * is sent. The set-up and probe functions build on ModemCommand and leave their findings in
 * ModemData or in the session's fax record. Small text and bit helpers close the code.
 */
#include "faxprotocol/modem.h"

#include <cctype>
#include <new>
#include <vector>

#include "faximage/fxiformat.h"
#include "faxprotocol/faxsession.h"
#include "platform/base/fxerrors.h"
#include "platform/files/paths.h"
#include "platform/text/asciitext.h"

namespace {

int32_t PortOf(const FaxSession& s)
{
    return s.Fax->Port;
}

// Space and all control characters count as blank. The cast matters: where char is signed, a byte
// such as 0xE9 would be negative and would pass for a blank.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) < 33;
}

// Reads one reply line on a modal wait: the input is taken as it comes, one
// window message is let through per pass, and the wait ends with the reply timer.
bool ReadLineModal(FaxSession& s, std::string& line)
{
    ModemData& m = *s.Modem;
    for (;;) {
        // An unfinished line stays in the caller's string between passes, because ReadReplyLine
        // only appends. On a timeout the string may therefore hold the start of a line.
        if (ReadReplyLine(s, line))
            return true;
        if (TickTimerExpired(m.ReplyTimer))
            return false;
        PumpOneMessage();
        PortPoll(PortOf(s));
    }
}

// The comma-separated items of a list reply, parentheses and blanks removed.
std::vector<std::string> ListItems(const std::string& list)
{
    // "(0,1, 2.0)" gives "0", "1" and "2.0". Text after the last comma is an item too, so an empty
    // list yields one empty item, which matches no class or speed code.
    std::vector<std::string> items;
    std::string cur;
    for (char c : list) {
        if (c == ',') {
            items.push_back(cur);
            cur.clear();
        } else if (c != '(' && c != ')' && !IsBlank(c)) {
            cur += c;
        }
    }
    items.push_back(cur);
    return items;
}

} // namespace

int CreateModemData(std::unique_ptr<ModemData>& data)
{
    // The non-throwing new lets a shortage of memory come back as an error code. Data held before
    // is released in either case.
    data.reset(new (std::nothrow) ModemData());
    if (!data)
        return ecOutOfMemory;
    return 0;
}

int DisposeModemData(std::unique_ptr<ModemData>& data)
{
    data.reset();
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

int PutModemString(FaxSession& session, const std::string& text)
{
    // The delay precedes each character, so a command of 10 characters takes at least 10 times
    // kCharDelayMs. After a port error the characters already written stay sent; the caller gets
    // the error code.
    for (char c : text) {
        DelayMs(kCharDelayMs);
        const int r = PortPutChar(PortOf(session), c);
        if (r != 0)
            return r;
    }
    return 0;
}

namespace {

int SendWithPause(FaxSession& session, uint16_t pauseMs, const std::string& command)
{
    DelayMs(pauseMs);
    const int r = PutModemString(session, command + "\r");
    // The reply state is armed only after the carriage return went out. After a failed write the
    // previous reply and its timer stay as they were.
    if (r == 0)
        ExpectReply(session);
    return r;
}

} // namespace

// Makes the port obey the modem's XON/XOFF. A port without modem lines gets this for frames and
// commands alike; a port with them gets it only outside frames and only when software flow is
// chosen. XonXoffUse records who holds the setting.
void PaceOutputOn(FaxSession& session, bool frame)
{
    ModemData& m = *session.Modem;
    const int32_t port = PortOf(session);
    const bool noModemLines = !PortHasModemLines(port);
    const bool softwareFlow = (session.Fax->Options & foSoftwareFlow) != 0;
    if (!noModemLines && (frame || !softwareFlow))
        return;
    if (m.XonXoffUse == xuThrottled)
        return; // the input throttle keeps the port's XON/XOFF
    PortXonXoffOn(port, 0, 0, xoObeyRemote);
    m.XonXoffUse = xuPaced;
}

void PaceOutputOff(FaxSession& session)
{
    ModemData& m = *session.Modem;
    // Only pacing switched on by PaceOutputOn is undone here; a throttle in force keeps its
    // XON/XOFF.
    if (m.XonXoffUse != xuPaced)
        return;
    PortXonXoffOff(PortOf(session));
    m.XonXoffUse = xuNone;
}

int SendCommand(FaxSession& session, const std::string& command)
{
    return SendWithPause(session, kCommandDelayMs, command);
}

int SendFrameCommand(FaxSession& session, const std::string& command)
{
    // Page data or the training check comes next: XON and XOFF are data there.
    if (command.rfind("AT+FRM=", 0) == 0)
        PaceOutputOff(session);
    return SendWithPause(session, kFrameCommandDelayMs, command);
}

int SendFrhCommand(FaxSession& session)
{
    // The frames that come next may hold XON and XOFF bytes.
    PaceOutputOff(session);
    return SendWithPause(session, kFrameCommandDelayMs, "AT+FRH=3");
}
int SendFthCommand(FaxSession& session)
{
    return SendWithPause(session, kFrameCommandDelayMs, "AT+FTH=3");
}

// Forgets the last reply and both match positions before the timers start, so that leftovers of an
// earlier answer can't complete a match for the new command.
void ExpectReply(FaxSession& session)
{
    ModemData& m = *session.Modem;
    m.ReplyLine.clear();
    m.LineMatch = 0;
    m.FrameMatch = 0;
    m.FrameDle = false;
    // Outside a session (the probes) there is no main timer to arm.
    if (session.Fax->MainTimer > 0)
        PortArmTimer(PortOf(session), session.Fax->MainTimer, m.ReplyTimeout, true);
    StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
}

void AddReplyChar(std::string& line, char c)
{
    // A full line loses its oldest character, so the buffer holds the last kReplyLineMax
    // characters and an endless line can't grow it.
    if (line.size() >= kReplyLineMax)
        line.erase(0, 1);
    line += c;
}

// Takes waiting characters until a carriage return ends a line that isn't empty. For CR LF "OK" CR
// LF, the first CR is skipped, the LF is dropped as a control character, and the second CR returns
// "OK". False means the line is still incomplete: pass the same string again to go on with it.
bool ReadReplyLine(FaxSession& session, std::string& line)
{
    const int32_t port = PortOf(session);
    while (PortCharReady(port)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        if (c == 13) {
            if (!line.empty())
                return true;
        } else if (c >= 32) {
            AddReplyChar(line, ch);
        }
    }
    return false;
}

// Feeds one character to a matcher whose state counts the pattern characters matched so far. A
// mismatching character may itself begin a new match: with "OK", the input "OOK" gives states 1, 1
// and then a match, which resets the state to 0.
bool MatchStep(uint8_t& state, char c, const std::string& pattern)
{
    if (pattern.empty())
        return false;
    if (state >= pattern.size())
        state = 0;
    ++state;
    if (pattern[state - 1] == c) {
        if (state == pattern.size()) {
            state = 0;
            return true;
        }
        return false;
    }
    state = (c == AsciiUpper(pattern[0])) ? 1 : 0;
    return false;
}

// ---------------------------------------------------------------------------
// Reply tests

bool LineStartsWithResult(const std::string& line, const std::string& result)
{
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (line.compare(i, result.size(), result) != 0)
        return false;
    // The result must end at a word boundary: "CONNECT 2400" counts as "CONNECT", but "OKAY"
    // doesn't count as "OK".
    const std::size_t after = i + result.size();
    return after >= line.size() || !std::isalnum(static_cast<unsigned char>(line[after]));
}

bool LineIsOk(const std::string& line)
{
    return LineStartsWithResult(line, "OK");
}

bool LineIsError(const std::string& line)
{
    return LineStartsWithResult(line, "ERROR") || LineStartsWithResult(line, "+FCERROR");
}

bool ReplyIsOk(const ModemData& m)
{
    return LineIsOk(m.ReplyLine);
}
bool ReplyIsConnect(const ModemData& m)
{
    return LineStartsWithResult(m.ReplyLine, "CONNECT");
}
bool ReplyIsNoCarrier(const ModemData& m)
{
    return LineStartsWithResult(m.ReplyLine, "NO CARRIER");
}
bool ReplyIsError(const ModemData& m)
{
    return LineIsError(m.ReplyLine);
}

bool ReplyIsHangup(const ModemData& m)
{
    // The hang-up word depends on the class table that BuildClass2Commands filled. Without the
    // test for an empty word, a blank reply line would pass as a hang-up. The word is accepted
    // with or without its plus sign.
    const std::string& h = m.Class2Commands[c2HangupReply];
    if (h.empty())
        return false;
    return LineStartsWithResult(m.ReplyLine, "+" + h) || LineStartsWithResult(m.ReplyLine, h);
}

uint16_t ParseHangupCode(const ModemData& m)
{
    const std::size_t p = m.ReplyLine.find(':');
    if (p == std::string::npos)
        return 0;
    // At most three characters after the colon are read, so the value can't exceed 999. "+FHNG:
    // 50" takes " 50", trims it and gives 50. No colon or no digits gives 0.
    std::string digits = m.ReplyLine.substr(p + 1, 3);
    TrimControls(digits);
    unsigned v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return static_cast<uint16_t>(v);
}

// Keeps what follows the first colon, or the first equals sign when there is no colon: "+FCLASS:
// 1,2" becomes "1,2". A line with neither is only trimmed and cut to length.
void StripReplyPrefix(std::string& line)
{
    TrimControls(line);
    std::size_t p = line.find(':');
    if (p == std::string::npos)
        p = line.find('=');
    if (p != std::string::npos)
        line.erase(0, p + 1);
    TrimControls(line);
    if (line.size() > kReplyLineMax)
        line.resize(kReplyLineMax);
}

void DrainInput(FaxSession& session)
{
    const int32_t port = PortOf(session);
    char c;
    // A read error ends the loop too; otherwise a port that keeps reporting a character it can't
    // deliver would hold it forever.
    while (PortCharReady(port) && PortGetChar(port, c) == 0) {
    }
}

// Sends a command and waits for its final result while messages are still pumped. For
// "AT+FCLASS=?" answered by the echo, "0,1,2" and "OK", the echo is dropped, "0,1,2" stays in
// ReplyLine and the result is true. A plain "OK" leaves "OK" there. The reply timer isn't
// restarted per line, so it limits the whole exchange.
bool ModemCommand(FaxSession& session, const std::string& command)
{
    ModemData& m = *session.Modem;
    const int32_t port = PortOf(session);
    if (SendCommand(session, command) != 0)
        return false;
    ExpectReply(session);
    bool old = false;
    // The port is marked busy for the wait, and finish puts back the former value rather than
    // false. That keeps the mark in place when a caller such as QueryFaxClasses has already set
    // it.
    PortSetBusy(port, old, true);
    auto finish = [&](bool result) {
        DrainInput(session);
        bool ignored = false;
        PortSetBusy(port, ignored, old);
        return result;
    };

    // A reference, not a copy: whatever is left in it at the end is what callers read from
    // ReplyLine.
    std::string& line = m.ReplyLine;
    for (;;) {
        line.clear();
        if (!ReadLineModal(session, line))
            return finish(false);
        PumpOneMessage();
        if (line == command) // the modem's echo
            line.clear();
        PortPoll(port);
        if (!line.empty())
            break;
    }
    if (LineIsError(line))
        return finish(false);
    if (LineIsOk(line))
        return finish(true);

    // An information line: the command succeeded only when the final result
    // that follows it is OK.  The information line stays for the caller.
    std::string next;
    for (;;) {
        next.clear();
        if (!ReadLineModal(session, next))
            return finish(false);
        PumpOneMessage();
        PortPoll(port);
        if (LineIsOk(next))
            return finish(true);
        if (LineIsError(next))
            return finish(false);
    }
}

void ResetModemByDtr(FaxSession& session)
{
    const int32_t port = PortOf(session);
    // Both buffers are emptied before the lines drop, so no old output or reply is left to mix
    // with the next command. The pauses hold the lines low and then give the modem time before it
    // is spoken to again.
    PortFlushIn(port);
    PortFlushOut(port);
    PortSetDtrRts(port, false, false);
    DelayMs(kDtrDelayMs);
    PortSetDtrRts(port, true, true);
    DelayMs(kDtrDelayMs);
}

// ---------------------------------------------------------------------------
// Set-up and probing

void SetModemInitString(FaxSession& session, const std::string& text)
{
    // An empty text keeps the present init string. Otherwise "&f" becomes "AT&F", and "at&f"
    // becomes the same without a second prefix. The text is cut again after the prefix is added,
    // since those two characters can push it over the limit.
    if (text.empty())
        return;
    std::string s = AsciiUpper(CutText(text, kModemStringMax));
    if (s[0] != 'A')
        s = CutText("AT" + s, kModemStringMax);
    session.Modem->ModemInit = s;
}

void SetBaudSwitching(FaxSession& session, int32_t initBaud, int32_t normalBaud, bool switchNow)
{
    ModemData& m = *session.Modem;
    m.InitBaud = initBaud;
    // Zero means the rate the port has now. It has to be read before the switch below, or the init
    // rate would be remembered as the normal one.
    if (normalBaud == 0) {
        int32_t baud = 0;
        char parity = 'N';
        int dataBits = 8, stopBits = 1;
        PortGetLine(PortOf(session), baud, parity, dataBits, stopBits);
        normalBaud = baud;
    }
    m.NormalBaud = normalBaud;
    if (switchNow)
        SwitchBaud(session, false);
}

// Moves the port between the init and the normal rate. An InitBaud of 0 turns switching off, and
// AtInitBaud makes a repeated call for the same rate do nothing, without even the wait.
void SwitchBaud(FaxSession& session, bool toNormal)
{
    ModemData& m = *session.Modem;
    if (m.InitBaud == 0)
        return;
    if (toNormal) {
        if (!m.AtInitBaud)
            return;
        WaitTicks(kBaudSwitchTicks, false);
        PortSetBaud(PortOf(session), m.NormalBaud);
        m.AtInitBaud = false;
    } else {
        if (m.AtInitBaud)
            return;
        WaitTicks(kBaudSwitchTicks, false);
        PortSetBaud(PortOf(session), m.InitBaud);
        m.AtInitBaud = true;
    }
}

void ParseFaxClassList(const std::string& list, bool& class1, bool& class2, bool& class20)
{
    class1 = class2 = class20 = false;
    // Items are compared whole, so "0,1,2.0" sets class1 and class20 but not class2.
    for (const std::string& item : ListItems(list)) {
        if (item == "1" || item == "1.0")
            class1 = true;
        else if (item == "2")
            class2 = true;
        else if (item == "2.0")
            class20 = true;
    }
}

bool QueryFaxClasses(FaxSession& session, bool& class1, bool& class2, bool reset, bool& class20)
{
    ModemData& m = *session.Modem;
    const int32_t port = PortOf(session);
    class1 = class2 = class20 = false;
    bool old = false;
    PortSetBusy(port, old, true);
    auto finish = [&](bool result) {
        bool ignored = false;
        PortSetBusy(port, ignored, old);
        return result;
    };

    if (reset) {
        bool ok = false;
        // A second reset is tried only when the init command succeeded but left an information
        // line instead of OK in ReplyLine. A command that fails or times out ends the query at
        // once.
        for (int pass = 0; pass < 2 && !ok; ++pass) {
            ResetModemByDtr(session);
            if (!ModemCommand(session, m.InitString))
                return finish(false);
            ok = LineIsOk(m.ReplyLine);
        }
        if (!ok)
            return finish(false);
    }
    if (!ModemCommand(session, "AT+FCLASS=?"))
        return finish(false);
    std::string list = m.ReplyLine;
    StripReplyPrefix(list);
    m.ReplyLine = list;
    ParseFaxClassList(list, class1, class2, class20);
    return finish(true);
}

// Only fcDetect asks the modem, resetting it first; any other class is stored unchecked. Of the
// classes offered, 2.0 wins over 2, and 2 over 1. A failed query is stored as fcUnknown.
TFaxClass DetectFaxClass(FaxSession& session, TFaxClass cls)
{
    TFaxClass result = cls;
    if (cls == fcDetect) {
        bool c1 = false, c2 = false, c20 = false;
        if (QueryFaxClasses(session, c1, c2, true, c20))
            result = c20 ? fcClass2_0 : c2 ? fcClass2 : c1 ? fcClass1 : fcUnknown;
        else
            result = fcUnknown;
    }
    session.Fax->FaxClass = result;
    return result;
}

std::string MakeClass2Command(const std::string& text)
{
    return CutText("AT+F" + text, kClass2CommandMax);
}
std::string MakeClass2Reply(const std::string& text)
{
    return CutText("+F" + text, kClass2CommandMax);
}

void BuildClass2Commands(FaxSession& session, bool class20)
{
    // Both lists must keep the same order, since the entries are read by index, as ReplyIsHangup
    // does. The hang-up word is stored without a plus sign because that test adds it itself.
    auto& c = session.Modem->Class2Commands;
    if (class20) {
        c = {MakeClass2Command("CLASS=2.0"), MakeClass2Command("MI?"), MakeClass2Command("MM?"),
             MakeClass2Command("MR?"),       MakeClass2Command("IS"),  MakeClass2Command("LI"),
             MakeClass2Command("CC"),        MakeClass2Reply("CO"),    MakeClass2Reply("IS"),
             MakeClass2Reply("CS"),          MakeClass2Reply("TI"),    MakeClass2Reply("CI"),
             MakeClass2Reply("PS"),          std::string("FHS")};
    } else {
        c = {MakeClass2Command("CLASS=2"), MakeClass2Command("MDL?"), MakeClass2Command("MFR?"),
             MakeClass2Command("REV?"),    MakeClass2Command("DIS"),  MakeClass2Command("LID"),
             MakeClass2Command("DCC"),     MakeClass2Reply("CON"),    MakeClass2Reply("DIS"),
             MakeClass2Reply("DCS"),       MakeClass2Reply("TSI"),    MakeClass2Reply("CSI"),
             MakeClass2Reply("PTS"),       std::string("FHNG")};
    }
}

char RateDigit(const FaxSession& session)
{
    switch (session.Modem->DesiredBPS) {
    case 2400: return '0';
    case 4800: return '1';
    case 7200: return '2';
    case 12000: return '4';
    case 14400: return '5';
    // Every rate not listed, 9600 included, gives '3'.
    default: return '3';
    }
}

void ParseClass1SpeedList(const std::string& list, std::array<bool, kSpeedCount>& speeds, uint16_t& speedIndex)
{
    // The modulations this engine uses for each speed: V.27 ter 2400/4800,
    // V.29 7200/9600, V.17 12000/14400; a speed counts only when the modem
    // offers exactly that modulation.
    static const char* const kCodes[kSpeedCount] = {"24", "48", "72", "96", "121", "145"};
    // The loop starts at index 2, so the first two speeds keep what the caller set. Flags are only
    // ever switched on, which means the caller must clear the array first.
    for (const std::string& item : ListItems(list))
        for (int i = 2; i < kSpeedCount; ++i)
            if (item == kCodes[i])
                speeds[i] = true;
    // The index is one-based and names the highest speed present. With the first two speeds
    // preset, "24,48,72,96" sets entries 2 and 3 and gives 4. With no speed set, it stays
    // unchanged.
    for (int i = kSpeedCount; i >= 1; --i)
        if (speeds[i - 1]) {
            speedIndex = static_cast<uint16_t>(i);
            break;
        }
}

void QueryClass1Speeds(FaxSession& session, bool sending)
{
    ModemData& m = *session.Modem;
    const int32_t port = PortOf(session);
    if (!ModemCommand(session, "AT+FCLASS=1"))
        return;
    // These defaults hold when no list arrives. If class 1 was refused above, the earlier values
    // remain untouched.
    m.ModemSpeeds = {true, true, false, false, false, false};
    m.SpeedIndex = 1;
    SendCommand(session, sending ? "AT+FTM=?" : "AT+FRM=?");
    StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
    bool old = false;
    PortSetBusy(port, old, true);
    for (;;) {
        m.ReplyLine.clear();
        ReadLineModal(session, m.ReplyLine);
        // Only a line with a comma is taken as the list, so the echo of the command and the final
        // OK pass by. It is parsed before the timer test, so a list that came in just as time ran
        // out still counts.
        if (m.ReplyLine.find(',') != std::string::npos) {
            std::string list = m.ReplyLine;
            StripReplyPrefix(list);
            ParseClass1SpeedList(list, m.ModemSpeeds, m.SpeedIndex);
        }
        if (TickTimerExpired(m.ReplyTimer))
            break;
        // Each line received restarts the wait with kSpeedListTicks, so a modem that sends its
        // list without a final OK doesn't cost the full reply timeout again.
        StartTickTimer(m.ReplyTimer, kSpeedListTicks);
        if (LineIsOk(m.ReplyLine) || LineIsError(m.ReplyLine))
            break;
        PumpOneMessage();
        PortPoll(port);
    }
    bool ignored = false;
    PortSetBusy(port, ignored, old);
}

// ---------------------------------------------------------------------------
// Helpers

uint8_t ReverseBits(uint8_t b)
{
    uint8_t r = 0;
    // Bit 0 goes to bit 7, bit 1 to bit 6 and so on: 0x13 becomes 0xC8.
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

uint32_t FileDateNow()
{
    return DosDateTimeNow();
}

void TrimControls(std::string& text)
{
    std::size_t b = 0;
    while (b < text.size() && IsBlank(text[b]))
        ++b;
    std::size_t e = text.size();
    while (e > b && IsBlank(text[e - 1]))
        --e;
    // For a text of blanks only, both ends meet at its length and the result is empty.
    text = text.substr(b, e - b);
}

void TrimStationId(std::string& text)
{
    TrimControls(text);
    // An opening quote becomes a space for the last trim to remove, while the loop takes
    // everything after the last letter or digit. "+49 30" in quotes comes out as +49 30, with its
    // plus sign kept. A text without letters or digits ends up empty.
    if (!text.empty() && text[0] == '"')
        text[0] = ' ';
    while (!text.empty() && !std::isalnum(static_cast<unsigned char>(text.back())))
        text.pop_back();
    TrimControls(text);
}

std::string PadRight(const std::string& text, char c, std::size_t length)
{
    // Longer text is returned whole, never cut. The test also keeps the unsigned subtraction below
    // from wrapping.
    if (text.size() >= length)
        return text;
    return text + std::string(length - text.size(), c);
}

std::string ForceDefaultExtension(const std::string& name, const std::string& extension)
{
    if (name.empty())
        return {};
    // An extension already present wins: with "fax" as the extension, "page" becomes "page.fax"
    // and "page.txt" stays. The extension is passed without its dot, and an empty name stays
    // empty.
    if (!ExtractFileExt(name).empty())
        return name;
    return name + "." + extension;
}
