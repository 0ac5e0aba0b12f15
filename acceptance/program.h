#pragma once
// Starts of the program inside the acceptance process. Qt allows one
// application object and one running exec() at a time, so the main thread
// runs the program's start (RunMorvane) whenever the steps ask for one, and
// between starts lets the events through that the steps send.

#include <condition_variable>
#include <mutex>

class QApplication;

namespace acceptance {

class TProgram {
public:
    // ---- the main thread ----
    // Runs starts as the steps ask for them until Finish; the exit status of
    // the last start.
    int RunStarts(QApplication& app);

    // ---- the steps' thread ----
    // Starts the program (it runs until its main window closes).
    void Start();
    // Waits until the running start has ended; its exit status, or -1 when it
    // did not end in ms.
    int WaitForEnd(int ms);
    bool Running();
    // No more starts: RunStarts returns once the running one has ended.
    void Finish();

private:
    std::mutex M;
    std::condition_variable Changed;
    bool StartWanted = false;
    bool Running_ = false;
    bool Finished = false;
    int LastStatus = 0;
};

} // namespace acceptance
