/*
 * Exercises the bridge with the test's own thread as the user-interface thread and a std::thread
 * as the engine. Queued notices run only while the test pumps the event loop, so each case
 * controls when a handler may run by pumping or holding back. That makes the time-out, ordering
 * and destruction cases repeatable.
 */
#include "platform/notices/qt/noticebridge.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Lets the user-interface thread's event loop run until done() or 5 s.
template <class F> bool PumpUntil(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Each round handles events for at most about 5 ms before done() is asked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

TEST(QtNoticeBridge, OnItsOwnThreadANoticeIsHandledAtOnce)
{
    QtNoticeBridge bridge;
    bool ran = false;
    auto answer = bridge.Send(
        0x7EA1,
        [&] {
            ran = true;
            return intptr_t(7);
        },
        1000);
    EXPECT_TRUE(ran);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 7);
}

TEST(QtNoticeBridge, AnotherThreadGetsTheAnswerFromTheUserInterfaceThread)
{
    QtNoticeBridge bridge;
    QThread* ui = QThread::currentThread();
    std::atomic<QThread*> handledOn{nullptr};
    std::optional<intptr_t> answer;
    std::atomic<bool> finished{false};
    std::thread engine([&] {
        answer = bridge.Send(
            0x7EA2,
            [&] {
                handledOn = QThread::currentThread();
                return intptr_t(1);
            },
            5000);
        finished = true;
    });
    // Joining straight away would block the loop that has to run the handler. Should pumping give
    // up, the join still ends because Send has its own time-out.
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    engine.join();
    EXPECT_EQ(handledOn.load(), ui);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 1);
}

TEST(QtNoticeBridge, ALateAnswerIsDroppedButTheHandlerStillRuns)
{
    QtNoticeBridge bridge;
    // Starts with a value so that the empty result must have come from Send.
    std::optional<intptr_t> answer = 99;
    std::atomic<bool> ran{false};
    // The user-interface thread is busy (it waits for the engine thread), so the
    // notice cannot be handled within its time-out.
    std::thread engine([&] {
        answer = bridge.Send(
            0x7EA3,
            [&] {
                ran = true;
                return intptr_t(1);
            },
            50);
    });
    // No events are processed during the join, so the 50 ms run out with the notice still queued.
    engine.join();
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
}

TEST(QtNoticeBridge, PostedNoticesRunLaterInOrderOnTheUserInterfaceThread)
{
    QtNoticeBridge bridge;
    QThread* ui = QThread::currentThread();
    // Needs no lock: the handlers run on this thread, and only after the engine has been joined.
    std::vector<int> order;
    std::atomic<int> count{0};
    bool allOnUi = true;
    std::thread engine([&] {
        for (int i = 1; i <= 3; ++i)
            bridge.Post(0x7EA7, [&, i] {
                order.push_back(i);
                allOnUi = allOnUi && QThread::currentThread() == ui;
                ++count;
            });
    });
    engine.join();
    // Posted after the join, so 4 is certain to be queued behind 1 to 3.
    bridge.Post(0x7EA7, [&] {
        order.push_back(4);
        ++count;
    });
    EXPECT_TRUE(order.empty()); // even from its own thread a posted notice waits for the loop
    EXPECT_TRUE(PumpUntil([&] { return count.load() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(allOnUi);
}

TEST(QtNoticeBridge, NoticesStillWaitingWhenTheBridgeGoesAreDropped)
{
    std::atomic<bool> ran{false};
    {
        QtNoticeBridge bridge;
        bridge.Post(0x7EA7, [&] { ran = true; });
    }
    // Qt removes an object's pending events when it is destroyed, so this finds nothing to run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
}
