#pragma once
// What happens before the main window: a desktop to show it on. Without one
// the program says so in one line and ends with status 1, instead of the
// platform layer's own abort.

#include <string>

// Exit status of a start that found no usable display.
inline constexpr int kNoDisplayExitStatus = 1;

// The line to print when the environment gives no display for the platform
// that will be used ("" when there may be one). platform is the value of
// -platform on the command line, else of QT_QPA_PLATFORM (null: neither).
std::string NoDisplayReason(const char* platform, const char* display, const char* waylandDisplay);
// The same from the command line and the environment of this process.
std::string NoDisplayReason(int argc, char** argv);

// Between these two calls (around the creation of the application object), a
// platform layer that fails to start prints that one line and ends the
// process with kNoDisplayExitStatus; its other messages are held back and
// passed on at the end.
void BeginDisplayGuard();
void EndDisplayGuard();
