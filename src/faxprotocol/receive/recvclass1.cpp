// The Class 1 states of the receive machine: we speak T.30 ourselves, from
// our CSI and DIS after the answer to the caller's DCN.

#include <algorithm>

#include "faxprotocol/class1.h"
#include "faxprotocol/receive/recvstates.h"
#include "platform/base/fxerrors.h"

namespace recvstate {

namespace {

// The reply lines around the frames the caller sends: each frame comes after
// a CONNECT and ends with an OK, and the caller may send several in a row, so
// the next one is asked for until the one marked last is in.  True once it is;
// the state then takes the next step.
bool LastFrameIn(ReceiveSession& s)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m) && m.FinalFrame) {
        m.FinalFrame = false;
        return true;
    }
    if (ReplyIsOk(m))
        SendFrhCommand(s);
    else
        ExpectReply(s);
    return false;
}

// Some modems end the training check's reception with the result line alone,
// without DLE ETX before it.
const std::string kTcfEndLine = "\r\nNO CARRIER\r";

// The training check passed and the carrier is gone: the call is taken or
// refused before the confirmation goes out, so that the page's receive
// command is never late and a refused caller gets no confirmation.
void ConfirmTraining(ReceiveSession& s)
{
    ThrottleOff(s);
    if (!AcceptCall(s))
        return;
    DelayMs(kFrameDelayMs);
    SendFthCommand(s);
    SetState(s, RcvC1SendCfr);
}

// The training check is in: CFR follows once the modem reports the carrier
// gone (at once when it has), FTT at once.  No character goes to the modem
// before its reception has ended: one would end it early (T.31).
void TcfVerdict(ReceiveSession& s, bool carrierGone)
{
    const int32_t n = s.Fax->PageBytesDone;
    const int64_t percent = n > 0 ? static_cast<int64_t>(s.Modem->TrainErrors) * 100 / n : 100;
    if (percent >= kTcfPassPercent) {
        SendFthCommand(s);
        SetState(s, RcvC1SendFtt);
    } else if (carrierGone) {
        ConfirmTraining(s);
    } else {
        ExpectReply(s);
        SetState(s, RcvC1TcfDone);
    }
}

} // namespace

void StateC1SendCsi(ReceiveSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        SendCsiFrame(s);
        ExpectReply(s);
        SetState(s, RcvC1SendDis);
    } else {
        ExpectReply(s);
    }
}

void StateC1SendDis(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        SendCapabilityFrame(s, true);
        ExpectReply(s);
    } else if (ReplyIsOk(m)) {
        DelayMs(kTurnaroundDelayMs);
        DelayMs(kTurnaroundDelayMs);
        SendFrhCommand(s);
        ArmMain(s, kDcsWaitTicks);
        SetState(s, RcvC1WaitDcs);
    } else {
        ExpectReply(s);
    }
}

void StateC1WaitDcs(ReceiveSession& s, const Event&)
{
    if (!LastFrameIn(s))
        return;
    ModemData& m = *s.Modem;
    ThrottleOn(s);
    SendFrameCommand(s, "AT+FRM=" + m.SpeedString);
    StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
    SetState(s, RcvC1TcfConnect);
}

void StateC1Retry(ReceiveSession& s, const Event&)
{
    if (++s.Modem->TryCount > kDisTries) {
        Fail(s, ecFatalTimeout);
    } else {
        SendCommand(s, "AT\r");
        SetState(s, RcvC1RetryTurn);
    }
}

void StateC1RetryTurn(ReceiveSession& s, const Event&)
{
    SendFthCommand(s);
    SetState(s, RcvC1SendCsi);
}

void StateC1TcfConnect(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        s.Fax->PageBytesDone = 0;
        m.TrainErrors = 0;
        s.TcfDle = false;
        s.TcfEndMatch = 0;
        StartTickTimer(m.ReplyTimer, m.ReplyTimeout);
        ArmMain(s, m.ReplyTimeout);
        SetState(s, RcvC1Tcf);
    } else {
        ExpectReply(s);
    }
}

// The training check's bytes after the CONNECT, up to DLE ETX (or a bare
// NO CARRIER): counted, and the non-zero ones counted as errors.
void StateC1Tcf(ReceiveSession& s, const Event& ev)
{
    FaxData& fd = *s.Fax;
    ModemData& m = *s.Modem;
    const int32_t port = PortOf(s);
    while (PortCharReady(port) && !TickTimerExpired(m.ReplyTimer)) {
        char ch = 0;
        if (PortGetChar(port, ch) != 0)
            break;
        const auto c = static_cast<uint8_t>(ch);
        if (s.TcfDle) {
            s.TcfDle = false;
            if (c == ETX) {
                TcfVerdict(s, false);
                return;
            }
        } else if (c == DLE) {
            s.TcfDle = true;
            continue;
        }
        ++fd.PageBytesDone;
        if (c != 0 && m.TrainErrors < 0xFFFF)
            ++m.TrainErrors;
        if (MatchStep(s.TcfEndMatch, ch, kTcfEndLine)) {
            // The line's characters were no training bytes.
            const auto len = static_cast<int32_t>(kTcfEndLine.size());
            fd.PageBytesDone = std::max<int32_t>(0, fd.PageBytesDone - len);
            m.TrainErrors = static_cast<uint16_t>(std::max<int32_t>(0, m.TrainErrors - len));
            TcfVerdict(s, true);
            return;
        }
    }
    if (TickTimerExpired(m.ReplyTimer)) {
        Fail(s, ecFatalTimeout);
        return;
    }
    if (ev.timer)
        ArmMain(s, TickTimeRemaining(m.ReplyTimer) + 1);
}

void StateC1SendFtt(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        SendCommandFrame(s, fcfFTT);
        // At the lowest speed there is nothing left to fall back to.
        if (m.SpeedString == kClass1Speeds[0].Modulation)
            Fail(s, ecFaxTrainError);
        else
            ExpectReply(s);
    } else if (ReplyIsOk(m)) {
        SendFrhCommand(s);
        SetState(s, RcvC1WaitDcs);
    } else {
        ExpectReply(s);
    }
}

void StateC1TcfDone(ReceiveSession& s, const Event&)
{
    if (ReplyIsNoCarrier(*s.Modem))
        ConfirmTraining(s);
    else
        ExpectReply(s);
}

void StateC1SendCfr(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        ThrottleOn(s);
        SendCommandFrame(s, fcfCFR);
        ExpectReply(s);
    } else if (ReplyIsOk(m)) {
        SendFrameCommand(s, "AT+FRM=" + PageModulation(m.SpeedString));
        SetState(s, RcvC1PageConnect);
    } else {
        ExpectReply(s);
    }
}

void StateC1PageConnect(ReceiveSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        StatusChanged(s, fsGettingParams);
        SetState(s, RcvPageBegin);
    } else {
        ExpectReply(s);
    }
}

void StateC1PageEnd(ReceiveSession& s, const Event&)
{
    if (ReplyIsNoCarrier(*s.Modem)) {
        SendFrhCommand(s);
        SetState(s, RcvC1PostPage);
    } else {
        ExpectReply(s);
    }
}

void StateC1PostPage(ReceiveSession& s, const Event&)
{
    if (!LastFrameIn(s))
        return;
    s.Modem->MorePages = (s.Modem->LastFcf & 0xFE) == fcfRxMPS;
    StatusChanged(s, fsGettingPageEnd);
    SetState(s, RcvC1ClosePage);
}

void StateC1ClosePage(ReceiveSession& s, const Event&)
{
    const int r = CloseReceivedPage(s);
    if (r != 0) {
        Fail(s, r);
        return;
    }
    SendFthCommand(s);
    StatusChanged(s, fsGettingDocEnd);
    SetState(s, RcvC1SendMcf);
}

void StateC1SendMcf(ReceiveSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        SendCommandFrame(s, fcfMCF);
        ExpectReply(s);
    } else if (ReplyIsOk(m) && m.MorePages) {
        SendFrameCommand(s, "AT+FRM=" + PageModulation(m.SpeedString));
        s.ReceivePageKind = rpkNextPage;
        SetState(s, RcvC1PageConnect);
    } else if (ReplyIsOk(m)) {
        DelayMs(kTurnaroundDelayMs);
        SendFrhCommand(s);
        FinishReceivedFile(s);
        StatusChanged(s, fsGettingHangup);
        SetState(s, RcvC1WaitDcn);
    } else {
        ExpectReply(s);
    }
}

void StateC1WaitDcn(ReceiveSession& s, const Event&)
{
    if (LastFrameIn(s)) {
        SendCommand(s, "ATH");
        SetState(s, RcvC1HangupAck);
    }
}

void StateC1HangupAck(ReceiveSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem)) {
        StatusChanged(s, fsGotHangupCode);
        SetState(s, RcvCallDone);
    } else {
        ExpectReply(s);
    }
}

} // namespace recvstate
