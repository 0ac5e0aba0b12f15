#include "acceptance/steps.h"

#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>

#include <QApplication>
#include <QScreen>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QLabel>
#include <QWidget>

namespace acceptance {

namespace {

// How long one start or end of the program may take on a loaded machine.
constexpr int kStartEndMs = 30000;
// The soft modem's own end, well after the run's.
constexpr int kModemLimitS = 1800;

// A step that cannot run yet: the program says that the window it needs is
// not there, or a step it builds on did not pass.
class TStepWaits : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The main window's answer for a flow whose window is still missing.
const QRegularExpression kNotAvailable(QStringLiteral("^(.*) is not available in this version of Morvane yet\\.$"));

void Check(bool ok, const std::string& what)
{
    if (!ok)
        throw TStepFailure(what);
}

std::string Quoted(const QString& s)
{
    return "\"" + s.toStdString() + "\"";
}

std::string Joined(const std::vector<QString>& rows)
{
    std::string out;
    for (const QString& r : rows)
        out += (out.empty() ? "" : "; ") + r.toStdString();
    return out.empty() ? "none" : out;
}

std::string RectText(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.left()) + "+" +
           std::to_string(r.top());
}

// The dialog that a command opens, or the main window's note that its window
// is not there yet (answered; the step then waits for that window).
TWindow DialogOrWaits(TRun& run, const QString& dialog, const std::string& window)
{
    TUser& u = run.User;
    TWindow found;
    u.WaitUntil(
        [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible() && (w->objectName() == dialog || QString(w->metaObject()->className()) == dialog ||
                                        QString(w->metaObject()->className()) == "QMessageBox"))
                found = w;
            return found != nullptr;
        },
        window);
    if (u.Gui([&] { return QString(found->metaObject()->className()) == "QMessageBox"; })) {
        const QString text = u.AnswerMessageBox();
        if (kNotAvailable.match(text).hasMatch())
            throw TStepWaits(window);
        throw TStepFailure("the program said " + Quoted(text) + " where " + window + " should open");
    }
    u.Activate(found);
    return found;
}

TWindow MainWindow(TRun& run)
{
    return run.User.WaitForWindow(QStringLiteral("MainScreen"), kStartEndMs);
}

// A start of the program up to its main window; while the wizard is not
// there, a start that is still a first run says so, and that is answered.
TWindow StartProgram(TRun& run)
{
    run.Program.Start();
    TWindow main = MainWindow(run);
    if (!run.WizardDone) {
        try {
            DialogOrWaits(run, QStringLiteral("TPreferences"), "the preferences wizard");
        } catch (const TStepWaits&) {
        }
    }
    return main;
}

void EndProgram(TRun& run, const TWindow& main)
{
    run.User.Click(run.User.Child(main, QStringLiteral("Exitbutton")));
    const int status = run.Program.WaitForEnd(kStartEndMs);
    Check(status == 0, "the program ended with status " + std::to_string(status) + " after Exit");
}

// ---- 1: first start ----
// The probes talk to the soft modem in real time; finding it goes through
// six ports.
constexpr int kProbeMs = 90000;
// A question that may follow a probe comes at once when it comes.
constexpr int kQuestionMs = 1500;

const char kUserName[] = "Mona Vane";
const char kStationId[] = "+1 555 0199";

// Pages the wizard on by Next until its title is title.
void WizardToPage(TUser& u, const TWindow& wizard, const QString& title)
{
    const TWindow label = u.Child(wizard, QStringLiteral("PageLabel"));
    for (int i = 0; i < 8 && u.Text(label) != title; ++i) {
        const QString before = u.Text(label);
        u.Click(u.Child(wizard, QStringLiteral("Nextbutton")));
        u.WaitUntil([&] { return static_cast<QLabel*>(label.data())->text() != before; }, "the next page");
    }
    Check(u.Text(label) == title, "no wizard page " + Quoted(title));
}

std::string FirstStart(TRun& run)
{
    TUser& u = run.User;
    run.Program.Start();
    MainWindow(run);
    // The data folder is new and no port was ever chosen: the wizard opens
    // once the window shows.
    const TWindow wizard = DialogOrWaits(run, QStringLiteral("TPreferences"), "the preferences wizard");
    Check(u.Gui([&] { return wizard->findChild<QWidget*>(QStringLiteral("FirstTimeLabel"))->isVisible(); }),
          "the wizard shows no first-run note");
    u.Tour(wizard, "preferences-wizard");

    // The port: COM1, where the soft modem is; the wizard finds it there.
    WizardToPage(u, wizard, QStringLiteral("Modem and Communications Port"));
    u.Click(u.Button(u.Child(wizard, QStringLiteral("ComPort")), QStringLiteral("Com1")));
    u.Click(u.Child(wizard, QStringLiteral("FindModemButton")));
    const TWindow finder = u.WaitForModal(QStringLiteral("TFindModemForm"));
    const TWindow finderOk = u.Button(finder, QStringLiteral("Ok"), kProbeMs);
    const QString found = u.Text(u.Child(finder, QStringLiteral("Label7")));
    Check(found.startsWith(QStringLiteral("A modem was found on Com Port 1")), "the modem search said " + Quoted(found));
    u.Click(finderOk);
    u.WaitClosed(finder, "the modem search");
    const QString portQuestion = u.MaybeAnswer(wizard, QStringLiteral("Yes"), kQuestionMs);

    // The fax class: the soft modem is a Class 1 modem.
    WizardToPage(u, wizard, QStringLiteral("Sending Faxes - Part 1"));
    u.Click(u.Child(wizard, QStringLiteral("CheckFaxClassButton")));
    const TWindow checker = u.WaitForModal(QStringLiteral("TCheckFaxClassForm"));
    const TWindow checkerOk = u.Button(checker, QStringLiteral("Ok"), kProbeMs);
    const std::vector<QString> classes = u.Labels(checker, QStringLiteral("Class "));
    Check(!classes.empty() && classes.front().contains(QStringLiteral("Class 1")) &&
              !classes.front().contains(QStringLiteral("unknown")),
          "the fax-class check said " + Joined(classes));
    u.Click(checkerOk);
    u.WaitClosed(checker, "the fax-class check");
    u.MaybeAnswer(wizard, QStringLiteral("Yes"), kQuestionMs);

    // Who sends.
    WizardToPage(u, wizard, QStringLiteral("Sending Faxes - Part 2"));
    u.Type(u.Child(wizard, QStringLiteral("Name")), QString::fromLatin1(kUserName));
    u.Type(u.Child(wizard, QStringLiteral("FaxNumber")), QString::fromLatin1(kStationId));

    // A first run pages through to the end before Finish.
    WizardToPage(u, wizard, QStringLiteral("Receiving Faxes - Part 3"));
    u.Click(u.Child(wizard, QStringLiteral("Finishbutton")));
    const QString question = u.AnswerMessageBox(QStringLiteral("Yes"));
    Check(question == QStringLiteral("Save changes?"), "Finish asked " + Quoted(question));
    u.WaitClosed(wizard, "the wizard");
    run.WizardDone = true;

    std::string classText;
    for (const QString& c : classes)
        classText += (classText.empty() ? "" : ", ") + c.simplified().toStdString();
    return "the wizard opened with its first-run note; " + found.simplified().toStdString() +
           (portQuestion.isEmpty() ? "" : " (" + portQuestion.toStdString() + ": Yes)") + "; " + classText +
           "; name " + Quoted(kUserName) + " and station id " + Quoted(kStationId) + " entered; finished and saved";
}

// ---- 2: phone book ----
struct TEntry {
    const char* Name;
    const char* Number;
};
const TEntry kEntries[] = {{"Anna Berg", "5550101"}, {"Carl Dunn & Sons", "5550102"}};

std::string PhoneBook(TRun& run)
{
    TUser& u = run.User;
    TWindow main = MainWindow(run);
    u.Menu(main, Qt::Key_F, Qt::Key_P);  // File > Phone Book
    TWindow book = u.WaitForModal(QStringLiteral("PhoneBook"));
    for (const TEntry& e : kEntries) {
        u.Click(u.Child(book, QStringLiteral("Addbutton")));
        TWindow editor = u.WaitForModal(QStringLiteral("PhoneBookEditor"));
        u.Type(u.Child(editor, QStringLiteral("Name")), QString::fromUtf8(e.Name));
        u.Type(u.Child(editor, QStringLiteral("Number")), QString::fromUtf8(e.Number));
        u.Key(editor, Qt::Key_Return);  // Accept is the default button
        u.WaitClosed(editor, "the phone-book entry");
    }
    const TWindow grid = u.Child(book, QStringLiteral("PhoneGrid"));
    std::vector<QString> rows;
    u.WaitUntil([&] { return (rows = TUser::TableRows(grid)).size() == std::size(kEntries); },
                "both entries in the phone book's list");
    std::string shown;
    for (const TEntry& e : kEntries) {
        const QString want = QString::fromUtf8(e.Name) + " | " + QString::fromUtf8(e.Number);
        Check(std::find(rows.begin(), rows.end(), want) != rows.end(),
              "the list shows " + Joined(rows) + ", not " + Quoted(want));
        shown += (shown.empty() ? "" : ", ") + Quoted(QString::fromUtf8(e.Name)) + " " + e.Number;
    }
    u.Tour(book, "phone-book");
    u.Click(u.Child(book, QStringLiteral("Closebutton")));
    u.WaitClosed(book, "the phone book");
    return std::to_string(rows.size()) + " entries added and listed: " + shown;
}

// ---- 7: close and start again ----
std::string Restart(TRun& run)
{
    TUser& u = run.User;
    TWindow main = MainWindow(run);
    const TWindow sentGrid = u.Child(main, QStringLiteral("FaxGrid"));
    const TWindow receivedGrid = u.Child(main, QStringLiteral("RecFaxGrid"));
    const std::vector<QString> sent = u.Rows(sentGrid);
    const std::vector<QString> received = u.Rows(receivedGrid);

    // The user moves the window and makes it larger (a window manager's
    // work: the window is given its new geometry).
    const QRect placement = u.Gui([&] {
        const QRect area = main->screen()->availableGeometry();
        return QRect(area.left() + 97, area.top() + 61, std::min(900, area.width() - 120),
                     std::min(560, area.height() - 90));
    });
    u.Gui([&] { main->setGeometry(placement); });
    u.WaitUntil([&] { return main->geometry() == placement; }, "the window to take its new place");
    EndProgram(run, main);

    main = StartProgram(run);
    u.WaitUntil([&] { return main->isVisible(); }, "the main window");
    const QRect restored = u.Gui([&] { return main->geometry(); });
    Check(restored == placement, "the window came back at " + RectText(restored) + ", not at " + RectText(placement));
    const TWindow sentAgain = u.Child(main, QStringLiteral("FaxGrid"));
    const TWindow receivedAgain = u.Child(main, QStringLiteral("RecFaxGrid"));
    Check(u.Rows(sentAgain) == sent, "the outgoing list changed: " + Joined(u.Rows(sentAgain)));
    Check(u.Rows(receivedAgain) == received, "the incoming list changed: " + Joined(u.Rows(receivedAgain)));
    u.Tour(main, "main-window");

    // Another window has the keyboard; the user starts Morvane once more.
    TWindow other = u.Gui([&]() -> TWindow {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("AnotherProgram"));
        w->setAttribute(Qt::WA_QuitOnClose, false);
        w->setAttribute(Qt::WA_DeleteOnClose, true);
        w->setWindowTitle(QStringLiteral("Another program"));
        w->setGeometry(placement.adjusted(40, 40, 40, 40));
        w->show();
        return w;
    });
    u.Activate(other);
    u.WaitUntil([&] { return !main->isActiveWindow(); }, "the main window to lose the keyboard");

    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.setProgram(QString::fromStdString(run.ProgramPath));
    second.start();
    Check(second.waitForStarted(kStartEndMs), "the second start did not run");
    Check(second.waitForFinished(kStartEndMs), "the second start did not end");
    Check(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
          "the second start ended with status " + std::to_string(second.exitCode()));
    u.WaitUntil([&] { return main->isActiveWindow(); }, "the running Morvane to come to the front");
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

struct TStep {
    int Number;
    const char* Name;
    std::function<std::string(TRun&)> Run;
    std::vector<int> Needs;  // steps whose results this one builds on
};

}  // namespace

std::vector<std::string> ReceivingFarEnd(const std::string& scratch)
{
    return {"--far=fax-receive", "--rx-file=" + scratch + "/far-end-received.tif",
            "--time-limit=" + std::to_string(kModemLimitS)};
}

bool RunSteps(TRun& run)
{
    const TStep steps[] = {
        {1, "first start", FirstStart, {}},
        {2, "phone book", PhoneBook, {}},
        {7, "close and start again", Restart, {}},
    };
    std::set<int> passed;
    for (const TStep& step : steps) {
        std::string line;
        try {
            for (int n : step.Needs)
                if (!passed.count(n))
                    throw TStepWaits("step " + std::to_string(n));
            if (step.Number > 1 && !run.Program.Running())
                StartProgram(run);
            line = step.Run(run);
            passed.insert(step.Number);
        } catch (const TStepWaits& w) {
            line = std::string("waits for ") + w.what();
        } catch (const TStepFailure& f) {
            line = std::string("FAILED: ") + f.what();
            std::string name = "step" + std::to_string(step.Number) + "-" + step.Name;
            for (char& c : name)
                if (c == ' ')
                    c = '-';
            const std::vector<std::string> files = dynamic_cast<const TProgramHung*>(&f)
                                                       ? run.User.ShootScreenFromOutside(name)
                                                       : run.User.ShootAll(name);
            std::printf("step %d %s: %s\n", step.Number, step.Name, line.c_str());
            for (const std::string& file : files)
                std::printf("  screenshot: %s\n", file.c_str());
            std::fflush(stdout);
            return false;
        }
        std::printf("step %d %s: %s\n", step.Number, step.Name, line.c_str());
        std::fflush(stdout);
    }
    return true;
}

}  // namespace acceptance
