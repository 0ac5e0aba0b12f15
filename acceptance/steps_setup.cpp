// Steps 1 and 2: the first start with the preferences wizard, and the phone
// book.

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "acceptance/stepkit.h"

namespace acceptance {

namespace {

// ---- 1: first start ----
// The probes talk to the soft modem in real time; finding it goes through
// six ports.
constexpr int kProbeMs = 90000;
// A question that may follow a probe comes at once when it comes.
constexpr int kQuestionMs = 1500;

// Pages the wizard on by Next until its title is title.
void WizardToPage(TUser& u, const TWindow& wizard, const QString& title)
{
    const TWindow label = u.Child(wizard, QStringLiteral("PageLabel"));
    for (int i = 0; i < 8 && u.Text(label) != title; ++i) {
        const QString before = u.Text(label);
        u.Click(u.Child(wizard, QStringLiteral("Nextbutton")));
        u.WaitUntil([&] { return Must<QLabel>(label)->text() != before; }, "the next page");
    }
    Check(u.Text(label) == title, "no wizard page " + Quoted(title));
}

} // namespace

std::string FirstStart(TRun& run)
{
    TUser& u = run.User;
    StartProgram(run);
    // The data folder is new and no port was ever chosen: the wizard opens
    // once the window shows.
    const TWindow wizard = OpenedDialog(run, QStringLiteral("TPreferences"), "the preferences wizard");
    Check(u.Gui([&] { return wizard->findChild<QWidget*>(QStringLiteral("FirstTimeLabel"))->isVisible(); }),
          "the wizard shows no first-run note");

    // The port: COM1, where the soft modem is; the wizard finds it there.
    WizardToPage(u, wizard, QStringLiteral("Modem and Communications Port"));
    u.Click(u.Button(u.Child(wizard, QStringLiteral("ComPort")), QStringLiteral("Com1")));
    u.Click(u.Child(wizard, QStringLiteral("FindModemButton")));
    const TWindow finder = u.WaitForModal(QStringLiteral("TFindModemForm"));
    const TWindow finderOk = u.Button(finder, QStringLiteral("Ok"), kProbeMs);
    const QString found = u.Text(u.Child(finder, QStringLiteral("Label7")));
    Check(found.startsWith(QStringLiteral("A modem was found on Com Port 1")),
          "the modem search said " + Quoted(found));
    u.Click(finderOk);
    u.WaitClosed(finder, "the modem search");
    const QString portQuestion = u.MaybeAnswer(wizard, QStringLiteral("Yes"), kQuestionMs);
    u.Tour(wizard, "preferences-wizard");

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
    u.Type(u.Child<QLineEdit>(wizard, QStringLiteral("Name")), QString::fromLatin1(kUserName));
    u.Type(u.Child<QLineEdit>(wizard, QStringLiteral("FaxNumber")), QString::fromLatin1(kStationId));

    // A first run pages through to the end before Finish; there the user
    // asks for each received fax to be printed.
    WizardToPage(u, wizard, QStringLiteral("Receiving Faxes - Part 3"));
    const TWindow printOnArrival = u.Child<QCheckBox>(wizard, QStringLiteral("PrintFaxOnReceipt"));
    u.Click(printOnArrival);
    u.WaitUntil([&] { return Must<QCheckBox>(printOnArrival)->isChecked(); }, "printing on arrival to be ticked");
    u.Click(u.Child(wizard, QStringLiteral("Finishbutton")));
    const QString question = u.AnswerMessageBox(QStringLiteral("Yes"));
    Check(question == QStringLiteral("Save changes?"), "Finish asked " + Quoted(question));
    u.WaitClosed(wizard, "the wizard");
    // What the settings file now holds (the keys that the wizard writes).
    const TIni ini(run.Home + "/MRV.INI");
    Check(ini.Value("Modem", "ComPort") == "0", "MRV.INI holds ComPort=" + ini.Value("Modem", "ComPort"));
    Check(ini.Value("User", "Name") == kUserName,
          "MRV.INI holds the name " + Quoted(QString::fromStdString(ini.Value("User", "Name"))));
    Check(ini.Value("User", "Fax") == kStationId,
          "MRV.INI holds the station id " + Quoted(QString::fromStdString(ini.Value("User", "Fax"))));
    Check(ini.Value("Ports", "Com1") == run.Modem.Pty(), "MRV.INI lost its [Ports] section");
    Check(ini.Value("Receive", "PrintOnReceipt") == "1", "MRV.INI does not print on arrival");

    std::string classText;
    for (const QString& c : classes)
        classText += (classText.empty() ? "" : ", ") + c.simplified().toStdString();
    return "the wizard opened with its first-run note; " + found.simplified().toStdString() +
           (portQuestion.isEmpty() ? "" : " (" + portQuestion.toStdString() + ": Yes)") + "; " + classText + "; name " +
           Quoted(kUserName) + " and station id " + Quoted(kStationId) +
           " entered; printing on arrival ticked; finished and saved";
}

// ---- 2: phone book ----

std::string PhoneBook(TRun& run)
{
    TUser& u = run.User;
    TWindow main = MainWindow(run);
    u.Menu(main, Qt::Key_F, Qt::Key_P); // File > Phone Book
    TWindow book = u.WaitForModal(QStringLiteral("PhoneBook"));
    for (const TEntry& e : kEntries) {
        u.Click(u.Child(book, QStringLiteral("Addbutton")));
        TWindow editor = u.WaitForModal(QStringLiteral("PhoneBookEditor"));
        u.Type(u.Child(editor, QStringLiteral("Name")), QString::fromUtf8(e.Name));
        u.Type(u.Child(editor, QStringLiteral("Number")), QString::fromUtf8(e.Number));
        u.Key(editor, Qt::Key_Return); // Accept is the default button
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

} // namespace acceptance
