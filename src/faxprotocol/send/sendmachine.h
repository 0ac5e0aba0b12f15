#pragma once

#include <cstdint>

#include "faxprotocol/send/sendsession.h"

// The send machine: asks its component for each fax, initialises the modem
// for the fax class, dials (redialling on busy or no answer), negotiates
// (Class 1 by its own T.30 frames, Class 2 and 2.0 through the modem), sends
// every page with the header line on top, handles the post-page responses
// and retransmissions, hangs up and reports until the session ends.

enum SendStateCode : uint8_t {
    SndNextFax = 1,
    SndPrepareFax,
    SndClass1Ack,
    SndClassAck,
    SndLocalIdAck,
    SndFlowAck,
    SndSetupAck,
    SndParamsAck,
    SndDial,
    SndRedialWait,
    SndC1Answer,
    SndC1SendTsi,
    SndC1SendDcs,
    SndC1DcsAck,
    SndC1SendTcf,
    SndC1TcfAck,
    SndC1TrainResult,
    SndC1PageConnect,
    SndC2Answer,
    SndC2Negotiate,
    SndWaitXon,
    SndWaitOutRoom,
    SndPageHeader,
    SndOpenCover,
    SndTextCover,
    SndPageBegin,
    SndPageData,
    SndPageDrain,
    SndC1PageAck,
    SndC1PostPageTurn,
    SndC1SendPostPage,
    SndC1PostPageAck,
    SndC1PostPageAckAlt,
    SndC1PageResponse,
    SndC1SendDcn,
    SndC1DcnAck,
    SndC1HangupAck,
    SndC2PageEnd,
    SndC2SendFet,
    SndC2PageStatus,
    SndC2Retransmit,
    SndC2NextPage,
    SndC20PageStatus,
    SndFaxDone,
    SndNoMoreFaxes,
    SndFailed,
    SndFinished,
    // A Class 1 call that fails after the remote's DIS ends with our DCN
    // first: the modem's reception or transmission is ended, then the frame.
    SndC1FailAbort,
    SndC1FailDcn,
    SndC1FailDcnAck
};

// The set-up StartSession runs before the first step; failures are left in
// LastError.
void PrepareSend(FaxSession& session);

// The machine, registered with the port's dispatcher.
void SendMachine(uintptr_t value, uint16_t message, int32_t trigger, uint32_t data);

// Starts a send session on its port: PrepareSend, the first step and the
// registration (the component's start).
void StartSendSession(SendSession& session);
