#pragma once

// The engines' way to let the message loop run in the middle of long work.
// The program installs a pump that handles at most one pending event (Qt's
// processEvents); tests install a scripted one.  A pump answers -1003 while
// the program has been asked to quit (the request stays pending, so the
// loop still ends once the work returns), else 0.

#include <functional>

using YieldPump = std::function<int()>;

// Installs the pump; an empty one makes every yield a no-op answering 0.
void SetYieldPump(YieldPump Pump);
// Runs the installed pump once.
int YieldToMessageLoop();
