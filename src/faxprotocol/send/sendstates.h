#pragma once

#include <cstdint>
#include <string>

#include "faxprotocol/modem.h"
#include "faxprotocol/send/sendmachine.h"

// What the files of the send machine share: the event a state sees, the
// small steps every state uses, the waits, and one function per state.  The
// machine's entry (sendmachine.cpp) switches on SendState and calls the
// state's function; the states common to every class are in sendstates.cpp,
// those of Class 1 in sendclass1.cpp and those of Class 2 and 2.0 in
// sendclass2.cpp.  Not for callers of the machine.

namespace sendstate {

// Waits of the send machine, in 55-ms ticks, named after what they wait for.
// A modem's DC1 after the CONNECT of a page, before the data may go (1 s).
constexpr int32_t kXonWaitTicks = 18;
// A Class 2 modem's CONNECT after "AT+FDT": it trains and waits for the
// receiver's confirmation first (30 s).
constexpr int32_t kPageConnectTicks = 546;
// The OK after "ATH" at the end of a Class 1 call (1.4 s).
constexpr int32_t kHangupReplyTicks = 26;
// Each step of the DCN that ends a failed Class 1 call (3 s).
constexpr int32_t kFailureDcnTicks = 55;
// Before a post-page message is sent again.
constexpr uint16_t kPostPageRepeatDelayMs = 500;
// Post-page messages sent for one page before the call is given up.
constexpr uint16_t kPostPageTries = 3;

enum class Ev { Data, Timer, OutFree, Drained, Other };

struct Event {
    Ev kind = Ev::Other;
    bool line = false;   // a complete reply line waits in ReplyLine
    bool cancel = false; // the call carries a cancel request
};

// Small steps.
int32_t PortOf(const SendSession& s);
bool SoftwareFlow(const SendSession& s);
bool Class1(const SendSession& s);
bool Class20(const SendSession& s);
// A result at the start of the line, whatever follows it ("NO DIALTONE").
bool LineBegins(const std::string& line, const char* prefix);
// A Class 2 reply of a slot of Class2Commands at the start of ReplyLine.
bool ReplyIs(const ModemData& m, int slot);
void Fail(SendSession& s, int code);
void Command(SendSession& s, const std::string& text);
void FrameCommand(SendSession& s, const std::string& text);
void Frh(SendSession& s);
void Fth(SendSession& s);
void ArmMain(SendSession& s, int32_t ticks);
void ArmOutFree(SendSession& s);
void Changed(SendSession& s);
void SetStatus(SendSession& s, uint16_t status);
// The page's data may go once the port's output buffer has room.
void AwaitOutRoom(SendSession& s);
// The ticks the line still needs, at the call's rate, for the bytes of the
// page handed to the port so far (0 when it has had time for them all).
int32_t LineTicksLeft(const SendSession& s);
// The wait for the modem's final result once the port has given the page's
// last byte away: what still sits in the pseudo-terminal or the modem's own
// buffer goes out at the line's rate first, then the page phase's time.
void ArmPageEndWait(SendSession& s);

// The Class 1 frame the reader collected is complete: parsed, and a retrain
// or a failure acted on.  True when the machine must go on at once (it failed).
bool FrameArrived(SendSession& s);
// The set-up commands of Class 2 and 2.0 that carry our settings.
std::string LocalIdCommand(const SendSession& s);
std::string CapabilitiesCommand(const SendSession& s);
// Busy, no answer, voice, no dial tone (and no carrier in Class 1) after the
// dial: true when the line was one of these.
bool DialResult(SendSession& s, bool class1);
// A Class 1 fax failed after the remote's DIS: true when the DCN that ends
// the call was begun (the machine is in SndC1FailAbort or SndC1FailDcn).
bool BeginFailureDcn(SendSession& s, const Event& ev);

// States common to every class.
void StateNextFax(SendSession& s, const Event& ev);
void StatePrepareFax(SendSession& s, const Event& ev);
void StateSetupAck(SendSession& s, const Event& ev); // every set-up command step
void StateDial(SendSession& s, const Event& ev);
void StateRedialWait(SendSession& s, const Event& ev);
void StateWaitXon(SendSession& s, const Event& ev);
void StateWaitOutRoom(SendSession& s, const Event& ev);
void StatePageHeader(SendSession& s, const Event& ev);
void StateOpenCover(SendSession& s, const Event& ev);
void StateTextCover(SendSession& s, const Event& ev);
void StatePageBegin(SendSession& s, const Event& ev);
void StatePageData(SendSession& s, const Event& ev);
void StatePageDrain(SendSession& s, const Event& ev);
void StateFaxDone(SendSession& s, const Event& ev);
void StateNoMoreFaxes(SendSession& s, const Event& ev);
void StateFailed(SendSession& s, const Event& ev);

// Class 1.
void StateC1Answer(SendSession& s, const Event& ev);
void StateC1SendTsi(SendSession& s, const Event& ev);
void StateC1SendDcs(SendSession& s, const Event& ev);
void StateC1DcsAck(SendSession& s, const Event& ev);
void StateC1SendTcf(SendSession& s, const Event& ev);
void StateC1TcfAck(SendSession& s, const Event& ev);
void StateC1TrainResult(SendSession& s, const Event& ev);
void StateC1PageConnect(SendSession& s, const Event& ev);
void StateC1PageAck(SendSession& s, const Event& ev);
void StateC1PostPageTurn(SendSession& s, const Event& ev);
void StateC1SendPostPage(SendSession& s, const Event& ev);
void StateC1PostPageAck(SendSession& s, const Event& ev);
void StateC1PageResponse(SendSession& s, const Event& ev);
void StateC1SendDcn(SendSession& s, const Event& ev);
void StateC1DcnAck(SendSession& s, const Event& ev);
void StateC1HangupAck(SendSession& s, const Event& ev);
void StateC1FailAbort(SendSession& s, const Event& ev);
void StateC1FailDcn(SendSession& s, const Event& ev);
void StateC1FailDcnAck(SendSession& s, const Event& ev);

// Class 2 and 2.0.
void StateC2Answer(SendSession& s, const Event& ev);
void StateC2Negotiate(SendSession& s, const Event& ev);
void StateC2PageEnd(SendSession& s, const Event& ev);
void StateC2SendFet(SendSession& s, const Event& ev);
void StateC2PageStatus(SendSession& s, const Event& ev);
void StateC2Retransmit(SendSession& s, const Event& ev);
void StateC2NextPage(SendSession& s, const Event& ev);
void StateC20PageStatus(SendSession& s, const Event& ev);

} // namespace sendstate
