/*
 * Supplies the engine's time, pauses and message pumping through two replaceable global pointers.
 * Every timer and delay here goes through CurrentFaxClock, so replacing the clock moves them all
 * together.
 */
#include "faxprotocol/faxclock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SteadyFaxClock final : public FaxClock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::time_t WallTime() override { return std::time(nullptr); }
};

// Neither object is owned here; an installed clock or pump must outlive its use.
std::atomic<FaxClock*> g_clock{nullptr};
std::atomic<MessagePump*> g_pump{nullptr};

} // namespace

FaxClock& SystemFaxClock()
{
    static SteadyFaxClock clock;
    return clock;
}

void SetFaxClock(FaxClock* clock) { g_clock.store(clock); }

FaxClock& CurrentFaxClock()
{
    FaxClock* c = g_clock.load();
    return c ? *c : SystemFaxClock();
}

// The mask makes the value wrap to 0 after 2^31 ms, about 24.8 days.
uint32_t MsClock() { return static_cast<uint32_t>(CurrentFaxClock().NowMs()) & 0x7FFFFFFFu; }

void DelayMs(uint16_t ms)
{
    if (ms > 0)
        CurrentFaxClock().SleepMs(ms);
}

void StartTickTimer(TickTimer& timer, int32_t ticks)
{
    timer.StartMs = CurrentFaxClock().NowMs();
    timer.LengthMs = TicksToMs(ticks);
}

// A timer of zero or negative ticks has length 0 and has expired at once.
bool TickTimerExpired(const TickTimer& timer) { return CurrentFaxClock().NowMs() - timer.StartMs >= timer.LengthMs; }

void WaitTicks(int32_t ticks, bool pump)
{
    if (!pump) {
        const uint64_t ms = TicksToMs(ticks);
        if (ms > 0)
            CurrentFaxClock().SleepMs(static_cast<uint32_t>(ms));
        return;
    }
    TickTimer t;
    StartTickTimer(t, ticks);
    while (!TickTimerExpired(t)) {
        PumpOneMessage();
        // Sleeping between passes keeps the wait from spinning, and lets a virtual clock move on.
        CurrentFaxClock().SleepMs(1);
    }
}

void SetMessagePump(MessagePump* pump) { g_pump.store(pump); }

int PumpOneMessage()
{
    MessagePump* p = g_pump.load();
    return p ? p->PumpOne() : 0;
}
