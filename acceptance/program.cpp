/*
 * Hands starts of the program from the steps' thread to the main thread and the exit status back.
 * A start is a flag set under the mutex plus an empty queued call that wakes the event wait; the
 * main thread takes the flag, runs the program and signals both changes. Start returns only once
 * RunStarts has taken the flag.
 */
#include "acceptance/program.h"

#include <chrono>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "app/start/programstart.h"

namespace acceptance {

int TProgram::RunStarts(QApplication& app)
{
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        {
            std::unique_lock lock(M);
            if (!StartWanted) {
                if (Finished)
                    return LastStatus;
                continue;
            }
            StartWanted = false;
            Running_ = true;
        }
        Changed.notify_all();
        const int status = RunMorvane(app);
        {
            std::unique_lock lock(M);
            // Flag and status change under one lock, so a waiter that sees the end also sees its
            // status.
            Running_ = false;
            LastStatus = status;
        }
        Changed.notify_all();
    }
}

void TProgram::Start()
{
    {
        std::unique_lock lock(M);
        StartWanted = true;
    }
    // Wakes the main thread's wait for events.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    std::unique_lock lock(M);
    Changed.wait(lock, [this] { return !StartWanted; });
}

int TProgram::WaitForEnd(int ms)
{
    std::unique_lock lock(M);
    // StartWanted counts too, so a start not yet picked up is not taken for an ended one.
    if (!Changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !Running_ && !StartWanted; }))
        return -1;
    return LastStatus;
}

bool TProgram::Running()
{
    std::unique_lock lock(M);
    return Running_;
}

void TProgram::Finish()
{
    {
        std::unique_lock lock(M);
        Finished = true;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

} // namespace acceptance
