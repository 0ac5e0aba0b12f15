#pragma once

// Test doubles for the fax engine: the port layer's scripted modem on virtual
// time, with a log of the trigger calls a session makes and failures on
// demand, and a notice sink that records what it is told.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faxprotocol/faxsession.h"
#include "faxprotocol/modem.h"
#include "platform/base/clock.h"
#include "platform/serial/comport.h"
#include "testing/modem/fakemodem.h"

class LoggingModem : public FakeModemPort {
public:
    explicit LoggingModem(VirtualClock& clock) : FakeModemPort(clock) { UnknownReply = ""; }

    std::vector<std::string> log;
    int failTimerTriggerAt = 0; // the n-th AddTimerTrigger fails (1-based; 0 = never)
    int triggerProcResult = 0;  // < 0: AddTriggerProc fails with it
    int registered = 0;         // trigger procedures currently registered

    int SetLengthTrigger(int count) override
    {
        log.push_back("SetLengthTrigger " + std::to_string(count));
        return FakeModemPort::SetLengthTrigger(count);
    }
    int AddTimerTrigger() override
    {
        if (++timers_ == failTimerTriggerAt) {
            log.push_back("AddTimerTrigger failed");
            return -5001;
        }
        const int h = FakeModemPort::AddTimerTrigger();
        log.push_back("AddTimerTrigger " + std::to_string(h));
        return h;
    }
    int AddStatusTrigger(int kind) override
    {
        const int h = FakeModemPort::AddStatusTrigger(kind);
        log.push_back("AddStatusTrigger " + std::to_string(kind) + " " + std::to_string(h));
        return h;
    }
    int RemoveTrigger(int32_t handle) override
    {
        log.push_back("RemoveTrigger " + std::to_string(handle));
        return FakeModemPort::RemoveTrigger(handle);
    }
    int ArmTimer(int32_t handle, int32_t ticks, bool active) override
    {
        log.push_back("ArmTimer " + std::to_string(handle) + " " + std::to_string(ticks) + (active ? " on" : " off"));
        return FakeModemPort::ArmTimer(handle, ticks, active);
    }
    int AddTriggerProc(uintptr_t value, PortTriggerProc proc) override
    {
        log.push_back("AddTriggerProc");
        if (triggerProcResult < 0)
            return triggerProcResult;
        ++registered;
        return FakeModemPort::AddTriggerProc(value, proc);
    }
    int RemoveTriggerProc(uintptr_t value, PortTriggerProc proc) override
    {
        log.push_back("RemoveTriggerProc");
        const int r = FakeModemPort::RemoveTriggerProc(value, proc);
        if (r == 0 && registered > 0)
            --registered;
        return r;
    }

private:
    int timers_ = 0;
};

// Records every notice; answers from a table, or not at all (a time-out).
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
    std::map<uint16_t, NoticeReply> replies;
    std::function<void(FaxSession&, uint16_t, int32_t)> onSend;
};

// A session with both records on a registered scripted modem, on virtual time.
struct ModemRig {
    explicit ModemRig(const std::string& stationId = "")
        : use(clock), modem(std::make_shared<LoggingModem>(clock)), port(RegisterPort(modem))
    {
        CreateFaxData(session.Fax, stationId, port, &sink);
        CreateModemData(session.Modem);
    }
    ~ModemRig() { UnregisterPort(port); }

    FaxData& fd() { return *session.Fax; }
    ModemData& md() { return *session.Modem; }
    PageFile& pf() { return session.Pages; }
    // The bytes the engine queued since the last call.
    std::string TakeOutput()
    {
        modem->Run(1);
        const std::string& all = modem->Output();
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

    VirtualClock clock;
    ScopedClock use;
    std::shared_ptr<LoggingModem> modem;
    int32_t port;
    RecordingSink sink;
    FaxSession session;

private:
    std::size_t seen_ = 0;
};
