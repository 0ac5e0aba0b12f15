/*
 * Routes the engine's pauses and its 31-bit time, which wraps to 0 after 0x7FFFFFFF, through the
 * current clock.
 */
#include "platform/base/faxclock.h"

#include "platform/base/yieldpump.h"

uint32_t MsClock()
{
    return static_cast<uint32_t>(CurrentClock().NowMs()) & 0x7FFFFFFFu;
}

void DelayMs(uint16_t ms)
{
    if (ms > 0)
        CurrentClock().SleepMs(ms);
}

int PumpOneMessage()
{
    return YieldToMessageLoop();
}
