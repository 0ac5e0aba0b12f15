// The Class 2 and Class 2.0 states of the send machine: the modem speaks
// T.30 and reports the remote's capabilities, identifier and verdicts as
// result lines; we answer with "AT+FDT" and "AT+FET" and send the pages.

#include "faxprotocol/class1.h"
#include "faxprotocol/send/sendstates.h"
#include "faximage/fxiformat.h"
#include "platform/base/fxerrors.h"

namespace sendstate {

namespace {

// The receiver's verdict on the page just sent, whichever way the modem asks
// for it: the OK that follows still decides the next step, unless the page is
// to go again or the call is over.
void TakePageStatus(SendSession& s)
{
    std::string p = s.Modem->ReplyLine;
    StripReplyPrefix(p);
    const char c = p.empty() ? 0 : p[0];
    if (c == '1' || c == '3') {
        SetStatus(s, fsPageAccepted);
        Changed(s);
        ExpectReply(s);
    } else if (c == '2') {
        SetStatus(s, fsPageSendError);
        Changed(s);
        ExpectReply(s);
        s.SendState = SndC2Retransmit;
    } else if (c == '4' || c == '5') {
        Changed(s);
        Fail(s, ecCancelRequested);
    } else {
        Changed(s);
        Fail(s, ecFaxPageError);
    }
}

// The modem hung up (a non-zero hang-up code) before it reported the page's
// status: the far end never confirmed the page, so the OK that ends the
// command does not make the page sent.
bool CallEndedBeforePageStatus(SendSession& s)
{
    if (s.Modem->HangupCode == 0 || s.Fax->Status != fsSendingEop)
        return false;
    Changed(s);
    Fail(s, ecFaxSessionError);
    return true;
}

} // namespace

std::string LocalIdCommand(const SendSession& s)
{
    std::string cmd = CutText(s.Modem->Class2Commands[c2LocalId] + "=\"", 15);
    cmd = CutText(cmd + s.Fax->StationID, 35);
    return CutText(cmd + "\"", 36);
}

std::string CapabilitiesCommand(const SendSession& s)
{
    const ModemData& m = *s.Modem;
    const char wide = (PageHeaderFlags(s.Pages) & pfWide) ? '1' : '0';
    return m.Class2Commands[c2Capabilities] + "=" + m.ResolutionChar + "," + RateDigit(s) + "," + wide + ",2,0," +
           m.EcChar + ",0,0";
}

void StateC2Answer(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIs(m, c2ConnectReply)) {
        ArmMain(s, m.ReplyTimeout);
        m.ReplyLine.clear();
        s.SendState = SndC2Negotiate;
    } else if (!DialResult(s, false)) {
        ExpectReply(s);
    }
}

// The remote's capabilities, identifier and the session parameters, then the
// OK on which "AT+FDT" asks for the page's CONNECT.
void StateC2Negotiate(SendSession& s, const Event&)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    if (ReplyIs(m, c2RemoteCapsReply)) {
        std::string p = m.ReplyLine;
        StripReplyPrefix(p);
        DecodeClass2Params(s, p);
        const uint16_t flags = PageHeaderFlags(s.Pages);
        if (((flags & pfWide) && !m.RemoteWide) || ((flags & pfFine) && !m.RemoteFine)) {
            Fail(s, ecFaxBadMachine);
            return;
        }
        SetStatus(s, fsGettingParams);
        Changed(s);
        ExpectReply(s);
    } else if (ReplyIs(m, c2CsiReply)) {
        std::string id = m.ReplyLine;
        StripReplyPrefix(id);
        TrimStationId(id);
        for (char& c : id)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = ' ';
        fd.RemoteID = CutText(id, kStationIdMax);
        SetStatus(s, fsGotStationID);
        Changed(s);
        ExpectReply(s);
    } else if (ReplyIs(m, c2SessionParamsReply)) {
        std::string p = m.ReplyLine;
        StripReplyPrefix(p);
        DecodeClass2Params(s, p);
        SetStatus(s, fsGettingParams);
        Changed(s);
        ExpectReply(s);
    } else if (ReplyIsOk(m)) {
        Command(s, "AT+FDT");
        ArmMain(s, kPageConnectTicks);
        StartTickTimer(m.ReplyTimer, kPageConnectTicks);
    } else if (ReplyIsConnect(m)) {
        // A Class 2.0 modem takes the data at once; a Class 2 modem sends DC1 first.
        if (Class20(s)) {
            AwaitOutRoom(s);
        } else {
            ArmMain(s, kXonWaitTicks);
            s.SendState = SndWaitXon;
        }
    } else {
        ExpectReply(s);
    }
}

void StateC2PageEnd(SendSession& s, const Event&)
{
    s.Modem->ReplyLine.clear();
    ArmPageEndWait(s);
    SetStatus(s, fsSendingEop);
    Changed(s);
    s.SendState = Class20(s) ? SndC20PageStatus : SndC2SendFet;
    s.RetransmitAsked = false;
}

void StateC2SendFet(SendSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem)) {
        Command(s, MorePagesToSend(s) ? "AT+FET=0" : "AT+FET=2");
        ArmMain(s, s.Modem->TransmitTimeout);
        s.SendState = SndC2PageStatus;
    } else {
        Fail(s, ecFaxSessionError);
    }
}

void StateC2PageStatus(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m)) {
        if (CallEndedBeforePageStatus(s))
            return;
        s.SendState = SndC2NextPage;
    } else if (ReplyIsHangup(m)) {
        m.HangupCode = ParseHangupCode(m);
        ExpectReply(s);
    } else if (ReplyIs(m, c2PageStatusReply)) {
        TakePageStatus(s);
    } else {
        Changed(s);
        Fail(s, ecFaxPageError);
    }
}

void StateC2Retransmit(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m)) {
        if (++s.PageRetries > s.PageRetryLimit) {
            PutModemString(s, Class20(s) ? "AT+FKS\r" : "AT+FK\r"); // Class 2 has no +FKS
            Changed(s);
            Fail(s, ecFaxSessionError);
            return;
        }
        Command(s, "AT+FDT");
        const int r = RewindCurrentPage(s);
        if (r != 0) {
            Fail(s, ReportedCode(r));
            return;
        }
        s.SendState = SndC2Negotiate;
    } else if (ReplyIs(m, c2PageStatusReply) || ReplyIsHangup(m)) {
        // The page status the retransmission was asked for with ("AT+FPS?").
        ExpectReply(s);
    } else {
        Changed(s);
        Fail(s, ecFaxSessionError);
    }
}

void StateC2NextPage(SendSession& s, const Event&)
{
    if (!MorePagesToSend(s)) {
        s.SendState = SndFaxDone;
        return;
    }
    const int r = NextPageOrFile(s);
    if (r != 0) {
        Fail(s, ReportedCode(r));
        return;
    }
    Command(s, "AT+FDT");
    s.SendState = SndC2Negotiate;
}

void StateC20PageStatus(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIs(m, c2PageStatusReply)) {
        // The page status comes before the OK.
        TakePageStatus(s);
    } else if (ReplyIsOk(m)) {
        if (CallEndedBeforePageStatus(s))
            return;
        SetStatus(s, fsPageAccepted);
        Changed(s);
        s.SendState = SndC2NextPage;
    } else if (ReplyIsError(m)) {
        Command(s, "AT+FPS?");
        SetStatus(s, fsPageSendError);
        Changed(s);
        s.SendState = SndC2Retransmit;
    } else if (ReplyIsHangup(m)) {
        m.HangupCode = ParseHangupCode(m);
        ExpectReply(s);
    } else {
        Changed(s);
        Fail(s, ecFaxPageError);
    }
}

} // namespace sendstate
