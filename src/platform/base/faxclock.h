#pragma once

#include <cstdint>

#include "platform/base/clock.h"
#include "platform/base/fxgeneral.h"

// The fax engine's short pauses and its millisecond clock.  Both read the
// process-wide clock of the port layer, so tests run them on virtual time.

// Milliseconds, 31 bits.
uint32_t MsClock();
// Waits ms milliseconds; no message is let through meanwhile.
void DelayMs(uint16_t ms);
// Lets at most one waiting window message through (every modal wait of the
// engine calls it once per pass); -1003 once the program is asked to quit.
int PumpOneMessage();
