#pragma once

#include <cstdint>
#include <string>

#include "faxprotocol/modem.h"
#include "faxprotocol/receive/recvmachine.h"

// What the files of the receive machine share: the event a state sees, the
// small steps every state uses, the waits, and one function per state.  The
// machine's entry (recvmachine.cpp) switches on ReceiveState and calls the
// state's function; the states common to every class are in recvstates.cpp,
// those of Class 1 in recvclass1.cpp and those of Class 2 and 2.0 in
// recvclass2.cpp.  Not for callers of the machine.

namespace recvstate {

// The caller's DCS (and TSI) after our DIS, in 55-ms ticks (3 s, T.30's T4).
constexpr int32_t kDcsWaitTicks = 54;
// A training check passes with fewer than this many non-zero bytes in a hundred.
constexpr uint16_t kTcfPassPercent = 10;
// CSI and DIS sent again for a caller that did not answer them, at most.
constexpr uint16_t kDisTries = 3;
// Input throttling while page data and the training check come in (with
// software flow control): our XOFF at this many bytes held, XON at that many.
constexpr int kThrottleFullLevel = 6144;
constexpr int kThrottleResumeLevel = 2048;
// A refused Class 2 call: the wait for "AT+FKS" to leave the port before the
// hang-up flushes it, in polls of so many milliseconds.
constexpr int kRefusalDrainPolls = 100;
constexpr uint16_t kRefusalDrainPollMs = 10;
// The byte that asks a Class 2 modem for the page data after its CONNECT.
constexpr char DC2 = 0x12;

struct Event {
    bool timer = false;  // the main timer ran out
    bool cancel = false; // the call carries a cancel request
};

// Small steps.
int32_t PortOf(const ReceiveSession& s);
void SetState(ReceiveSession& s, uint8_t state);
void ArmMain(ReceiveSession& s, int32_t ticks);
void Fail(ReceiveSession& s, int code);
// Status := status, and the status notice goes at the next event.
void StatusChanged(ReceiveSession& s, uint16_t status);
void ThrottleOn(ReceiveSession& s);
void ThrottleOff(ReceiveSession& s);
bool IsClass1(const ReceiveSession& s);
const std::string& C2(const ReceiveSession& s, Class2Slot slot);
// A Class 2 reply of a slot ("+FTSI", "+FPS", ...) at the start of the line.
bool ReplyIs(const ReceiveSession& s, Class2Slot slot);
bool ReplyStarts(const ReceiveSession& s, const char* word);
// Closes the received file after its last page: it is complete on disk.
void FinishReceivedFile(ReceiveSession& s);
// Asks the component whether to take the call and creates its file: true
// when the call goes on with a file open (else the machine is in RcvFailed).
bool AcceptCall(ReceiveSession& s);
// The set-up command of the Class 2 and 2.0 session parameters.
std::string SessionParamsCommand(const ReceiveSession& s);

// States common to every class.
void StateInit(ReceiveSession& s, const Event& ev);
void StateSetupAck(ReceiveSession& s, const Event& ev); // every set-up command step
void StateWaitRing(ReceiveSession& s, const Event& ev);
void StateAnswer(ReceiveSession& s, const Event& ev);
void StatePageBegin(ReceiveSession& s, const Event& ev);
// False when the machine must return now: more page data comes with the next event.
bool StatePageData(ReceiveSession& s, const Event& ev);
void StateCallDone(ReceiveSession& s, const Event& ev);
void StateFailed(ReceiveSession& s, const Event& ev);

// Class 1.
void StateC1SendCsi(ReceiveSession& s, const Event& ev);
void StateC1SendDis(ReceiveSession& s, const Event& ev);
void StateC1WaitDcs(ReceiveSession& s, const Event& ev);
void StateC1Retry(ReceiveSession& s, const Event& ev);
void StateC1RetryTurn(ReceiveSession& s, const Event& ev);
void StateC1TcfConnect(ReceiveSession& s, const Event& ev);
void StateC1Tcf(ReceiveSession& s, const Event& ev);
void StateC1SendFtt(ReceiveSession& s, const Event& ev);
void StateC1TcfDone(ReceiveSession& s, const Event& ev);
void StateC1SendCfr(ReceiveSession& s, const Event& ev);
void StateC1PageConnect(ReceiveSession& s, const Event& ev);
void StateC1PageEnd(ReceiveSession& s, const Event& ev);
void StateC1PostPage(ReceiveSession& s, const Event& ev);
void StateC1ClosePage(ReceiveSession& s, const Event& ev);
void StateC1SendMcf(ReceiveSession& s, const Event& ev);
void StateC1WaitDcn(ReceiveSession& s, const Event& ev);
void StateC1HangupAck(ReceiveSession& s, const Event& ev);

// Class 2 and 2.0.
void StateC2Answer(ReceiveSession& s, const Event& ev);
void StateC2Negotiate(ReceiveSession& s, const Event& ev);
void StateC2PageConnect(ReceiveSession& s, const Event& ev);
void StateC2PageEnd(ReceiveSession& s, const Event& ev);
void StateC2Hangup(ReceiveSession& s, const Event& ev);

} // namespace recvstate
