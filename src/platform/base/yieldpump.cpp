/*
 * Runs one installed callback per yield and lets a quit flag, which stays set until
 * ClearQuitRequest, override whatever the callback answers.
 */
#include "platform/base/yieldpump.h"

#include <atomic>
#include <utility>

#include "platform/base/fxerrors.h"

namespace {

// Built on first use, so a pump installed during static initialization already finds its place
// ready.
YieldPump& InstalledPump()
{
    static YieldPump pump;
    return pump;
}

std::atomic<bool> g_quitRequested{false};

} // namespace

void SetYieldPump(YieldPump Pump)
{
    InstalledPump() = std::move(Pump);
}

int YieldToMessageLoop()
{
    if (QuitRequested())
        return ecGotQuitMsg;
    const YieldPump& pump = InstalledPump();
    const int rc = pump ? pump() : 0;
    if (QuitRequested())
        return ecGotQuitMsg;
    return rc;
}

void RequestQuit()
{
    g_quitRequested = true;
}

void ClearQuitRequest()
{
    g_quitRequested = false;
}

bool QuitRequested()
{
    return g_quitRequested;
}
