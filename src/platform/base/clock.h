#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The time base of the fax machinery.  Everything that waits or times out asks
// the current clock, so protocol tests can run on virtual time without sleeping.

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t NowMs() = 0;
    // Waits ms milliseconds without letting any message loop run.
    virtual void SleepMs(int64_t ms) = 0;
};

// Real time on std::chrono::steady_clock.
class SteadyClock : public IClock {
public:
    int64_t NowMs() override;
    void SleepMs(int64_t ms) override;
};

// Something that has work due at points of virtual time (a fake port, a
// scripted modem).  The virtual clock stops at each such point on its way.
class IVirtualTimeListener {
public:
    virtual ~IVirtualTimeListener() = default;
    // The earliest time at which work is due, or -1 when nothing is scheduled.
    virtual int64_t NextDueMs() = 0;
    // Does whatever is due at or before nowMs.
    virtual void RunDue(int64_t nowMs) = 0;
};

// Time that moves only when asked.  SleepMs and Advance move it forward and run
// the listeners' work in time order, on the calling thread.  Not thread-safe:
// tests drive it from one thread.
class VirtualClock : public IClock {
public:
    explicit VirtualClock(int64_t startMs = 1000) : now_(startMs) {}
    int64_t NowMs() override { return now_; }
    void SleepMs(int64_t ms) override { Advance(ms); }

    // Moves time forward by ms, stopping at every listener's due time on the way.
    void Advance(int64_t ms);
    // Moves to the next due time of any listener, but no further than maxMs
    // ahead; returns false (and does not move) when nothing is due at all.
    bool AdvanceToNextDue(int64_t maxMs);

    void AddListener(IVirtualTimeListener* listener);
    void RemoveListener(IVirtualTimeListener* listener);

private:
    int64_t EarliestDue();
    int64_t now_;
    std::vector<IVirtualTimeListener*> listeners_;
};

// The process-wide clock: a SteadyClock unless a test installs another one.
IClock& CurrentClock();
// Installs clock (not owned) as the current one; nullptr restores real time.
void SetCurrentClock(IClock* clock);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(IClock& clock) { SetCurrentClock(&clock); }
    ~ScopedClock() { SetCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
