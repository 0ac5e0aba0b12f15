#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The serial-port operations the fax engine relies on, and the dispatcher that
// calls the engine's state machines when something happens on a port.
//
// A port is known to the engine by its dispatcher handle (1..50).  Every
// operation takes that handle and forwards to the IComPort registered under it:
// the termios port (termiosport.h) in the program, a scripted fake in tests
// (testing/modem/fakemodem.h).  Codes are those of platform/base/fxerrors.h: 0 is success.
//
// Threads: every operation may be called from any thread.  The registered
// trigger procedures are called on the port's dispatch thread, one call at a
// time; a procedure may block (sleep, wait for a notice) without stopping the
// port's input and output.

// Messages passed to a trigger procedure.
enum PortMessage : uint16_t {
    PortMsgDataAvail = 0x7E01,   // input is waiting (trigger = the length trigger, 0)
    PortMsgDataTrigger = 0x7E02, // string-match trigger (never produced: none can be set)
    PortMsgTimer = 0x7E03,       // a timer trigger ran out (trigger = its handle)
    PortMsgStatus = 0x7E04,      // a status trigger is satisfied (trigger = its handle)
};

// Kinds of status triggers.
enum PortStatusKind : int {
    stModemStatus = 1, // modem lines (accepted, never fires)
    stOutFree = 3,     // at least `level` bytes free in the output buffer
    stOutUsed = 4,     // at most `level` bytes waiting in the output buffer (0 = drained)
};

// Options of PortXonXoffOn.
enum PortXonXoffOption : int {
    xoObeyRemote = 1,    // stop our output on XOFF from the modem, go on at XON
    xoThrottleInput = 2, // send XOFF when `full` bytes of input wait, XON at `resume`
};

// A trigger procedure: value as given to PortAddTriggerProc, the message, the
// trigger handle, and port << 16 as data.
using PortTriggerProc = void (*)(uintptr_t value, uint16_t message, int32_t trigger, uint32_t data);

// One open port.  Implementations keep the semantics documented at the free
// functions below.
class IComPort {
public:
    virtual ~IComPort() = default;

    virtual bool CharReady() = 0;
    virtual int GetChar(char& c) = 0;
    virtual int PutBlock(const void* data, size_t count) = 0;
    virtual int OutUsed() = 0;
    virtual int OutFree() = 0;
    virtual int InUsed() = 0;
    virtual int FlushOut() = 0;
    virtual int FlushIn() = 0;
    virtual int SetDtrRts(bool dtr, bool rts) = 0;
    virtual bool Carrier() = 0;
    // False for a device without modem-control lines (a pseudo-terminal).
    virtual bool HasModemLines() { return true; }
    virtual int GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits) = 0;
    virtual int SetBaud(int32_t baud) = 0;
    virtual int XonXoffOn(int fullLevel, int resumeLevel, int option) = 0;
    virtual int XonXoffOff() = 0;

    virtual int SetLengthTrigger(int count) = 0;
    virtual int AddTimerTrigger() = 0;
    virtual int AddStatusTrigger(int kind) = 0;
    virtual int RemoveTrigger(int32_t handle) = 0;
    virtual int ArmTimer(int32_t handle, int32_t ticks, bool active) = 0;
    virtual int ArmStatusTrigger(int32_t handle, int level, bool active) = 0;
    virtual int AddTriggerProc(uintptr_t value, PortTriggerProc proc) = 0;
    virtual int RemoveTriggerProc(uintptr_t value, PortTriggerProc proc) = 0;
    virtual int RunOnDispatcher(std::function<void()> fn) = 0;
    virtual void Poll() = 0;

    // Set by the registry: the handle this port is known by.
    int32_t Handle() const { return handle_; }
    void SetHandle(int32_t handle) { handle_ = handle; }

    // Bookkeeping that every port keeps the same way.
    void SetSlot(int slot, void* p);
    void* GetSlot(int slot) const;
    void SetProtocolActive(bool active) { protocolActive_ = active; }
    bool ProtocolActive() const { return protocolActive_; }
    bool SetBusy(bool busy) { return busy_.exchange(busy); }
    bool Busy() const { return busy_.load(); }

private:
    int32_t handle_ = 0;
    std::atomic<void*> slots_[8] = {};
    std::atomic<bool> protocolActive_{false};
    std::atomic<bool> busy_{false};
};

// ---- the registry of open ports --------------------------------------------

constexpr int kMaxPorts = 50;

// Makes port known under a new handle (1..50); ecNoHandles when all are taken.
int32_t RegisterPort(std::shared_ptr<IComPort> port);
// Forgets a handle; the port object lives on while a call is still using it.
void UnregisterPort(int32_t handle);
// The port under handle, or null.
std::shared_ptr<IComPort> FindPort(int32_t handle);

// ---- the operations, by handle ---------------------------------------------
// An unknown handle gives ecBadId (or False / 0 where the result is no code).

// Non-zero while received characters wait.
int PortCharReady(int32_t port);
// Takes the next received character; 0, or ecReadPastEnd when none waits.
int PortGetChar(int32_t port, char& c);
// Queue output; ecOutputBufferTooSmall when it does not fit (nothing is queued
// then), ecDeviceWrite when the device is lost.
int PortPutChar(int32_t port, char c);
int PortPutString(int32_t port, const char* text);
int PortPutBlock(int32_t port, const void* data, size_t count);
// Bytes waiting in / free in our output buffer (not the driver's queue).
int PortOutUsed(int32_t port);
int PortOutFree(int32_t port);
// Bytes waiting in our input buffer.
int PortInUsed(int32_t port);
int PortFlushOut(int32_t port);
int PortFlushIn(int32_t port);
int PortSetDtrRts(int32_t port, bool dtr, bool rts);
// True while carrier detect is on (always on for a device without modem lines).
bool PortCarrier(int32_t port);
// False for a device without modem-control lines (a pseudo-terminal): no CTS
// holds our output back there, and no carrier or DSR is ever reported.
bool PortHasModemLines(int32_t port);
int PortGetLine(int32_t port, int32_t& baud, char& parity, int& dataBits, int& stopBits);
int PortSetBaud(int32_t port, int32_t baud);
int PortXonXoffOn(int32_t port, int fullLevel, int resumeLevel, int option);
int PortXonXoffOff(int32_t port);

// Data-available events (PortMsgDataAvail, trigger 0) once count bytes wait;
// returns 0 (the trigger number of those events) or an error code.  An event
// comes when new input has arrived, and again after a procedure took some of
// the input but left count bytes or more waiting.
int PortSetLengthTrigger(int32_t port, int count);
// A new timer trigger handle (> 0), or ecNoMoreTriggers.
int PortAddTimerTrigger(int32_t port);
// A new status trigger handle (> 0) of kind (PortStatusKind), or ecNoMoreTriggers.
int PortAddStatusTrigger(int32_t port, int kind);
int PortRemoveTrigger(int32_t port, int32_t handle);
// Starts a timer for ticks ticks (active) or stops it; one PortMsgTimer event
// when it runs out.  Re-arming replaces the running time; a stopped timer
// delivers no event, even one that was already due.
int PortArmTimer(int32_t port, int32_t handle, int32_t ticks, bool active);
// Output-free trigger: one event once at least level bytes are free.
// Output-used trigger: one event once at most level bytes wait.
int PortArmStatusTrigger(int32_t port, int32_t handle, int level, bool active);
// Registers proc: the dispatch thread calls it for every event of the port.
// flags is 1 (the only kind of registration there is).  0 or an error code.
int PortAddTriggerProc(int32_t port, uintptr_t value, PortTriggerProc proc, int flags);
int PortRemoveTriggerProc(int32_t port, uintptr_t value, PortTriggerProc proc);
// Runs fn on the port's dispatch thread, never at the same time as a trigger
// procedure (a cancel request from another thread goes this way).  From the
// dispatch thread itself fn runs after the current call returns.
int PortRunOnDispatcher(int32_t port, std::function<void()> fn);

// A pointer kept with the port, slots 0..7 (the fax engine uses slot 2).
void PortSetSlot(int32_t port, void* p, int slot);
void* PortGetSlot(int32_t port, int slot);
void PortSetProtocolActive(int32_t port, bool active);
// Sets the busy flag (a busy port is not closed under a modal wait); oldFlag
// gets the previous value.
void PortSetBusy(int32_t port, bool& oldFlag, bool newFlag);
bool PortIsBusy(int32_t port);
// One step of a modal wait: on a real port it waits a moment (at most a few
// milliseconds) for input; on a fake port it moves virtual time on.
void PortPoll(int32_t port);
