#pragma once

// A real fax line for the Class 1 tests: spandsp's T.31 soft modem behind a
// port, its audio joined to a spandsp T.30 fax terminal, all on virtual time.
// The engine's bytes go to the modem's AT interpreter, the modem's answers
// come back as port input, and every 20 ms of virtual time both sides process
// one block of audio.  Much faster than real time and deterministic.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/serial/comport.h"

struct t31_state_s;
struct fax_state_s;
struct t30_state_s;

class T31LoopPort : public IComPort, public IVirtualTimeListener {
public:
    // callingFax: the far end calls (it sends, we answer) rather than answers.
    // The far end receives into rxFile, or (callingFax) sends txFile.
    T31LoopPort(VirtualClock& clock, bool callingFax, const std::string& file);
    ~T31LoopPort() override;

    t30_state_s* FarEnd();
    // Rings our modem (it reports RING) at the next audio block.
    void Ring() { pendingEvent_ = 1; } // AT_CALL_EVENT_ALERTING
    // What the far end's T.30 reported.
    int phaseBResults = 0;
    int phaseEResult = -1;
    bool callPlaced = false;

    // IComPort
    bool CharReady() override { return !in_.empty(); }
    int GetChar(char& c) override;
    int PutBlock(const void* data, size_t count) override;
    int OutUsed() override { return 0; }
    int OutFree() override { return 8192; }
    int InUsed() override { return static_cast<int>(in_.size()); }
    int FlushOut() override { return 0; }
    int FlushIn() override
    {
        in_.clear();
        return 0;
    }
    int SetDtrRts(bool, bool) override { return 0; }
    bool Carrier() override { return true; }
    int GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits) override
    {
        baud = 19200;
        parity = 'N';
        dataBits = 8;
        stopBits = 1;
        return 0;
    }
    int SetBaud(int32_t) override { return 0; }
    int XonXoffOn(int, int, int) override { return 0; }
    int XonXoffOff() override { return 0; }
    int SetLengthTrigger(int) override { return 0; }
    int AddTimerTrigger() override { return ++handles_; }
    int AddStatusTrigger(int) override { return ++handles_; }
    int RemoveTrigger(int32_t) override { return 0; }
    int ArmTimer(int32_t, int32_t, bool) override { return 0; }
    int ArmStatusTrigger(int32_t, int, bool) override { return 0; }
    int AddTriggerProc(uintptr_t, PortTriggerProc) override { return 0; }
    int RemoveTriggerProc(uintptr_t, PortTriggerProc) override { return 0; }
    int RunOnDispatcher(std::function<void()> fn) override
    {
        fn();
        return 0;
    }
    void Poll() override;

    // IVirtualTimeListener
    int64_t NextDueMs() override { return nextBlockMs_; }
    void RunDue(int64_t nowMs) override;

    // Called by the modem's callbacks.
    void FromModem(const uint8_t* buf, size_t len);
    int ModemControl(int op);

private:
    VirtualClock& clock_;
    t31_state_s* t31_ = nullptr;
    fax_state_s* fax_ = nullptr;
    std::deque<char> in_;
    int64_t nextBlockMs_;
    int handles_ = 0;
    int pendingEvent_ = 0; // a call event for the modem, given at the next audio block
};
