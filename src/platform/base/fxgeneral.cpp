/*
 * Converts between seconds, ticks and milliseconds in 64-bit integer arithmetic and builds tick
 * timers, waits and zeroed blocks on top.
 */
#include "platform/base/fxgeneral.h"

#include "platform/base/clock.h"

#include <algorithm>
#include <cstdlib>

int32_t SecondsToTicks(int32_t seconds)
{
    return int32_t(int64_t(seconds) * 1675 / 92);
}

int32_t TicksToSeconds(int32_t ticks)
{
    // Adding 9 ticks, about half a second, offsets the truncation in SecondsToTicks: 18 ticks give
    // 27 * 92 / 1675 = 1, where 18 alone would give 0.
    return int32_t((int64_t(ticks) + 9) * 92 / 1675);
}

int64_t TicksToMs(int64_t ticks)
{
    return (ticks * 92000 + 1675 / 2) / 1675;
}

void StartTickTimer(TickTimer& timer, int32_t ticks)
{
    timer.StartMs = CurrentClock().NowMs();
    timer.Ticks = ticks < 0 ? 0 : ticks;
    timer.DurationMs = TicksToMs(timer.Ticks);
}

bool TickTimerExpired(const TickTimer& timer)
{
    return CurrentClock().NowMs() - timer.StartMs >= timer.DurationMs;
}

int32_t TickTimeRemaining(const TickTimer& timer)
{
    const int64_t elapsed = CurrentClock().NowMs() - timer.StartMs;
    if (elapsed >= timer.DurationMs)
        return 0;
    const int64_t left = timer.Ticks - elapsed * 1675 / 92000;
    return int32_t(std::clamp<int64_t>(left, 1, timer.Ticks));
}

void WaitTicks(int32_t ticks, bool /*pumpMessages*/)
{
    if (ticks > 0)
        CurrentClock().SleepMs(TicksToMs(ticks));
}

bool AllocBlock(void*& p, size_t size)
{
    // calloc may answer null for zero bytes, so one byte is requested and null can only mean
    // failure.
    p = std::calloc(size ? size : 1, 1);
    return p != nullptr;
}

void FreeBlock(void*& p)
{
    std::free(p);
    p = nullptr;
}
