#pragma once

// The engines' yield pump on Qt's event loop: every yield lets the pending
// events run, and a request to quit the application seen meanwhile is
// recorded as the engines' quit request (yieldpump.h) while it still goes on
// to end the application's main loop once the work has unwound.

// Installs the pump and the quit watch on the running QCoreApplication.
void InstallQtYieldPump();
