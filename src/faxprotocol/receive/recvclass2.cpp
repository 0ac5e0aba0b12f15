// The Class 2 and Class 2.0 states of the receive machine: the modem speaks
// T.30 and reports the caller's identifier, the session parameters and each
// page's end as result lines; "AT+FDR" asks for every page.

#include "faxprotocol/class1.h"
#include "faxprotocol/receive/recvstates.h"
#include "platform/base/fxerrors.h"

namespace recvstate {

namespace {

// The remote identifier of a Class 2 reply, printable characters only.
std::string RemoteIdOf(std::string line)
{
    StripReplyPrefix(line);
    TrimStationId(line);
    line = CutText(line, kStationIdMax);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = ' ';
    return line;
}

void SessionParams(ReceiveSession& s)
{
    ArmMain(s, s.Modem->ReplyTimeout);
    std::string params = s.Modem->ReplyLine;
    StripReplyPrefix(params);
    DecodeClass2Params(s, params);
    StatusChanged(s, fsGettingParams);
    s.Modem->ReplyLine.clear();
}

} // namespace

std::string SessionParamsCommand(const ReceiveSession& s)
{
    return C2(s, c2SessionParams) + "=1," + RateDigit(s) + ",0,2,0," + s.Modem->EcChar + ",0,0";
}

void StateC2Answer(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIs(s, c2ConnectReply)) {
        ArmMain(s, m.ReplyTimeout);
        s.Fax->Status = fsCallIsFax;
        m.ReplyLine.clear();
        SetState(s, RcvC2Negotiate);
    } else {
        ExpectReply(s);
    }
}

void StateC2Negotiate(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIs(s, c2TsiReply)) {
        ArmMain(s, m.ReplyTimeout);
        s.Fax->RemoteID = RemoteIdOf(m.ReplyLine);
        m.ReplyLine.clear();
        StatusChanged(s, fsGotStationID);
        AcceptCall(s);
    } else if (ReplyIs(s, c2SessionParamsReply)) {
        SessionParams(s);
    } else if (ReplyIsOk(m)) {
        SendCommand(s, "AT+FDR");
        s.Fax->StatusChanged = true;
        ArmMain(s, m.ReplyTimeout);
        SetState(s, RcvC2PageConnect);
    } else {
        ExpectReply(s);
    }
}

void StateC2PageConnect(ReceiveSession& s, const Event&)
{
    if (ReplyIs(s, c2SessionParamsReply)) {
        SessionParams(s);
    } else if (ReplyIsConnect(*s.Modem)) {
        ThrottleOn(s);
        SetState(s, RcvPageBegin);
    } else {
        ExpectReply(s);
    }
}

void StateC2PageEnd(ReceiveSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    if (ReplyIs(s, c2PageStatusReply)) {
        StatusChanged(s, fsGettingPageEnd);
        std::string v = m.ReplyLine;
        StripReplyPrefix(v);
        const char c = v.empty() ? '0' : v[0];
        // 1 MCF, 3 RTP, 5 PIP: the page is good; any other status drops it
        // and the sender may send it again under the same number.
        const int r = (c == '1' || c == '3' || c == '5') ? CloseReceivedPage(s) : TruncateAtPage(s);
        if (r != 0)
            Fail(s, r);
        else
            m.ReplyLine.clear();
    } else if (ReplyStarts(s, "+FET")) {
        StatusChanged(s, fsGettingDocEnd);
        std::string v = m.ReplyLine;
        StripReplyPrefix(v);
        // T.30 post-page messages; the procedure-interrupt forms (3..5) go
        // on like their plain ones, and an unknown one as a next page.
        switch (v.empty() ? ' ' : v[0]) {
        case '0':
        case '3': s.ReceivePageKind = rpkNextPage; break;
        case '1':
        case '4': s.ReceivePageKind = rpkNewFile; break;
        case '2':
        case '5': s.ReceivePageKind = rpkEndOfDocument; break;
        default: s.ReceivePageKind = rpkNextPage; break;
        }
        m.ReplyLine.clear();
    } else if (ReplyIsOk(m)) {
        // A page without a status report is kept as received: a page left
        // open would have no length and no count in the file.
        if (s.PageInProgress) {
            const int r = CloseReceivedPage(s);
            if (r != 0) {
                Fail(s, r);
                return;
            }
        }
        SendCommand(s, "AT+FDR");
        if (s.ReceivePageKind == rpkEndOfDocument) {
            FinishReceivedFile(s);
            StatusChanged(s, fsGettingHangup);
            SetState(s, RcvC2Hangup);
        } else {
            if (s.ReceivePageKind == rpkNewFile) {
                // The document is complete; the next one gets a file of its own.
                FinishReceivedFile(s);
                fd.Page = 0;
            }
            SetState(s, RcvC2PageConnect);
        }
    } else if (LineIsError(m.ReplyLine)) {
        const int r = TruncateAtPage(s);
        if (r != 0) {
            Fail(s, r);
            return;
        }
        SendCommand(s, "AT+FDR");
        SetState(s, RcvC2PageConnect);
    } else {
        ExpectReply(s);
    }
}

void StateC2Hangup(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsHangup(m)) {
        m.HangupCode = ParseHangupCode(m);
        StatusChanged(s, fsGotHangupCode);
        m.ReplyLine.clear();
    } else if (ReplyStarts(s, "+FET")) {
        StatusChanged(s, fsGettingHangup);
        m.ReplyLine.clear();
    } else if (ReplyIsOk(m)) {
        SetState(s, RcvCallDone);
    } else {
        ExpectReply(s);
    }
}

} // namespace recvstate
