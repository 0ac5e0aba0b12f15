#pragma once

#include <cstdint>
#include <ctime>

// Time as the fax engine sees it.  Short protocol pauses are milliseconds;
// waits and time-outs are 55-ms ticks (18.2 a second).  Everything reads one
// injectable clock, so the protocol tests run on virtual time without sleeping.
class FaxClock {
public:
    virtual ~FaxClock() = default;
    // A monotonic millisecond counter (any origin).
    virtual uint64_t NowMs() = 0;
    // Waits ms milliseconds without letting window messages through.
    virtual void SleepMs(uint32_t ms) = 0;
    // Wall-clock time for dates in names, headers and files.
    virtual std::time_t WallTime() = 0;
};

// The steady-clock implementation the program uses.
FaxClock& SystemFaxClock();
// Replaces the clock (nullptr restores the system clock); for tests.
void SetFaxClock(FaxClock* clock);
FaxClock& CurrentFaxClock();

// Milliseconds, 31 bits.
uint32_t MsClock();
// Waits ms milliseconds; no message is pumped.
void DelayMs(uint16_t ms);

// Seconds to ticks: s * 1675 div 92; ticks to seconds: (t + 9) * 92 div 1675.
constexpr int32_t SecondsToTicks(int32_t s) { return static_cast<int32_t>(static_cast<int64_t>(s) * 1675 / 92); }
constexpr int32_t TicksToSeconds(int32_t t) { return static_cast<int32_t>((static_cast<int64_t>(t) + 9) * 92 / 1675); }
// The length of a tick count in milliseconds (1 tick = 1000 / 18.2 ms).
constexpr uint64_t TicksToMs(int32_t t) { return t <= 0 ? 0 : static_cast<uint64_t>(t) * 10000 / 182; }

// A tick timer held in the caller's record.
struct TickTimer {
    uint64_t StartMs = 0;
    uint64_t LengthMs = 0;
};
void StartTickTimer(TickTimer& timer, int32_t ticks);
bool TickTimerExpired(const TickTimer& timer);
// Waits the given ticks; pump lets one window message through per pass.
void WaitTicks(int32_t ticks, bool pump);

// "Let the message loop run": the program's pump processes at most one
// waiting event; tests script it.  The result is the message id handled, 0 when
// none was waiting, or -1003 once the application has been asked to quit.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual int PumpOne() = 0;
};
void SetMessagePump(MessagePump* pump);
// Handles at most one waiting message of the calling thread (no pump set: nothing).
int PumpOneMessage();
