/*
 * Supplies real time, virtual time and the process-wide choice between them. Virtual time moves in
 * Advance, which hops from one listener's due time to the next and lets the listeners work before
 * going on. The current clock is an atomic pointer, and null stands for the steady clock.
 */
#include "platform/base/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

int64_t SteadyClock::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::SleepMs(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t VirtualClock::EarliestDue()
{
    int64_t best = -1;
    // A listener may add or remove listeners while it runs: walk a copy.
    auto copy = listeners_;
    for (auto* l : copy) {
        int64_t due = l->NextDueMs();
        if (due >= 0 && (best < 0 || due < best))
            best = due;
    }
    return best;
}

void VirtualClock::Advance(int64_t ms)
{
    const int64_t target = now_ + std::max<int64_t>(ms, 0);
    int sameInstant = 0;
    for (;;) {
        int64_t due = EarliestDue();
        if (due < 0 || due > target)
            break;
        // A listener that keeps saying "due now" without doing anything would
        // hold time still for ever; give up on it after a generous number of rounds.
        if (due <= now_ && ++sameInstant > 100000)
            break;
        // Only rounds without progress count towards the limit.
        if (due > now_)
            sameInstant = 0;
        // An overdue listener runs at the present time; the clock never steps back.
        now_ = std::max(now_, due);
        auto copy = listeners_;
        // An earlier listener in this round may have removed a later one, perhaps destroying it,
        // so membership is checked before each call.
        for (auto* l : copy)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
                l->RunDue(now_);
    }
    now_ = target;
}

bool VirtualClock::AdvanceToNextDue(int64_t maxMs)
{
    int64_t due = EarliestDue();
    // At time 1000 with maxMs 55, work due at 1055 is run, while work due at 1056 leaves the clock
    // alone.
    if (due < 0 || due > now_ + maxMs)
        return false;
    // Overdue work gives a step of 0, which still makes Advance run it.
    Advance(std::max<int64_t>(due - now_, 0));
    return true;
}

void VirtualClock::AddListener(IVirtualTimeListener* listener)
{
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void VirtualClock::RemoveListener(IVirtualTimeListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

namespace {
SteadyClock g_steady;
std::atomic<IClock*> g_current{nullptr};
} // namespace

IClock& CurrentClock()
{
    IClock* c = g_current.load(std::memory_order_acquire);
    return c ? *c : g_steady;
}

void SetCurrentClock(IClock* clock)
{
    g_current.store(clock, std::memory_order_release);
}
