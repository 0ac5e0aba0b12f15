#pragma once

#include <cstddef>
#include <cstdint>

// General routines of the comm package: ticks, tick timers, flag tests and an
// allocation that reports failure.  Time comes from CurrentClock() (clock.h).
//
// A tick is 1/18.2 s (about 55 ms): the unit of every time-out and longer wait
// of the fax machinery.

// Seconds to ticks: s * 1675 div 92 (10 s = 182 ticks, 60 s = 1092 ticks).
int32_t SecondsToTicks(int32_t seconds);
// Ticks to seconds: (t + 9) * 92 div 1675.
int32_t TicksToSeconds(int32_t ticks);
// Ticks to milliseconds, rounded to the nearest (1 tick = 92000/1675 ms).
int64_t TicksToMs(int64_t ticks);

// A tick timer held in the caller's record.
struct TickTimer {
    int64_t StartMs = 0;
    int64_t DurationMs = 0;
    int32_t Ticks = 0;
};
void StartTickTimer(TickTimer& timer, int32_t ticks);
// True once the timer's ticks have passed since StartTickTimer (a zero-tick
// timer has expired at once).
bool TickTimerExpired(const TickTimer& timer);
// Ticks left before the timer expires (0 when expired).
int32_t TickTimeRemaining(const TickTimer& timer);

// Waits ticks ticks.  No message loop is ever run here (the fax engine passes
// False), the flag is accepted for the callers' sake only.
void WaitTicks(int32_t ticks, bool pumpMessages);

// True when word and mask share a bit.
inline bool TestFlagBits(uint16_t word, uint16_t mask)
{
    return (word & mask) != 0;
}

// Zero-filled allocation of size bytes; False (and p null) when memory is short.
bool AllocBlock(void*& p, size_t size);
// Frees a block from AllocBlock (null is fine) and sets p to null.
void FreeBlock(void*& p);
