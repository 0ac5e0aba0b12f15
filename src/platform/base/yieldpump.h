#pragma once

// The engines' way to let the message loop run in the middle of long work.
// The program installs a pump that handles the pending events (Qt's
// processEvents, qtyieldpump.h); tests install a scripted one.
//
// A request to end the program that arrives while work is yielding is not
// acted on inside the yield: it is recorded (RequestQuit), every later yield
// answers -1003 so the work unwinds, and the request stays pending for the
// outer message loop.

#include <functional>

// Lets pending events run; answers 0 or a negative code.
using YieldPump = std::function<int()>;

// Installs the pump; an empty one makes every yield a no-op.
void SetYieldPump(YieldPump Pump);
// Runs the installed pump once: -1003 when the program has been asked to
// quit (before or during the pump), else the pump's answer.
int YieldToMessageLoop();

// The program-wide quit request.
void RequestQuit();
void ClearQuitRequest();
bool QuitRequested();
