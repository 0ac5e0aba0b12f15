// The Class 1 states of the send machine: we speak T.30 ourselves, frame by
// frame, between the answering machine's DIS and our DCN.

#include "faxprotocol/class1.h"
#include "faxprotocol/send/sendstates.h"
#include "platform/base/fxerrors.h"

namespace sendstate {

bool FrameArrived(SendSession& s)
{
    ModemData& m = *s.Modem;
    s.InFrame = false;
    s.FrameExpected = false;
    bool retrain = false;
    bool final = false;
    const int r = ParseHdlcFrame(s, retrain, final);
    m.FinalFrame = final;
    if ((m.LastFcf & 0xFE) == fcfRxDIS)
        s.DisSeen = true;
    TrimControls(s.Fax->RemoteID); // an id field comes padded with blanks
    if (r == ecCancelRequested || r == ecFaxBadMachine) {
        Fail(s, r);
        return true;
    }
    if (retrain) {
        if (!StepDownSpeed(s)) {
            Fail(s, ecFaxTrainError);
            return true;
        }
        const int rr = RewindCurrentPage(s);
        if (rr != 0) {
            Fail(s, ReportedCode(rr));
            return true;
        }
        m.FinalFrame = false;
        Fth(s);
        s.SendState = SndC1SendDcs;
    }
    return false;
}

// After the dial: the answering machine's CSI and DIS, each after a CONNECT
// and ended by an OK, until the one marked final.
void StateC1Answer(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        ExpectReply(s);
    } else if (ReplyIsOk(m)) {
        if (m.FinalFrame) {
            DelayMs(kTurnaroundDelayMs);
            Fth(s);
            m.FinalFrame = false;
            s.SendState = SndC1SendTsi;
        } else {
            Frh(s);
        }
    } else if (!DialResult(s, true)) {
        ExpectReply(s);
    }
}

void StateC1SendTsi(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        SendTsiFrame(s);
        ExpectReply(s);
        s.SendState = SndC1SendDcs;
    } else {
        ExpectReply(s);
    }
}

void StateC1SendDcs(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        SendCapabilityFrame(s, false);
        ExpectReply(s);
        s.SendState = SndC1DcsAck;
    } else {
        ExpectReply(s);
    }
}

void StateC1DcsAck(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m)) {
        FrameCommand(s, "AT+FTM=" + m.SpeedString);
        s.SendState = SndC1SendTcf;
    } else {
        ExpectReply(s);
    }
}

void StateC1SendTcf(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        PaceOutputOn(s, false);
        SendTrainingCheck(s);
        ExpectReply(s);
        s.SendState = SndC1TcfAck;
    } else {
        ExpectReply(s);
    }
}

void StateC1TcfAck(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m)) {
        PaceOutputOff(s);
        DelayMs(kTurnaroundDelayMs);
        Frh(s);
        m.CfrSeen = false;
        s.SendState = SndC1TrainResult;
    } else {
        // Another line before the OK: dropped, the wait goes on.
        m.ReplyLine.clear();
    }
}

// The receiver's verdict on the training check: CFR, or FTT (which the
// reader's retrain step has acted on already).
void StateC1TrainResult(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (!ReplyIsOk(m)) {
        ExpectReply(s);
        return;
    }
    if (!m.FinalFrame) {
        Frh(s);
        return;
    }
    DelayMs(kTurnaroundDelayMs);
    if (m.CfrSeen) {
        FrameCommand(s, "AT+FTM=" + PageModulation(m.SpeedString));
        m.FinalFrame = false;
        s.SendState = SndC1PageConnect;
    } else {
        Fth(s);
        s.SendState = SndC1SendDcs;
    }
}

void StateC1PageConnect(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        ArmMain(s, kXonWaitTicks);
        s.SendState = SndWaitXon;
    } else {
        ExpectReply(s);
    }
}

void StateC1PageAck(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsOk(m)) {
        m.TryCount = 0;
        SetStatus(s, fsSendingEop);
        s.SendState = SndC1PostPageTurn;
    } else {
        ExpectReply(s);
    }
}

void StateC1PostPageTurn(SendSession& s, const Event&)
{
    if (++s.Modem->TryCount > kPostPageTries) {
        Changed(s);
        Fail(s, ecFatalTimeout);
        return;
    }
    DelayMs(kPostPageRepeatDelayMs);
    Fth(s);
    s.SendState = SndC1SendPostPage;
}

void StateC1SendPostPage(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        SendCommandFrame(s, MorePagesToSend(s) ? fcfMPS : fcfEOP);
        ExpectReply(s);
        s.SendState = SndC1PostPageAck;
    } else {
        ExpectReply(s);
    }
}

void StateC1PostPageAck(SendSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem)) {
        DelayMs(kTurnaroundDelayMs);
        Frh(s);
        ArmMain(s, kPostPageTicks);
        s.SendState = SndC1PageResponse;
    } else {
        ExpectReply(s);
    }
}

// The receiver's answer to MPS or EOP: MCF goes on with the next page, RTP
// trains again first; after the last page the call ends with DCN.
void StateC1PageResponse(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        ExpectReply(s);
        return;
    }
    if (ReplyIsError(m)) {
        s.SendState = SndC1PostPageTurn;
        return;
    }
    if (!ReplyIsOk(m)) {
        ExpectReply(s);
        return;
    }
    if (!m.FinalFrame) {
        Frh(s);
        return;
    }
    m.FinalFrame = false;
    const uint8_t kind = static_cast<uint8_t>(m.LastFcf & 0xFE);
    if (kind != fcfRxMCF && kind != fcfRxRTP)
        return;
    if (!MorePagesToSend(s)) {
        Fth(s);
        s.DcnSent = true;
        s.SendState = SndC1SendDcn;
        return;
    }
    const int r = NextPageOrFile(s);
    if (r != 0) {
        Fail(s, ReportedCode(r));
        return;
    }
    if (kind == fcfRxMCF) {
        FrameCommand(s, "AT+FTM=" + PageModulation(m.SpeedString));
        s.SendState = SndC1PageConnect;
    } else {
        Fth(s);
        s.SendState = SndC1SendDcs;
    }
}

void StateC1SendDcn(SendSession& s, const Event&)
{
    if (ReplyIsConnect(*s.Modem)) {
        SendCommandFrame(s, fcfDCN);
        s.SendState = SndC1DcnAck;
    }
    ExpectReply(s);
}

void StateC1DcnAck(SendSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem)) {
        Command(s, "ATH");
        ArmMain(s, kHangupReplyTicks);
        s.SendState = SndC1HangupAck;
    } else {
        ExpectReply(s);
    }
}

void StateC1HangupAck(SendSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem))
        s.SendState = SndFaxDone;
    else
        ExpectReply(s);
}

// ---------------------------------------------------------------------------
// The DCN of a failed call.  T.30 ends a call that has passed the DIS with a
// DCN, whatever went wrong; each step has its own short wait, and whatever
// happens the failure goes on to the hang-up with its own code.

namespace {

// The states in which the modem takes page data ("AT+FTM=" answered CONNECT)
// and the page's end may still be to come.
bool InPageData(uint8_t st)
{
    switch (st) {
    case SndWaitXon:
    case SndWaitOutRoom:
    case SndPageHeader:
    case SndOpenCover:
    case SndTextCover:
    case SndPageBegin:
    case SndPageData:
    case SndPageDrain: return true;
    default: return false;
    }
}

} // namespace

bool BeginFailureDcn(SendSession& s, const Event& ev)
{
    // A cancel hangs up at once; after the remote's own DCN the call is over.
    if (!Class1(s) || !s.DisSeen || s.DcnSent || ev.cancel || s.Fax->LastError == ecCancelRequested)
        return false;
    s.DcnSent = true;
    const int32_t port = PortOf(s);
    if (s.InFrame || s.FrameExpected) {
        // The modem listens for a frame: any character ends its reception.
        s.InFrame = s.FrameExpected = false;
        PortPutChar(port, ' ');
        ExpectReply(s);
        ArmMain(s, kFailureDcnTicks);
        s.SendState = SndC1FailAbort;
    } else if (InPageData(s.FailedState)) {
        // The page is ended where it stands; the modem sends what it holds first.
        PortFlushOut(port);
        s.PendingOut.clear();
        EndFrame(s);
        ExpectReply(s);
        ArmMain(s, kFailureDcnTicks + LineTicksLeft(s));
        s.SendState = SndC1FailAbort;
    } else {
        Fth(s);
        ArmMain(s, kFailureDcnTicks);
        s.SendState = SndC1FailDcn;
    }
    return true;
}

// The modem's answer to the end of its reception or transmission.
void StateC1FailAbort(SendSession& s, const Event&)
{
    Fth(s);
    ArmMain(s, kFailureDcnTicks);
    s.SendState = SndC1FailDcn;
}

void StateC1FailDcn(SendSession& s, const Event&)
{
    ModemData& m = *s.Modem;
    if (ReplyIsConnect(m)) {
        SendCommandFrame(s, fcfDCN);
        ExpectReply(s);
        ArmMain(s, kFailureDcnTicks);
        s.SendState = SndC1FailDcnAck;
    } else if (ReplyIsOk(m)) {
        // The final result of what the modem did before.
        ExpectReply(s);
        ArmMain(s, kFailureDcnTicks);
    } else {
        s.SendState = SndFailed;
    }
}

void StateC1FailDcnAck(SendSession& s, const Event&)
{
    if (ReplyIsOk(*s.Modem)) {
        s.SendState = SndFailed;
    } else {
        ExpectReply(s);
        ArmMain(s, kFailureDcnTicks);
    }
}

} // namespace sendstate
