#include "faximage/qt/qtyieldpump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/base/fxerrors.h"
#include "platform/base/yieldpump.h"

TEST(QtYieldPump, YieldsRunPendingEventsAndAQuitUnwindsTheWorkFirst)
{
    InstallQtYieldPump();
    ClearQuitRequest();
    int handled = 0;
    std::vector<int> answers;
    QTimer::singleShot(0, [&] {
        // Work running inside the main loop, yielding as a conversion does.
        QMetaObject::invokeMethod(
            qApp, [&] { ++handled; }, Qt::QueuedConnection);
        answers.push_back(YieldToMessageLoop());
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        for (int i = 0; i < 20 && (answers.empty() || answers.back() == 0); ++i)
            answers.push_back(YieldToMessageLoop());
    });
    QCoreApplication::exec(); // ends: the quit still reached the main loop
    EXPECT_EQ(handled, 1);
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers.front(), 0);
    EXPECT_EQ(answers.back(), ecGotQuitMsg);
    EXPECT_LE(answers.size(), 3u);
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(YieldToMessageLoop(), ecGotQuitMsg); // the request stays until the program ends
    ClearQuitRequest();
    SetYieldPump(nullptr);
}
