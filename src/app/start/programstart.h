#pragma once
// One start of Morvane on an application object that already exists: the
// single-instance guard, the engines' Qt services and the main window, until
// the main window closes. main() runs it once; the acceptance run may run it
// again in the same process, as a user starts the program again.

class QApplication;

// Answers the exit status: 0, or 1 when a fax table could not be opened. A
// second start for the same data folder brings the running one to the front
// and answers 0 at once.
int RunMorvane(QApplication& app);
