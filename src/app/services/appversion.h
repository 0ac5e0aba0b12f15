#pragma once

// The program's version text, shown in the title bar and the about box.
const char* MorvaneVersion();
