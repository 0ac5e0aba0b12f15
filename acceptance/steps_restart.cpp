// Step 7: the program closed and started again, and a second start while
// it runs.

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

#include "acceptance/stepkit.h"

namespace acceptance {

// ---- 7: close and start again ----
std::string Restart(TRun& run)
{
    TUser& u = run.User;
    TWindow main = MainWindow(run);
    const TWindow sentGrid = u.Child(main, QStringLiteral("FaxGrid"));
    const TWindow receivedGrid = u.Child(main, QStringLiteral("RecFaxGrid"));
    // These rows, read before the program ends, are the baseline that the restarted program's two
    // lists must equal, in text and in order.
    const std::vector<QString> sent = u.Rows(sentGrid);
    const std::vector<QString> received = u.Rows(receivedGrid);

    // The user moves the window and makes it larger (a window manager's
    // work: the window is given its new geometry).
    const QRect placement = u.Gui([&] {
        const QRect area = main->screen()->availableGeometry();
        // The size is capped so the window fits a small screen. With 800 x 600 available at the
        // origin the result is 680 x 510 at (97, 61), which ends 23 pixels short of the right edge
        // and 29 short of the bottom.
        return QRect(area.left() + 97, area.top() + 61, std::min(900, area.width() - 120),
                     std::min(560, area.height() - 90));
    });
    u.Gui([&] { main->setGeometry(placement); });
    // The program must not be ended before the new geometry has taken effect, since the check
    // after the restart compares against exactly this rectangle.
    u.WaitUntil([&] { return main->geometry() == placement; }, "the window to take its new place");
    EndProgram(run, main);

    main = StartProgram(run);
    u.WaitUntil([&] { return main->isVisible(); }, "the main window");
    const QRect restored = u.Gui([&] { return main->geometry(); });
    Check(restored == placement, "the window came back at " + RectText(restored) + ", not at " + RectText(placement));
    // The earlier grid handles belong to the window that was closed, so both grids are looked up
    // again in the new one.
    const TWindow sentAgain = u.Child(main, QStringLiteral("FaxGrid"));
    const TWindow receivedAgain = u.Child(main, QStringLiteral("RecFaxGrid"));
    Check(u.Rows(sentAgain) == sent, "the outgoing list changed: " + Joined(u.Rows(sentAgain)));
    Check(u.Rows(receivedAgain) == received, "the incoming list changed: " + Joined(u.Rows(receivedAgain)));
    u.Tour(main, "main-window");

    // Another window has the keyboard; the user starts Morvane once more.
    TWindow other = u.Gui([&]() -> TWindow {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("AnotherProgram"));
        // With this off, the extra window doesn't count when Qt decides whether the last window
        // has closed, so it can't keep the program from quitting.
        w->setAttribute(Qt::WA_QuitOnClose, false);
        w->setAttribute(Qt::WA_DeleteOnClose, true);
        w->setWindowTitle(QStringLiteral("Another program"));
        w->setGeometry(placement.adjusted(40, 40, 40, 40));
        w->show();
        return w;
    });
    u.Activate(other);
    // Without this wait the later one for isActiveWindow could hold at once and prove nothing
    // about the second start.
    u.WaitUntil([&] { return !main->isActiveWindow(); }, "the main window to lose the keyboard");

    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.setProgram(QString::fromStdString(run.ProgramPath));
    second.start();
    Check(second.waitForStarted(kStartEndMs), "the second start did not run");
    Check(second.waitForFinished(kStartEndMs), "the second start did not end");
    // An exit code means something only after a normal exit, so both are checked.
    Check(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
          "the second start ended with status " + std::to_string(second.exitCode()));
    u.WaitUntil([&] { return main->isActiveWindow(); }, "the running Morvane to come to the front");
    // By now the second process has ended, so this counts the visible main windows of the running
    // program itself.
    const bool stillOne = u.Gui([&] {
        int mains = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            mains += w->isVisible() && w->objectName() == QStringLiteral("MainScreen");
        return mains == 1;
    });
    Check(stillOne, "a second main window opened");
    u.Gui([&] {
        if (other)
            other->close();
    });
    EndProgram(run, main);

    return "window back at " + RectText(restored) + "; outgoing list " + std::to_string(sent.size()) +
           " fax(es), incoming " + std::to_string(received.size()) +
           ", as before; a second start brought the running one to the front and ended with status 0";
}

} // namespace acceptance
