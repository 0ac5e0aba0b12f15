#pragma once

#include "platform/serial/comport.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The triggers and registered procedures of one port, and the choice of the
// next event to deliver.  Shared by the termios port and the fake port so both
// fire events by the same rules.  Not thread-safe: the owner locks.
//
// Rules:
// - Events wait while no procedure is registered; they are not lost.
// - Of the events that are due, the one that became due first goes first, so a
//   steady stream of input cannot starve a time-out.
// - A timer or status trigger fires once per arming; stopping or re-arming it
//   takes back an event that was due but not yet delivered.
class TriggerTable {
public:
    struct Event {
        uint16_t Message;
        int32_t Trigger;
    };
    struct Registration {
        uintptr_t Value;
        PortTriggerProc Proc;
    };

    int SetLengthTrigger(int count);
    int AddTimer();
    int AddStatus(int kind);
    int Remove(int32_t handle);
    // deadlineMs < 0 stops the timer.
    int ArmTimer(int32_t handle, int64_t deadlineMs);
    int ArmStatus(int32_t handle, int level, bool active);
    int AddProc(uintptr_t value, PortTriggerProc proc);
    int RemoveProc(uintptr_t value, PortTriggerProc proc);
    bool HasProcs() const { return !procs_.empty(); }
    std::vector<Registration> Procs() const { return procs_; }

    // New input has arrived at nowMs.
    void NoteInput(int64_t nowMs);
    // Takes the next due event (and disarms its trigger), if any.
    std::optional<Event> TakeNext(int64_t nowMs, int inUsed, int outUsed, int outFree);
    // The earliest armed timer deadline, or -1.
    int64_t NextDeadline() const;
    // Whether an event would be due now (without taking it).
    bool AnyDue(int64_t nowMs, int inUsed, int outUsed, int outFree);

private:
    struct Trigger {
        int32_t Handle;
        bool Timer;
        int Kind; // status kind
        bool Armed = false;
        int64_t Deadline = -1; // timers
        int Level = 0;         // status
        int64_t Since = -1;    // status: when first seen satisfied
    };
    Trigger* Find(int32_t handle);
    std::optional<std::pair<int64_t, size_t>> Earliest(int64_t nowMs, int inUsed, int outUsed, int outFree,
                                                       bool& isData);

    static constexpr size_t kMaxTriggers = 32;
    int lengthCount_ = 0; // 0: no length trigger set
    int64_t dataSince_ = -1;
    int32_t nextHandle_ = 1;
    std::vector<Trigger> triggers_;
    std::vector<Registration> procs_;
};
