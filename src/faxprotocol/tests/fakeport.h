#pragma once

// Test doubles of the fax engine's platform: a virtual clock, a scripted
// modem behind a fake port (command -> reply, on virtual time) and a notice
// sink that records what it is told.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faxprotocol/faxclock.h"
#include "faxprotocol/faxport.h"
#include "faxprotocol/faxsession.h"
#include "faxprotocol/modem.h"

class VirtualClock final : public FaxClock {
public:
    VirtualClock() { SetFaxClock(this); }
    ~VirtualClock() override { SetFaxClock(nullptr); }
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    std::time_t WallTime() override { return wall; }

    uint64_t now = 1000;
    std::time_t wall = 1700000000;
};

// A modem that answers each command line (the text before CR) from a script.
class ScriptedModem final : public FaxPort {
public:
    struct Reply {
        std::string text;     // bytes the modem sends back
        uint32_t delayMs = 5; // after the command's CR
    };

    explicit ScriptedModem(VirtualClock& clock) : clock_(clock) {}

    // The reply to a command; commands without one get no answer at all.
    void On(const std::string& command, const std::string& reply, uint32_t delayMs = 5)
    {
        script[command] = {reply, delayMs};
    }
    // Bytes that arrive at a given virtual time from now, unasked.
    void Arrive(const std::string& bytes, uint32_t afterMs = 0)
    {
        for (char c : bytes)
            input_.push_back({clock_.now + afterMs, static_cast<uint8_t>(c)});
    }

    bool echo = false;                 // the modem echoes each command line
    std::map<std::string, Reply> script;
    std::vector<std::string> commands; // command lines received, in order
    std::string output;                // every byte queued for output
    std::vector<std::string> log;      // trigger and registration calls, in order
    bool busy = false;
    std::vector<bool> busyHistory;
    int baud = 19200;
    bool dtr = true, rts = true;
    int failTimerTriggerAt = 0;  // the n-th AddTimerTrigger fails (1-based; 0 = never)
    int triggerProcResult = 0;
    std::map<int, void*> slots;
    std::vector<TriggerProc> procs;

    // FaxPort
    bool CharReady() override { return !input_.empty() && input_.front().at <= clock_.now; }
    bool GetChar(uint8_t& c) override
    {
        if (!CharReady())
            return false;
        c = input_.front().c;
        input_.pop_front();
        return true;
    }
    void FlushIn() override
    {
        while (CharReady())
            input_.pop_front();
        log.push_back("FlushIn");
    }
    int PutChar(uint8_t c) override
    {
        output += static_cast<char>(c);
        if (c == '\r') {
            commands.push_back(line_);
            Answer(line_);
            line_.clear();
        } else {
            line_ += static_cast<char>(c);
        }
        return 0;
    }
    int PutString(const char* text) override
    {
        for (; *text; ++text)
            PutChar(static_cast<uint8_t>(*text));
        return 0;
    }
    int PutBlock(const uint8_t* data, std::size_t count) override
    {
        output.append(reinterpret_cast<const char*>(data), count);
        return 0;
    }
    int OutUsed() override { return outUsed; }
    int OutFree() override { return 8192 - outUsed; }
    void FlushOut() override { log.push_back("FlushOut"); }
    void SetDtrRts(bool d, bool r) override
    {
        dtr = d;
        rts = r;
        log.push_back(std::string("DtrRts ") + (d ? "1" : "0") + (r ? "1" : "0"));
    }
    bool Carrier() override { return true; }
    int GetBaud() override { return baud; }
    int SetBaud(int b) override
    {
        baud = b;
        log.push_back("SetBaud " + std::to_string(b));
        return 0;
    }
    int XonXoffOn(int, int, int) override { return 0; }
    int XonXoffOff() override { return 0; }
    int SetLengthTrigger(int count) override
    {
        log.push_back("SetLengthTrigger " + std::to_string(count));
        return 0;
    }
    int AddTimerTrigger() override
    {
        ++timers_;
        if (failTimerTriggerAt == timers_) {
            log.push_back("AddTimerTrigger failed");
            return -5001;
        }
        const int h = nextHandle_++;
        log.push_back("AddTimerTrigger " + std::to_string(h));
        return h;
    }
    int AddStatusTrigger(int kind) override
    {
        const int h = nextHandle_++;
        log.push_back("AddStatusTrigger " + std::to_string(kind) + " " + std::to_string(h));
        return h;
    }
    int RemoveTrigger(int handle) override
    {
        log.push_back("RemoveTrigger " + std::to_string(handle));
        return 0;
    }
    int ArmTimer(int handle, int32_t ticks, bool active) override
    {
        log.push_back("ArmTimer " + std::to_string(handle) + " " + std::to_string(ticks) + (active ? " on" : " off"));
        return 0;
    }
    int ArmStatusTrigger(int, int, bool) override { return 0; }
    int AddTriggerProc(uintptr_t, TriggerProc proc) override
    {
        log.push_back("AddTriggerProc");
        if (triggerProcResult < 0)
            return triggerProcResult;
        procs.push_back(proc);
        return 0;
    }
    int RemoveTriggerProc(uintptr_t, TriggerProc proc) override
    {
        log.push_back("RemoveTriggerProc");
        std::erase(procs, proc);
        return 0;
    }
    void SetSlot(int slot, void* p) override
    {
        slots[slot] = p;
        log.push_back("SetSlot " + std::to_string(slot));
    }
    void* GetSlot(int slot) override { return slots[slot]; }
    void SetProtocolActive(bool active) override { log.push_back(active ? "ProtocolActive 1" : "ProtocolActive 0"); }
    bool SetBusy(bool b) override
    {
        const bool old = busy;
        busy = b;
        busyHistory.push_back(b);
        return old;
    }
    void Poll() override {}

    int outUsed = 0;

private:
    void Answer(const std::string& command)
    {
        if (echo)
            Arrive(command + "\r", 1);
        auto it = script.find(command);
        if (it != script.end())
            Arrive(it->second.text, it->second.delayMs);
    }

    struct Byte {
        uint64_t at;
        uint8_t c;
    };
    VirtualClock& clock_;
    std::deque<Byte> input_;
    std::string line_;
    int nextHandle_ = 1;
    int timers_ = 0;
};

// Records every notice; answers from a table, or not at all.
class RecordingSink final : public FaxNoticeSink {
public:
    struct Notice {
        uint16_t msg;
        int32_t wParam;
    };
    NoticeReply SendNotice(FaxSession& session, uint16_t msg, int32_t wParam) override
    {
        notices.push_back({msg, wParam});
        if (onSend)
            onSend(session, msg, wParam);
        auto it = replies.find(msg);
        return it == replies.end() ? NoticeReply{} : it->second;
    }
    void PostNotice(FaxSession&, uint16_t msg, int32_t wParam) override { notices.push_back({msg, wParam}); }

    std::vector<Notice> notices;
    std::map<uint16_t, NoticeReply> replies; // no entry: the notice times out
    std::function<void(FaxSession&, uint16_t, int32_t)> onSend;
};

// A session with both records on a fake port and sink.
struct TestSession {
    explicit TestSession(FaxPort* port, FaxNoticeSink* sink = nullptr, const std::string& id = "")
    {
        CreateFaxData(session.Fax, id, port, sink);
        CreateModemData(session.Modem);
    }
    FaxSession session;
    FaxData& fd() { return *session.Fax; }
    ModemData& md() { return *session.Modem; }
};
