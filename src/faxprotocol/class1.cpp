/*
 * Builds, sends and decodes the T.30 control frames of a Class 1 call and keeps the agreed speed,
 * width, resolution and scan-line time in ModemData. An outgoing frame runs through StartFrame,
 * PutFrameByte and EndFrame. Incoming bytes gather in ReplyLine through CollectFrameByte; once
 * that reports the end, ParseHdlcFrame unwraps the frame and hands a DIS or DCS to
 * DecodeCapabilities. The values settled there feed CapabilityOctets, SendTrainingCheck and
 * StepDownSpeed, so a DIS has to be decoded before the DCS that answers it is built.
 */
#include "faxprotocol/class1.h"

#include <algorithm>
#include <vector>

#include "faxprotocol/faxsession.h"
#include "platform/base/fxerrors.h"

// Data signalling rates on the wire follow T.30 Table 2 (bits 11-14, octet-2
// masks 0x04 bit 11, 0x08 bit 12, 0x10 bit 13, 0x20 bit 14).
//   DIS: 0000 V.27 ter fall-back (2400), 0100 V.27 ter, 1000 V.29,
//        1100 V.27 ter + V.29, 1101 V.27 ter + V.29 + V.17.
//   DCS: 0000 2400 V.27 ter, 0100 4800 V.27 ter, 1000 9600 V.29,
//        1100 7200 V.29, 0001 14400 V.17, 0101 12000 V.17,
//        1001 9600 V.17, 1101 7200 V.17.
// 7200 and 9600 are sent with V.29: every receiver that offers V.17 offers
// V.29 as well, so the fall-back from 12000 keeps working on any peer.
const std::array<Class1Speed, kSpeedCount> kClass1Speeds = {{
    {2400, "24", 0x00, 0x00},
    {4800, "48", 0x08, 0x08},
    {7200, "72", 0x0C, 0x0C},
    {9600, "96", 0x0C, 0x04},
    {12000, "121", 0x2C, 0x28},
    {14400, "145", 0x2C, 0x20},
}};

const Class1Speed& SpeedRow(int speedIndex)
{
    // SpeedIndex counts from 1, so index 4 (9600 bit/s) sits at kClass1Speeds[3].
    if (speedIndex < 1 || speedIndex > kSpeedCount)
        return kClass1Speeds[3];
    return kClass1Speeds[static_cast<std::size_t>(speedIndex - 1)];
}

std::string PageModulation(const std::string& speedString)
{
    if (speedString == "145")
        return "146";
    if (speedString == "121")
        return "122";
    // 97 and 73 are not in kClass1Speeds; DecodeCapabilities sets them when a DCS names V.17 at
    // 9600 or 7200.
    if (speedString == "97")
        return "98";
    if (speedString == "73")
        return "74";
    return speedString;
}

// T.30 bits 21-23 (octet-3 masks 0x10, 0x20, 0x40).  A DIS may ask for half
// the time at fine resolution; a DCS states the time of the resolution used.
const std::array<ScanTimeRow, 8> kScanTimes = {{
    {0, 0, 0x70, 0x70},
    {5, 5, 0x10, 0x10},
    {10, 5, 0x20, 0x10},
    {10, 10, 0x20, 0x20},
    {20, 10, 0x00, 0x20},
    {20, 20, 0x00, 0x00},
    {40, 20, 0x40, 0x00},
    {40, 40, 0x40, 0x40},
}};

// The result indexes kScanTimes. Bits 0x30 give code 4, the row with 20 ms at normal and 10 ms at
// fine resolution; a DCS answering at fine resolution then carries 0x20, which reads back as code
// 3, 10 ms for both.
uint8_t ScanTimeCodeOf(uint8_t octet3)
{
    switch (octet3 & 0x70) {
    case 0x00: return 5;
    case 0x10: return 1;
    case 0x20: return 3;
    case 0x30: return 4;
    case 0x40: return 7;
    case 0x50: return 6;
    case 0x60: return 2;
    default: return 0;
    }
}

namespace {

int32_t PortOf(const FaxSession& s)
{
    return s.Fax->Port;
}

// Bit 0 of the page header flags marks fine resolution and bit 1 a wide page; ParseHdlcFrame holds
// both against what the receiver's DIS offers.
bool PageIsFine(const PageFile& p)
{
    return (PageHeaderFlags(p) & 1) != 0;
}
bool PageIsWide(const PageFile& p)
{
    return (PageHeaderFlags(p) & 2) != 0;
}

// T.30 bits 19-20 of octet 3: the recording lengths a DIS offers; a DCS may
// only ask for one of them.
constexpr uint8_t kLengthB4 = 0x04;        // bit 19
constexpr uint8_t kLengthUnlimited = 0x08; // bit 20

} // namespace

// ---------------------------------------------------------------------------
// Output

void StartFrame(FaxSession& session, bool final)
{
    PaceOutputOn(session, true);
    DelayMs(kFrameDelayMs);
    // Address and control bypass PutFrameByte: 0xFF, 0x13 and 0x03 are not DLE and need no
    // doubling.
    PortPutChar(PortOf(session), static_cast<char>(kFrameAddress));
    PortPutChar(PortOf(session), static_cast<char>(final ? kControlFinal : kControlNotFinal));
}

// The terminator has to bypass PutFrameByte, which would double the DLE and turn the end of the
// frame into data.
void EndFrame(FaxSession& session)
{
    PortPutChar(PortOf(session), static_cast<char>(DLE));
    PortPutChar(PortOf(session), static_cast<char>(ETX));
}

void PutFrameByte(FaxSession& session, uint8_t b)
{
    // Inside a frame towards the modem DLE is the escape: a data DLE goes doubled.
    if (b == DLE)
        PortPutChar(PortOf(session), static_cast<char>(DLE));
    PortPutChar(PortOf(session), static_cast<char>(b));
}

void SendCommandFrame(FaxSession& session, uint8_t fcf)
{
    StartFrame(session, true);
    PutFrameByte(session, fcf);
    EndFrame(session);
}

// T.30 sends an identifier last character first. "123" becomes 17 blanks followed by "321";
// ParseHdlcFrame reads such a field backwards and gets "123" followed by 17 blanks.
std::string StationIdField(const std::string& stationId)
{
    // Without the cut, an id longer than kStationIdMax would make the blank count below wrap
    // around.
    const std::string id = CutText(stationId, kStationIdMax);
    std::string field(kStationIdMax - id.size(), ' ');
    field.append(id.rbegin(), id.rend());
    return field;
}

namespace {

// Sent as a non-final frame, because the identifier is followed by the DIS or DCS that closes the
// sequence.
void SendIdFrame(FaxSession& session, uint8_t fcf)
{
    StartFrame(session, false);
    PutFrameByte(session, fcf);
    for (char c : StationIdField(session.Fax->StationID))
        PutFrameByte(session, static_cast<uint8_t>(c));
    EndFrame(session);
}

} // namespace

void SendTsiFrame(FaxSession& session)
{
    SendIdFrame(session, fcfTSI);
}
void SendCsiFrame(FaxSession& session)
{
    SendIdFrame(session, fcfCSI);
}

// Octets 1 and 4 stay zero. The DCS branch also writes SpeedString, so building a DCS resets the
// modulation to the table's code for SpeedIndex. For 14400 at fine resolution with scan time code
// 0, unlimited length and a normal-width page, octet 2 is 0x02 | 0x40 | 0x20 = 0x62 and octet 3 is
// 0x70 | 0x08 | 0x80 = 0xF8.
std::array<uint8_t, 4> CapabilityOctets(FaxSession& session, bool isDIS)
{
    ModemData& m = *session.Modem;
    const Class1Speed& row = SpeedRow(m.SpeedIndex);
    std::array<uint8_t, 4> o{};
    if (isDIS) {
        // Receiver operation, fine resolution, 215 and 255 mm, unlimited
        // length, 0 ms scan time, extension octet follows.
        o[1] = static_cast<uint8_t>(0x02 | 0x40 | row.DisMask);
        o[2] = 0xF9;
    } else {
        m.SpeedString = row.Modulation;
        o[1] = static_cast<uint8_t>(0x02 | (m.ResolutionChar == '1' ? 0x40 : 0x00) | row.DcsMask);
        const ScanTimeRow& st = kScanTimes[std::min<uint8_t>(m.ScanTimeCode, 7)];
        // Takes the longest recording length the receiver offered: unlimited, else B4, else
        // neither bit set.
        uint8_t length = kLengthUnlimited;
        if (!(m.RemoteLength & kLengthUnlimited))
            length = (m.RemoteLength & kLengthB4) ? kLengthB4 : 0;
        o[2] = static_cast<uint8_t>((m.CallFine ? st.DcsFine : st.DcsNormal) | length | 0x80 |
                                    (PageIsWide(session.Pages) ? 0x01 : 0x00));
    }
    return o;
}

// With the octets 00 62 F8 00, a DCS leaves as FF 13 83 00 62 F8 00 10 03; the modem adds the
// check sequence.
void SendCapabilityFrame(FaxSession& session, bool isDIS)
{
    const std::array<uint8_t, 4> o = CapabilityOctets(session, isDIS);
    StartFrame(session, true);
    PutFrameByte(session, isDIS ? fcfDIS : fcfDCS);
    for (uint8_t b : o)
        PutFrameByte(session, b);
    EndFrame(session);
}

// Multiplying by 18 per 100 bit/s gives the same duration at every table speed: 14400 yields 2592
// bytes, or 20736 bits, which last 1.44 s. The clamp keeps the length within DataBlock.
int TrainingCheckLength(int32_t bps)
{
    const int n = (bps / 100) * 18;
    return std::clamp(n, 0, static_cast<int>(kDataBlockSize));
}

// Overwrites the start of the page's DataBlock with zeros, so no page data still waiting to be
// sent may be in it. There is no StartFrame, since this is raw training data and not an HDLC
// frame.
void SendTrainingCheck(FaxSession& session)
{
    ModemData& m = *session.Modem;
    PageFile& pf = session.Pages;
    const int n = TrainingCheckLength(m.BPS);
    std::fill_n(pf.DataBlock.begin(), n, 0);
    // A block of zeros holds no DLE, so it can go out whole without PutFrameByte; EndFrame still
    // has to mark its end.
    PortPutBlock(PortOf(session), pf.DataBlock.data(), static_cast<std::size_t>(n));
    EndFrame(session);
}

// ---------------------------------------------------------------------------
// Input

bool CollectFrameByte(ModemData& m, uint8_t c)
{
    // A full buffer drops further bytes, but the DLE tracking below goes on, so the end of an
    // overlong frame is still noticed.
    if (m.ReplyLine.size() < kReplyLineMax)
        m.ReplyLine += static_cast<char>(c);
    // FrameDle carries the escape state from one call to the next. In 10 10 03 the second DLE
    // clears it, so the 03 counts as data; in 10 03 it is still set and the frame ends.
    if (m.FrameDle) {
        m.FrameDle = false;
        return c == ETX;
    }
    if (c == DLE)
        m.FrameDle = true;
    return false;
}

// Works bit by bit with 0x8408, the polynomial 0x1021 in reversed bit order, to match the
// low-bit-first order on the line. With n equal to 0, the start value and the final inversion
// cancel out to 0.
uint16_t HdlcFcs(const uint8_t* data, std::size_t n)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

std::string UnwrapHdlcFrame(const std::string& raw)
{
    std::size_t start = 0;
    // Skips whatever precedes the address byte. Without any 0xFF the search stops at the last
    // byte, which leaves a frame too short for ParseHdlcFrame to accept. Empty input skips the
    // loop and gives an empty result.
    while (raw.size() - start > 1 && static_cast<uint8_t>(raw[start]) != kFrameAddress)
        ++start;
    std::size_t end = raw.size();
    if (end - start >= 2 && static_cast<uint8_t>(raw[end - 2]) == DLE && static_cast<uint8_t>(raw[end - 1]) == ETX)
        end -= 2;

    std::string f;
    f.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (static_cast<uint8_t>(raw[i]) == DLE && i + 1 < end)
            ++i; // DLE DLE is one data DLE
        f += raw[i];
    }

    // Class 1 modems hand on the frame check sequence after the frame; it is
    // cut off when it checks, so a modem that leaves it out loses nothing.
    if (f.size() >= 3) {
        // The check sequence arrives low byte first. Three bytes are the least that leave one data
        // byte to check.
        const auto* p = reinterpret_cast<const uint8_t*>(f.data());
        const uint16_t fcs = HdlcFcs(p, f.size() - 2);
        if (p[f.size() - 2] == (fcs & 0xFF) && p[f.size() - 1] == (fcs >> 8))
            f.resize(f.size() - 2);
    }
    return f;
}

// Octets 2 and 3 are the second and third FIF bytes. For a DIS it picks the speed to send at; for
// a DCS it adopts the speed the sender has fixed. ScanLineBytes comes last because it needs BPS,
// CallFine and ScanTimeCode.
void DecodeCapabilities(FaxSession& session, bool isDIS, uint8_t octet2, uint8_t octet3)
{
    ModemData& m = *session.Modem;
    m.RemoteSpeeds = {true, true, false, false, false, false};
    if (isDIS) {
        switch (octet2 & 0x3C) {
        case 0x00: m.RemoteSpeeds = {true, false, false, false, false, false}; break;
        case 0x08: break;
        case 0x04: m.RemoteSpeeds = {false, false, true, true, false, false}; break;
        case 0x0C: m.RemoteSpeeds = {true, true, true, true, false, false}; break;
        case 0x2C: m.RemoteSpeeds = {true, true, true, true, true, true}; break;
        default: break; // unused or reserved patterns: V.27 ter only
        }
        // Picks the fastest row that the modem has, the receiver offers and DesiredBPS allows; row
        // 1 stands when none passes. With all speeds on both sides and DesiredBPS 9600, rows 6 and
        // 5 are too fast and row 4 is chosen.
        int chosen = 1;
        for (int i = kSpeedCount; i >= 1; --i) {
            if (m.ModemSpeeds[i - 1] && m.RemoteSpeeds[i - 1] && kClass1Speeds[i - 1].Bps <= m.DesiredBPS) {
                chosen = i;
                break;
            }
        }
        m.SpeedIndex = static_cast<uint16_t>(chosen);
        m.BPS = SpeedRow(chosen).Bps;
        m.RemoteLength = static_cast<uint8_t>(octet3 & (kLengthB4 | kLengthUnlimited));
    } else {
        // Index and modulation are set separately because V.29 and V.17 share rows 3 and 4, so
        // SpeedIndex alone could not tell the receiver which one to listen for.
        int index = 1;
        const char* modulation = "24";
        switch (octet2 & 0x3C) {
        case 0x00:
            index = 1;
            modulation = "24";
            break;
        case 0x08:
            index = 2;
            modulation = "48";
            break;
        case 0x0C:
            index = 3;
            modulation = "72";
            break;
        case 0x04:
            index = 4;
            modulation = "96";
            break;
        case 0x20:
            index = 6;
            modulation = "145";
            break;
        case 0x28:
            index = 5;
            modulation = "121";
            break;
        case 0x24:
            index = 4;
            modulation = "97";
            break; // 9600 V.17
        case 0x2C:
            index = 3;
            modulation = "73";
            break; // 7200 V.17
        // For example, 0x38 matches no case above; its low bits 0x08 select 4800.
        default:
            // A reserved pattern: read the V.27 ter / V.29 bits alone.
            switch (octet2 & 0x0C) {
            case 0x08:
                index = 2;
                modulation = "48";
                break;
            case 0x0C:
                index = 3;
                modulation = "72";
                break;
            case 0x04:
                index = 4;
                modulation = "96";
                break;
            default:
                index = 1;
                modulation = "24";
                break;
            }
        }
        m.SpeedIndex = static_cast<uint16_t>(index);
        m.BPS = SpeedRow(index).Bps;
        m.SpeedString = modulation;
    }

    // A DIS only states what the receiver can do, so resolution and width come from our own
    // settings and page. A DCS states what the sender will use.
    if (isDIS) {
        m.CallFine = m.ResolutionChar == '1';
        m.CallWide = PageIsWide(session.Pages);
    } else {
        m.CallFine = (octet2 & 0x40) != 0;
        m.CallWide = (octet3 & 0x03) == 0x01;
    }
    m.CallECM = false;
    if (isDIS) {
        m.RemoteFine = (octet2 & 0x40) != 0;
        // Bits 17-18: 10 offers 215 and 255 mm, 01 offers 215, 255 and 303 mm.
        const uint8_t w = octet3 & 0x03;
        m.RemoteWide = w == 0x01 || w == 0x02;
    }
    m.ScanTimeCode = ScanTimeCodeOf(octet3);
    ScanLineBytes(session);
}

// Returns 0 for a frame that was handled or ignored, otherwise an error code. An ignored frame
// leaves final and LastFcf as they were, so the caller must not take final as fresh after every
// call.
int ParseHdlcFrame(FaxSession& session, bool& retrain, bool& final)
{
    ModemData& m = *session.Modem;
    FaxData& fd = *session.Fax;
    retrain = false;
    const std::string f = UnwrapHdlcFrame(m.ReplyLine);
    const auto at = [&](std::size_t i) { return static_cast<uint8_t>(f[i]); };

    // A frame too short for what is read from it is ignored.
    if (f.size() < 3 || at(0) != kFrameAddress) {
        ExpectReply(session);
        return 0;
    }
    const uint8_t fcf = at(2);
    const uint8_t kind = static_cast<uint8_t>(fcf & 0xFE);
    const bool isId = kind == fcfRxCSI || kind == fcfRxTSI;
    const bool isCaps = kind == fcfRxDIS || kind == fcfRxDCS;
    // An identifier needs 3 header bytes plus 20 characters; capabilities need 6 bytes, because
    // at(4) and at(5) are read as octets 2 and 3.
    if ((isId && f.size() < 3 + kStationIdMax) || (isCaps && f.size() < 6)) {
        ExpectReply(session);
        return 0;
    }

    // Bit 0x10 separates the control byte 0x13 of a last frame from 0x03, after which more frames
    // follow.
    final = (at(1) & 0x10) == 0x10;
    m.LastFcf = fcf;
    int result = 0;
    switch (kind) {
    case fcfRxCSI:
    case fcfRxTSI: {
        // Sent last character first; anything unprintable becomes a blank
        // before it can reach a file, a table, a log or the screen.
        std::string id;
        for (std::size_t i = 3 + kStationIdMax; i > 3; --i) {
            const uint8_t c = at(i - 1);
            id += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        fd.RemoteID = id;
        fd.Status = fsGotStationID;
        session.Fax->StatusChanged = true;
        break;
    }
    case fcfRxDIS:
        DecodeCapabilities(session, true, at(4), at(5));
        // This test has to follow the decoding, which sets RemoteFine and RemoteWide from the same
        // DIS. A fine or wide page the receiver cannot take ends the call's setup here, before
        // Status changes.
        if ((!m.RemoteFine && PageIsFine(session.Pages)) || (!m.RemoteWide && PageIsWide(session.Pages)))
            return ecFaxBadMachine;
        fd.Status = fsGettingParams;
        session.Fax->StatusChanged = true;
        break;
    case fcfRxDCS:
        DecodeCapabilities(session, false, at(4), at(5));
        fd.Status = fsGettingParams;
        session.Fax->StatusChanged = true;
        break;
    case fcfRxCFR: m.CfrSeen = true; break;
    case fcfRxFTT:
    case fcfRxRTN: retrain = true; break;
    case fcfRxDCN: result = ecCancelRequested; break;
    default: break;
    }
    ExpectReply(session);
    return result;
}

// Turns the minimum scan-line time into bytes at the current speed: 20 ms at 9600 bit/s is 20 *
// 9600 / 8000 = 24 bytes. It must run again whenever BPS, CallFine or ScanTimeCode changes.
void ScanLineBytes(FaxSession& session)
{
    ModemData& m = *session.Modem;
    const ScanTimeRow& st = kScanTimes[std::min<uint8_t>(m.ScanTimeCode, 7)];
    const int ms = m.CallFine ? st.MsFine : st.MsNormal;
    m.ScanMinimum = static_cast<int16_t>(static_cast<int64_t>(ms) * m.BPS / 8000);
}

// Moves to the next lower speed both sides support. From 14400, with a receiver that offers no
// V.17, index 5 is passed over and 4 is taken. When nothing lower is left it returns false and
// keeps SpeedIndex and BPS. SpeedString is not touched here; the next DCS built by
// CapabilityOctets sets it.
bool StepDownSpeed(FaxSession& session)
{
    ModemData& m = *session.Modem;
    int idx = std::min<int>(m.SpeedIndex, kSpeedCount);
    do {
        --idx;
    } while (idx > 0 && !(m.ModemSpeeds[idx - 1] && m.RemoteSpeeds[idx - 1]));
    const bool found = idx > 0;
    if (found) {
        m.SpeedIndex = static_cast<uint16_t>(idx);
        m.BPS = SpeedRow(idx).Bps;
    }
    ScanLineBytes(session);
    return found;
}

// Fills the same call fields from a modem's Class 2 parameter list, but leaves SpeedIndex alone.
// "1,3,0,2,0,0,0,5" gives fine resolution, 9600 bit/s, normal width, no error correction and scan
// time code 5, so ScanMinimum becomes 24 bytes.
void DecodeClass2Params(FaxSession& session, const std::string& params)
{
    // VR,BR,WD,LN,DF,EC,BF,ST: a list without all eight fields is ignored.
    std::vector<std::string> f(1);
    for (char c : params) {
        if (c == ',')
            f.emplace_back();
        else if (static_cast<unsigned char>(c) > 32)
            f.back() += c;
    }
    if (f.size() < 8)
        return;
    ModemData& m = *session.Modem;
    // An empty BR field counts as '3', which like any unlisted digit selects 9600.
    const char br = f[1].empty() ? '3' : f[1][0];
    switch (br) {
    case '0': m.BPS = 2400; break;
    case '1': m.BPS = 4800; break;
    case '2': m.BPS = 7200; break;
    case '4': m.BPS = 12000; break;
    case '5': m.BPS = 14400; break;
    default: m.BPS = 9600; break;
    }
    m.CallFine = m.RemoteFine = f[0] == "1";
    m.CallWide = m.RemoteWide = f[2] == "1";
    m.CallECM = f[5] == "1" || f[5] == "2";
    // An ST field that does not start with a digit keeps the earlier code; 8 and 9 are held at 7,
    // the last row of kScanTimes.
    if (!f[7].empty() && f[7][0] >= '0' && f[7][0] <= '9')
        m.ScanTimeCode = static_cast<uint8_t>(std::min(f[7][0] - '0', 7));
    ScanLineBytes(session);
}
