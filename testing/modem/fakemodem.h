#pragma once

#include "platform/base/clock.h"
#include "platform/serial/comport.h"
#include "platform/serial/triggertable.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// A scripted modem behind a port, on virtual time: the seam on which the fax
// engine's tests run without a device and without sleeping.
//
// The modem answers command lines (ended by CR) by a table of rules (command,
// reply, delay), takes data up to DLE ETX after a reply that opens a data mode,
// records every byte the engine sends with its virtual time, and fires the
// port's events when virtual time reaches them.  Everything happens on the
// thread that moves the clock (Run, RunUntil, PortPoll, or a DelayMs/WaitTicks
// on the virtual clock); a procedure is never called again while it runs: an
// event that falls due meanwhile waits until it returns.
//
// Typical use:
//     VirtualClock clock;  ScopedClock use(clock);
//     auto modem = std::make_shared<FakeModemPort>(clock);
//     modem->AddReply("AT", "OK", 20);
//     int32_t port = RegisterPort(modem);
//     ... PortPutString(port, "AT\r"); modem->Run(100); ...
//     UnregisterPort(port);
class FakeModemPort : public IComPort, public IVirtualTimeListener {
public:
    struct Rule {
        // The command line as sent, without its CR, compared without regard to
        // letter case; a trailing '*' matches any rest ("ATD*").
        std::string Command;
        // Reply lines separated by '\n'; each goes out as CR LF line CR LF.
        // Empty: no reply at all.
        std::string Reply;
        int64_t DelayMs = 0;          // from the command's CR to the reply
        int Times = -1;               // how many commands the rule answers; -1 = all
        bool DataMode = false;        // after the reply, take data up to DLE ETX
        std::string AfterData = "OK"; // reply when that data has ended ("" none)
        int64_t AfterDataDelayMs = 0;
    };
    struct Control {
        int64_t AtMs;
        std::string What; // "DTR 1 RTS 1", "BAUD 19200", "FLUSHIN", "FLUSHOUT",
                          // "XONXOFF 2 6144 2048", "XONXOFF OFF"
    };

    explicit FakeModemPort(VirtualClock& clock, size_t inSize = 8192, size_t outSize = 8192);
    ~FakeModemPort() override;

    // ---- the script
    void AddRule(Rule rule);
    void AddReply(std::string command, std::string reply, int64_t delayMs = 0);
    // Reply to a command that no rule matches and OnCommand does not take ("" = silence).
    std::string UnknownReply = "ERROR";
    // Echo command characters back as a modem with E1 does.
    bool Echo = false;
    // Asked first for a command no rule matches; true when it dealt with it
    // (typically by SendToDte).
    std::function<bool(FakeModemPort&, const std::string& command)> OnCommand;
    // Bytes from the modem to the engine, delayMs from now ("RING", a frame).
    void SendToDte(std::string bytes, int64_t delayMs = 0);
    // CR LF line CR LF, delayMs from now.
    void SendLineToDte(const std::string& line, int64_t delayMs = 0);
    void SetCarrier(bool on) { carrier_ = on; }
    // Output leaves the buffer at this many bytes a second of virtual time;
    // 0 (the default) = as soon as virtual time moves.
    void SetDrainRate(int bytesPerSecond) { drainRate_ = bytesPerSecond; }

    // ---- what happened
    const std::string& Output() const { return output_; }                    // every byte sent
    const std::vector<int64_t>& OutputTimes() const { return outputTimes_; } // when each left
    const std::vector<std::string>& Commands() const { return commands_; }
    const std::vector<std::string>& DataBlocks() const { return dataBlocks_; } // DLE-unstuffed
    const std::vector<Control>& Controls() const { return controls_; }
    bool InDataMode() const { return dataMode_; }
    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    int32_t Baud() const { return baud_; }
    int XonXoffOption() const { return xonOption_; }

    // ---- driving virtual time
    VirtualClock& Clock() { return clock_; }
    void Run(int64_t ms) { clock_.Advance(ms); }
    // Moves time on from one due point to the next until done() or maxMs have
    // passed; true when done() became true.
    bool RunUntil(const std::function<bool()>& done, int64_t maxMs);

    // ---- IComPort
    bool CharReady() override;
    int GetChar(char& c) override;
    int PutBlock(const void* data, size_t count) override;
    int OutUsed() override;
    int OutFree() override;
    int InUsed() override;
    int FlushOut() override;
    int FlushIn() override;
    int SetDtrRts(bool dtr, bool rts) override;
    bool Carrier() override { return carrier_; }
    int GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits) override;
    int SetBaud(int32_t baud) override;
    int XonXoffOn(int fullLevel, int resumeLevel, int option) override;
    int XonXoffOff() override;
    int SetLengthTrigger(int count) override;
    int AddTimerTrigger() override;
    int AddStatusTrigger(int kind) override;
    int RemoveTrigger(int32_t handle) override;
    int ArmTimer(int32_t handle, int32_t ticks, bool active) override;
    int ArmStatusTrigger(int32_t handle, int level, bool active) override;
    int AddTriggerProc(uintptr_t value, PortTriggerProc proc) override;
    int RemoveTriggerProc(uintptr_t value, PortTriggerProc proc) override;
    int RunOnDispatcher(std::function<void()> fn) override;
    void Poll() override;

    // ---- IVirtualTimeListener
    int64_t NextDueMs() override;
    void RunDue(int64_t nowMs) override;

private:
    struct Inbound {
        int64_t AtMs;
        std::string Bytes;
    };
    void Note(std::string what);
    void Drain(int64_t nowMs);
    void ModemTakes(char c, int64_t nowMs);
    void HandleCommand(const std::string& line, int64_t nowMs);
    void DeliverEvents();

    VirtualClock& clock_;
    size_t inSize_, outSize_;
    TriggerTable triggers_;
    std::deque<char> in_;
    std::deque<char> out_;
    std::deque<Inbound> inbound_; // ordered by time
    std::deque<std::function<void()>> posted_;
    std::vector<Rule> rules_;
    std::string line_;
    std::string output_;
    std::vector<int64_t> outputTimes_;
    std::vector<std::string> commands_;
    std::vector<std::string> dataBlocks_;
    std::vector<Control> controls_;
    std::string dataBlock_;
    bool dataMode_ = false;
    bool dataDle_ = false;
    std::string afterData_;
    int64_t afterDataDelay_ = 0;
    bool carrier_ = true;
    bool dtr_ = true, rts_ = true;
    int32_t baud_ = 19200;
    int xonOption_ = 0;
    int drainRate_ = 0;
    int64_t lastDrainMs_ = 0;
    uint64_t reads_ = 0;
    bool delivering_ = false;
};
