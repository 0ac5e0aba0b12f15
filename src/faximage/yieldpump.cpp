/*
 * Keeps one pump for the whole program in a function-local static, so it exists before its first
 * use.
 */
#include "faximage/yieldpump.h"

#include <utility>

namespace {

YieldPump& InstalledPump()
{
    static YieldPump pump;
    return pump;
}

}  // namespace

void SetYieldPump(YieldPump Pump)
{
    InstalledPump() = std::move(Pump);
}

int YieldToMessageLoop()
{
    const YieldPump& pump = InstalledPump();
    return pump ? pump() : 0;
}
