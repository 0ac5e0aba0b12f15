#pragma once

#include <cstddef>
#include <cstdint>

// The serial-port operations the fax engine relies on, one virtual call per
// operation of the port dispatcher.  The engine never touches a device itself:
// the program hands it the port layer's implementation, the tests a scripted
// modem.  Results that can fail are 0 or a negative error code.

// Messages with which the dispatcher calls a registered trigger procedure.
constexpr uint32_t APW_TRIGGERAVAIL = 0x7E01;  // data available (length trigger)
constexpr uint32_t APW_TRIGGERDATA = 0x7E02;   // string-match trigger (the engine sets none)
constexpr uint32_t APW_TRIGGERTIMER = 0x7E03;  // a timer trigger ran out
constexpr uint32_t APW_TRIGGERSTATUS = 0x7E04; // a status trigger fired

// Kinds of status trigger for AddStatusTrigger.
constexpr int stModem = 1;
constexpr int stOutFree = 3;
constexpr int stOutUsed = 4;

// Flow-control options for XonXoffOn.
constexpr int sfTransmitFlow = 1; // obey XOFF/XON from the modem
constexpr int sfReceiveFlow = 2;  // send XOFF at the full level, XON at the resume level

// The slot in which the running fax session is kept with its port.
constexpr int kSessionSlot = 2;

// A procedure the dispatcher calls on its own thread for every trigger event
// of the port: (value given at registration, message, trigger handle, data).
using TriggerProc = void (*)(uintptr_t value, uint32_t msg, int32_t trigger, uint32_t data);

class FaxPort {
public:
    virtual ~FaxPort() = default;

    // Input.
    virtual bool CharReady() = 0;
    virtual bool GetChar(uint8_t& c) = 0;
    virtual void FlushIn() = 0;

    // Output; every byte goes into the port's output buffer.
    virtual int PutChar(uint8_t c) = 0;
    virtual int PutString(const char* text) = 0;
    // -3006 when the block does not fit into the output buffer.
    virtual int PutBlock(const uint8_t* data, std::size_t count) = 0;
    virtual int OutUsed() = 0;
    virtual int OutFree() = 0;
    virtual void FlushOut() = 0;

    // Line control and settings.
    virtual void SetDtrRts(bool dtr, bool rts) = 0;
    virtual bool Carrier() = 0;
    virtual int GetBaud() = 0;
    virtual int SetBaud(int baud) = 0;
    virtual int XonXoffOn(int fullLevel, int resumeLevel, int option) = 0;
    virtual int XonXoffOff() = 0;

    // Triggers: handles are > 0, failures negative (-5001 when none is left).
    virtual int SetLengthTrigger(int count) = 0;
    virtual int AddTimerTrigger() = 0;
    virtual int AddStatusTrigger(int kind) = 0;
    virtual int RemoveTrigger(int handle) = 0;
    // Starts (active) or stops a timer for the given 55-ms ticks; it fires once.
    virtual int ArmTimer(int handle, int32_t ticks, bool active) = 0;
    // Output-free: fires once at least level bytes are free; output-used:
    // fires once at most level bytes wait (0 = drained).
    virtual int ArmStatusTrigger(int handle, int level, bool active) = 0;
    virtual int AddTriggerProc(uintptr_t value, TriggerProc proc) = 0;
    virtual int RemoveTriggerProc(uintptr_t value, TriggerProc proc) = 0;

    // Pointers kept with the port (the engine keeps its running session in kSessionSlot).
    virtual void SetSlot(int slot, void* p) = 0;
    virtual void* GetSlot(int slot) = 0;
    virtual void SetProtocolActive(bool active) = 0;
    // Sets the busy flag (a busy port is not closed under a modal wait); returns the old one.
    virtual bool SetBusy(bool busy) = 0;
    // One dispatcher step where the dispatcher is driven by polling; nothing otherwise.
    virtual void Poll() = 0;
};
