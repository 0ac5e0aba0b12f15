#pragma once

#include <cstdint>

#include "faxprotocol/receive/recvsession.h"

// The receive machine: keeps a modem waiting for calls, counts rings and
// answers, negotiates (Class 1 by its own T.30 frames, Class 2 and 2.0
// through the modem), asks its component whether to take the call and how to
// name the file, receives the pages and answers each, then waits for the next
// call or ends the session.  It runs on the port's dispatch thread, one event
// at a time.

enum ReceiveStates : uint8_t {
    RcvInit = 1,
    RcvClass1Ack = 2,
    RcvClassAck = 3,
    RcvCapsAck = 4,
    RcvFlowAck = 5,
    RcvSetupAck = 7,
    RcvWaitRing = 8,
    RcvAnswer = 9,
    RcvC1SendCsi = 10,
    RcvC1SendDis = 11,
    RcvC1WaitDcs = 12,
    RcvC1Retry = 13,
    RcvC1RetryTurn = 14,
    RcvC1TcfConnect = 15,
    RcvC1Tcf = 16,
    RcvC1SendFtt = 18,
    RcvC1TcfDone = 19,
    RcvC1SendCfr = 20,
    RcvC1PageConnect = 21,
    RcvC2Answer = 22,
    RcvC2Negotiate = 23,
    RcvC2PageConnect = 24,
    RcvPageBegin = 25,
    RcvPageData = 26,
    RcvC1PageEnd = 27,
    RcvC1PostPage = 28,
    RcvC1ClosePage = 29,
    RcvC1SendMcf = 30,
    RcvC1WaitDcn = 31,
    RcvC1HangupAck = 32,
    RcvC2PageEnd = 33,
    RcvC2Hangup = 34,
    RcvCallDone = 35,
    RcvFailed = 36,
    RcvFinished = 37,
};

// Set-up run by StartSession before the first state; failures are left in
// LastError (the session then does not start).
void PrepareReceive(FaxSession& session);
// The trigger procedure; the session is read from the port's session slot.
void ReceiveMachine(uintptr_t value, uint16_t message, int32_t trigger, uint32_t data);
// The response reader: true when a reply line (or a frame that ended the
// call) was completed in this call.
bool CollectReceiveResponse(ReceiveSession& session);

// Starts a receive session on its port (PrepareReceive, then the machine).
void StartReceiveSession(ReceiveSession& session);
