// Starting the program: one instance per data folder (a second start brings
// the first to the front and ends without touching a table; a lock left by a
// killed process is taken over), and a start without a usable display, each
// with the real program in processes of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <functional>

#include "app/windows/main/justone.h"
#include "app/windows/main/startup.h"
#include "testing/util/tempdir.h"

namespace {

// The path is joined at compile time from the MORVANE_BINARY_DIR macro, so the tests run the
// program of the same build tree, and it has to be built before they start.
const QString kProgram = QStringLiteral(MORVANE_BINARY_DIR "/src/app/morvane");
// A start or an end of the program, with room for a loaded machine.
constexpr int kProcessTimeoutMs = 20000;

// Lets the event loop run until cond holds or ms have passed.
bool WaitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is checked before the clock, so one that already holds costs no wait, and one
    // that comes true during the last sleep still counts although the time is up.
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        // qWait runs this process's event loop while it waits. A plain sleep would hold back the
        // events that change a window or a socket here, and such a condition would never come
        // true.
        QTest::qWait(20);
    }
    return true;
}

// Finds out by really connecting. A socket file left by a killed process does not count, because
// nobody accepts on it. Nothing is sent over the connection.
bool Listening(const QString& server)
{
    QLocalSocket s;
    s.connectToServer(server);
    const bool up = s.waitForConnected(200);
    s.abort();
    return up;
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept for TearDown. A variable that was unset and one that was empty both leave
        // OldRuntime empty, and both end up unset again.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            OldRuntime = old;
        // The guards of this process look there too.
        ::setenv("XDG_RUNTIME_DIR", Runtime.toLocal8Bit().constData(), 1);
    }

    void TearDown() override
    {
        // The children end here, before the two temporary folders, which are members and are
        // destroyed after TearDown. A child still running then could write into a folder that is
        // going away.
        for (QProcess* p : Started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kProcessTimeoutMs);
            }
            delete p;
        }
        if (OldRuntime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", OldRuntime.c_str(), 1);
    }

    // Builds on the real environment and replaces what ties a child to this test. The runtime
    // folder must be the one SetUp gave this process, or a guard made here and a started program
    // would not find each other.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MORVANE_HOME", Home);
        env.insert("XDG_RUNTIME_DIR", Runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // The process is recorded before it starts, so TearDown also deletes one that failed to start.
    // A failure is reported with EXPECT, because ASSERT cannot be used in a function that returns
    // a value.
    QProcess* Start(const QProcessEnvironment& env)
    {
        auto* p = new QProcess;
        Started.push_back(p);
        p->setProcessEnvironment(env);
        p->start(kProgram, {});
        EXPECT_TRUE(p->waitForStarted(kProcessTimeoutMs));
        return p;
    }

    QStringList HomeEntries() const { return QDir(Home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }

    // Made with mode 0700, as a runtime folder must be.
    testing_fx::TTempDir HomeDir{"instance-home"};
    testing_fx::TTempDir RuntimeDir{"instance-run"};
    // Members are initialised in the order of their declaration, so HomeDir and RuntimeDir must
    // stay above the two paths read from them.
    const QString Home = QString::fromStdString(HomeDir.Path());
    const QString Runtime = QString::fromStdString(RuntimeDir.Path());
    std::string OldRuntime;
    std::vector<QProcess*> Started;
};

} // namespace

TEST_F(InstanceTest, ASecondGuardOfTheSameFolderFindsTheFirstAndAsksIt)
{
    TPreviousInstance first(Home);
    EXPECT_FALSE(first.OtherInstance());
    ASSERT_TRUE(first.Listen());
    EXPECT_TRUE(first.LockFileName().startsWith(Runtime));
    QSignalSpy asked(&first, &TPreviousInstance::ActivationRequested);

    TPreviousInstance second(Home);
    EXPECT_TRUE(second.OtherInstance());
    EXPECT_FALSE(second.Listen()) << "only the holder of the lock listens";
    EXPECT_TRUE(second.ActivateOther());
    // The spy's wait counts a signal that arrives from now on. The request therefore has to be
    // handled by the event loop that runs here, not already during ActivateOther.
    EXPECT_TRUE(asked.wait(kProcessTimeoutMs));
    EXPECT_EQ(asked.count(), 1);

    // Another data folder is another program.
    testing_fx::TTempDir other("instance-other");
    // Both guards share the runtime folder, so the lock has to differ by the data folder alone.
    TPreviousInstance elsewhere(QString::fromStdString(other.Path()));
    EXPECT_FALSE(elsewhere.OtherInstance());
}

TEST_F(InstanceTest, ASecondStartGivesUpWhenTheFirstNeverListens)
{
    // Holds the lock but never calls Listen, like a process that hangs between the two steps.
    TPreviousInstance first(Home);
    TPreviousInstance second(Home);
    ASSERT_TRUE(second.OtherInstance());
    QElapsedTimer t;
    t.start();
    // With nobody to connect to, the call must return false after roughly the 400 ms it was given.
    // The limit of 3000 below leaves room for a slow machine.
    EXPECT_FALSE(second.ActivateOther(400));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(InstanceTest, TheProgramStartedAgainRaisesTheRunningWindowAndTouchesNoTable)
{
    // The running instance is this process, its window minimised.
    TPreviousInstance first(Home);
    ASSERT_TRUE(first.Listen());
    QWidget window;
    // Connects the guard's request with the window. It is declared after both and so is destroyed
    // before either of them.
    TJustOne justOne(first, &window);
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());

    QProcess* second = Start(Environment());
    // Waiting for the child does not run this thread's event loop. The child has to end without an
    // answer from the window, which comes up during the WaitFor below.
    ASSERT_TRUE(second->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !window.isMinimized(); }, kProcessTimeoutMs));
    EXPECT_TRUE(window.isVisible());
    // The child had this folder as its MORVANE_HOME, so a table it had opened or created would
    // show up here.
    EXPECT_TRUE(HomeEntries().isEmpty()) << HomeEntries().join(' ').toStdString();
}

TEST_F(InstanceTest, TwoStartsOneAfterTheOtherAndALockLeftByAKilledProcess)
{
    const QString server = InstanceServerName(Home);
    QProcess* first = Start(Environment());
    ASSERT_TRUE(WaitFor([&] { return Listening(server); }, kProcessTimeoutMs));
    EXPECT_TRUE(QFile::exists(InstanceLockFile(Home)));
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(Home + "/MRV.DBF"); }, kProcessTimeoutMs))
        << "the first one opened its tables";

    QProcess* second = Start(Environment());
    ASSERT_TRUE(second->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running) << "the first one goes on";

    // Killed, the first one leaves its lock file and socket behind.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(kProcessTimeoutMs));
    EXPECT_TRUE(QFile::exists(InstanceLockFile(Home)));

    QProcess* third = Start(Environment());
    // The killed process no longer accepts connections, so this becomes true when the third one
    // has set up its own socket in spite of the files left behind.
    ASSERT_TRUE(WaitFor([&] { return Listening(server); }, kProcessTimeoutMs));
    EXPECT_EQ(third->state(), QProcess::Running) << "the stale lock was taken over";
    // A fourth start shows that the lock taken over works like a fresh one: it turns the newcomer
    // away and the third goes on.
    QProcess* fourth = Start(Environment());
    ASSERT_TRUE(fourth->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(fourth->exitCode(), 0);
    EXPECT_EQ(third->state(), QProcess::Running);
}

// ---- without a display ----

struct DisplayCase {
    // A null pointer stands for a variable that is not set, an empty string for one that is set to
    // nothing. The cases below expect the same result for both.
    const char* Platform;
    const char* Display;
    const char* Wayland;
    bool Usable;
};

class NoDisplayReasonTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(NoDisplayReasonTest, NeedsTheDisplayOfThePlatformInUse)
{
    const DisplayCase& c = GetParam();
    const std::string reason = NoDisplayReason(c.Platform, c.Display, c.Wayland);
    EXPECT_EQ(reason.empty(), c.Usable) << reason;
    if (!reason.empty()) {
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(reason.rfind("morvane: ", 0), 0u);
    }
}

// In a list one usable entry is enough: "wayland;xcb" with DISPLAY ":1" passes without a Wayland
// display. "wayland-egl" needs what "wayland" needs, and "vnc:size=800x600" is accepted with its
// options and without any display.
INSTANTIATE_TEST_SUITE_P(
    Environments, NoDisplayReasonTest,
    ::testing::Values(DisplayCase{nullptr, nullptr, nullptr, false}, DisplayCase{nullptr, "", "", false},
                      DisplayCase{nullptr, ":0", nullptr, true}, DisplayCase{nullptr, nullptr, "wayland-0", true},
                      DisplayCase{"xcb", nullptr, "wayland-0", false}, DisplayCase{"xcb", ":1", nullptr, true},
                      DisplayCase{"wayland", ":1", nullptr, false}, DisplayCase{"wayland-egl", nullptr, "w", true},
                      DisplayCase{"wayland;xcb", ":1", nullptr, true}, DisplayCase{"offscreen", nullptr, nullptr, true},
                      DisplayCase{"vnc:size=800x600", nullptr, nullptr, true},
                      DisplayCase{"", nullptr, nullptr, false}));

TEST_F(InstanceTest, WithoutADisplayTheProgramSaysSoInOneLineAndEndsWithOne)
{
    QProcessEnvironment env = Environment();
    // The platform has to go too, because Environment() sets it to "offscreen", which needs no
    // display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess* p = Start(env);
    ASSERT_TRUE(p->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), kNoDisplayExitStatus);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
    EXPECT_TRUE(HomeEntries().isEmpty());
}

TEST_F(InstanceTest, ADisplayThatCannotBeOpenedIsOneLineTooNotAnAbort)
{
    QProcessEnvironment env = Environment();
    env.remove("WAYLAND_DISPLAY");
    // With xcb and a DISPLAY set, the check of the variables finds nothing to object to, as the
    // "xcb", ":1" case above shows. The failure comes later, when Qt tries to connect, where it
    // would normally abort the process.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // No X server answers there.
    env.insert("DISPLAY", ":4711");
    QProcess* p = Start(env);
    ASSERT_TRUE(p->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(p->exitCode(), kNoDisplayExitStatus);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    // The whole error output is compared, so a message of Qt's own beside this line would fail the
    // test too.
    EXPECT_EQ(err, "morvane: cannot open a window: the display could not be used (DISPLAY=:4711).\n");
}
