#include "acceptance/steps.h"

#include "acceptance/checks.h"
#include "testing/image/tiffpages.h"
#include "app/windows/viewer/viewfax.h"
#include "faximage/qt/faxviewer.h"
#include "platform/richtext/view/richedit.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <functional>
#include <set>

#include <QApplication>
#include <QScreen>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTest>
#include <QTextBlock>
#include <QWidget>

namespace acceptance {

namespace {

// A printed fax page with a few lines of text shows at least this many dark
// pixels at 50 dots an inch; an empty one none.
constexpr int kInkedPixels = 40;
// Printing a few pages into a PDF file.
constexpr int kPrintMs = 60000;
// A call of a few pages through the soft modem, in real time.
constexpr int kSendMs = 240000;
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

// A settings file as a person reads it: section, key, value.
class TIni {
public:
    explicit TIni(const std::string& path)
    {
        std::ifstream in(path);
        std::string line, section;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > 2 && line.front() == '[' && line.back() == ']')
                section = Lower(line.substr(1, line.size() - 2));
            else if (const size_t eq = line.find('='); eq != std::string::npos)
                Values[section + "/" + Lower(line.substr(0, eq))] = line.substr(eq + 1);
        }
    }
    std::string Value(const std::string& section, const std::string& key) const
    {
        const auto it = Values.find(Lower(section) + "/" + Lower(key));
        return it == Values.end() ? std::string() : it->second;
    }

private:
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::map<std::string, std::string> Values;
};

TWindow MainWindow(TRun& run)
{
    return run.User.WaitForWindow(QStringLiteral("MainScreen"), kStartEndMs);
}

// A start of the program up to its main window; while the wizard is not
// there, a start that is still a first run says so, and that is answered.
TWindow StartProgram(TRun& run)
{
    // A start is a first run while no port was ever stored.
    const bool firstRun = TIni(run.Home + "/MRV.INI").Value("Modem", "ComPort").empty();
    run.Program.Start();
    TWindow main = MainWindow(run);
    if (firstRun) {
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
        u.WaitUntil([&] { return Must<QLabel>(label)->text() != before; }, "the next page");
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
    Check(ini.Value("User", "Name") == kUserName, "MRV.INI holds the name " + Quoted(QString::fromStdString(ini.Value("User", "Name"))));
    Check(ini.Value("User", "Fax") == kStationId, "MRV.INI holds the station id " + Quoted(QString::fromStdString(ini.Value("User", "Fax"))));
    Check(ini.Value("Ports", "Com1") == run.Modem.Pty(), "MRV.INI lost its [Ports] section");
    Check(ini.Value("Receive", "PrintOnReceipt") == "1", "MRV.INI does not print on arrival");

    std::string classText;
    for (const QString& c : classes)
        classText += (classText.empty() ? "" : ", ") + c.simplified().toStdString();
    return "the wizard opened with its first-run note; " + found.simplified().toStdString() +
           (portQuestion.isEmpty() ? "" : " (" + portQuestion.toStdString() + ": Yes)") + "; " + classText +
           "; name " + Quoted(kUserName) + " and station id " + Quoted(kStationId) +
           " entered; printing on arrival ticked; finished and saved";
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

// ---- 3: compose ----
const char kTemplateName[] = "Standard cover";
const char kSubject[] = "Quarterly figures";
const char kMisspelt[] = "recieved";
const char kCorrected[] = "received";
const char kBoldWords[] = "Figures attached";
// How many words the spell check may stop at before it must be done.
constexpr int kMaxSpellStops = 12;

// What an editor holds, as its pages show it.
QString EditorText(TUser& u, const TWindow& edit)
{
    return u.Gui([&] {
        auto* e = qobject_cast<TRichEdit*>(edit.data());
        return e ? e->Document()->toPlainText() : QString();
    });
}

// Whether the editor shows text in bold.
bool ShowsBold(TUser& u, const TWindow& edit, const QString& text)
{
    return u.Gui([&] {
        auto* e = qobject_cast<TRichEdit*>(edit.data());
        if (!e)
            return false;
        for (QTextBlock b = e->Document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().text().contains(text) && it.fragment().charFormat().fontWeight() >= QFont::Bold)
                    return true;
        return false;
    });
}

// The template browser from the main window: a new template with all five
// placeholders, one to a line.
std::string MakeTemplate(TRun& run, const TWindow& main)
{
    TUser& u = run.User;
    u.Menu(main, Qt::Key_F, Qt::Key_O);  // File > Cover Sheets
    const TWindow browser = DialogOrWaits(run, QStringLiteral("TCoverBrowse"), "the cover-template browser");
    u.Click(u.Child(browser, QStringLiteral("NewButton")));
    const TWindow editor = u.WaitForModal(QStringLiteral("TCoverEditor"));
    u.Type(u.Child(editor, QStringLiteral("CoverDescription")), QString::fromLatin1(kTemplateName));
    const TWindow sheet = u.Child(editor, QStringLiteral("WPCover"));
    u.Click(sheet);
    const struct {
        const char* Label;
        Qt::Key Item;
    } lines[] = {{"To: ", Qt::Key_R}, {"Fax: ", Qt::Key_F}, {"Subject: ", Qt::Key_S}, {"Date: ", Qt::Key_D},
                 {"Time: ", Qt::Key_T}};
    for (const auto& line : lines) {
        u.Type(sheet, QString::fromLatin1(line.Label));
        u.Click(u.Child(editor, QStringLiteral("InsertButton")));
        u.Key(u.WaitForPopup(), line.Item);
        u.WaitUntil([&] { return !QApplication::activePopupWidget(); }, "the Insert menu to close");
        u.Key(sheet, Qt::Key_Return);
    }
    const QString written = EditorText(u, sheet);
    for (const char* placeholder : {"[RECIPIENT]", "[FAX#]", "[SUBJECT]", "[DATE]", "[TIME]"})
        Check(written.contains(QString::fromLatin1(placeholder)),
              "the template shows no " + std::string(placeholder) + ": " + Quoted(written));
    u.Tour(editor, "cover-template");
    u.Click(u.Child(editor, QStringLiteral("OKbutton")));
    u.WaitClosed(editor, "the template editor");
    std::vector<QString> rows;
    const TWindow grid = u.Child(browser, QStringLiteral("CoverGrid"));
    u.WaitUntil([&] { return !(rows = TUser::TableRows(grid)).empty(); }, "the template in the browser's list");
    Check(rows == std::vector<QString>{QString::fromLatin1(kTemplateName)},
          "the browser lists " + Joined(rows));
    u.Click(u.Child(browser, QStringLiteral("CloseButton")));
    u.WaitClosed(browser, "the template browser");
    return "template " + Quoted(kTemplateName) + " made with the five placeholders";
}

std::string Compose(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    const std::string madeTemplate = MakeTemplate(run, main);

    u.Click(u.Child(main, QStringLiteral("Newbutton")));
    const TWindow editor = DialogOrWaits(run, QStringLiteral("TFaxEditor"), "the fax editor");

    // The recipient from the phone book: the second entry.
    u.Click(u.Child(editor, QStringLiteral("AddressButton")));
    const TWindow book = u.WaitForModal(QStringLiteral("TPhoneBook"));
    const TWindow bookGrid = u.Child(book, QStringLiteral("PhoneGrid"));
    u.WaitUntil([&] { return TUser::TableRows(bookGrid).size() == std::size(kEntries); }, "the phone book's entries");
    u.ClickRow(bookGrid, 1);
    u.WaitUntil([&] { return Must<QAbstractItemView>(bookGrid)->currentIndex().row() == 1; },
                "the entry to be chosen");
    u.Click(u.Child(book, QStringLiteral("OKButton")));
    u.WaitClosed(book, "the phone book");
    // The editor takes the entry once the phone book's modal loop has ended.
    const TWindow recipientEdit = u.Child<QLineEdit>(editor, QStringLiteral("Recipient"));
    const TWindow numberEdit = u.Child<QLineEdit>(editor, QStringLiteral("FaxNumber"));
    QString recipient, number;
    try {
        u.WaitUntil(
            [&] {
                recipient = Must<QLineEdit>(recipientEdit)->text();
                number = Must<QLineEdit>(numberEdit)->text();
                return recipient == QString::fromUtf8(kEntries[1].Name) &&
                       number == QString::fromUtf8(kEntries[1].Number);
            },
            "the entry in the editor");
    } catch (const TStepFailure&) {
        throw TStepFailure("the phone book gave " + Quoted(recipient) + " " + Quoted(number));
    }
    u.Type(u.Child<QLineEdit>(editor, QStringLiteral("Subject")), QString::fromLatin1(kSubject));

    // The cover sheet from the template, its placeholders filled in.
    u.Click(u.Child(editor, QStringLiteral("CoverButton")));
    u.Click(u.Child(editor, QStringLiteral("LoadCoverButton")));
    const TWindow picker = u.WaitForModal(QStringLiteral("TCoverBrowse"));
    const TWindow coverGrid = u.Child(picker, QStringLiteral("CoverGrid"));
    u.WaitUntil([&] { return TUser::TableRows(coverGrid).size() == 1; }, "the template in the list");
    u.ClickRow(coverGrid, 0);
    u.Click(u.Child(picker, QStringLiteral("Acceptbutton")));
    u.WaitClosed(picker, "the template browser");
    const TWindow cover = u.Child(editor, QStringLiteral("WPCover"));
    QString coverText;
    u.WaitUntil([&] { return Must<TRichEdit>(cover)->Document()->toPlainText().contains(recipient); },
                "the cover sheet to show the recipient");
    coverText = EditorText(u, cover);
    const QString today = u.Gui([] { return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat); });
    for (const QString& filled : {recipient, number, QString::fromLatin1(kSubject), today})
        Check(coverText.contains(filled), "the cover sheet lacks " + Quoted(filled) + ": " + Quoted(coverText));
    Check(!coverText.contains(QLatin1Char('[')), "a placeholder was left unfilled: " + Quoted(coverText));

    // Two pages of document: bold words, a page break, a word misspelt.
    u.Click(u.Child(editor, QStringLiteral("DocumentButton")));
    const TWindow doc = u.Child(editor, QStringLiteral("WPDoc"));
    u.Click(doc);
    u.Key(doc, Qt::Key_End, Qt::ControlModifier);
    u.Type(doc, QStringLiteral("Dear Carl,"));
    u.Key(doc, Qt::Key_Return);
    u.Key(doc, Qt::Key_B, Qt::ControlModifier);
    u.Type(doc, QString::fromLatin1(kBoldWords));
    u.Key(doc, Qt::Key_B, Qt::ControlModifier);
    u.Type(doc, QStringLiteral(": the numbers we ") + QString::fromLatin1(kMisspelt) + QStringLiteral(" last week."));
    u.Click(u.Child(editor, QStringLiteral("DocPageBreakButton")));
    const QString breakQuestion = u.AnswerMessageBox(QStringLiteral("Yes"));
    Check(breakQuestion == QStringLiteral("Add a page break here?"), "the page break asked " + Quoted(breakQuestion));
    u.Type(doc, QStringLiteral("The second page holds the details."));
    u.WaitUntil([&] { return Must<TRichEdit>(doc)->PageCount() == 2; }, "a second page");
    Check(ShowsBold(u, doc, QString::fromLatin1(kBoldWords)), "the document shows no bold text");

    // The spell check stops at the misspelt word; the suggestion replaces it.
    u.Click(u.Child(u.Child(editor, QStringLiteral("WPToolDoc")), QStringLiteral("SpellCheckButton")));
    const TWindow speller = u.WaitForModal(QStringLiteral("TSpellCheckDialog"));
    const TWindow word = u.Child(speller, QStringLiteral("Word"));
    std::vector<QString> skipped;
    bool replaced = false;
    QString complete;
    for (int stop = 0; stop < kMaxSpellStops && complete.isEmpty(); ++stop) {
        QString shown;
        bool asked = false;
        u.WaitUntil(
            [&] {
                QWidget* m = QApplication::activeModalWidget();
                asked = m && m->inherits("QMessageBox");
                if (asked)
                    return true;
                shown = Must<QLineEdit>(word)->text();
                return asked || (!shown.isEmpty() && speller && speller->isVisible());
            },
            "the spell check's next word");
        if (asked) {
            complete = u.AnswerMessageBox();
            break;
        }
        if (shown == QString::fromLatin1(kMisspelt)) {
            const TWindow list = u.Child(speller, QStringLiteral("WordList"));
            const int row = u.Gui([&] {
                const auto found = Must<QListWidget>(list)->findItems(QString::fromLatin1(kCorrected),
                                                                                     Qt::MatchExactly);
                return found.isEmpty() ? -1 : Must<QListWidget>(list)->row(found.front());
            });
            Check(row >= 0, "the spell check offers no " + Quoted(QString::fromLatin1(kCorrected)));
            const QPoint at = u.Gui([&] {
                auto* l = Must<QListWidget>(list);
                return l->visualItemRect(l->item(row)).center();
            });
            u.Post([list, at] {
                if (auto* l = qobject_cast<QListWidget*>(list.data()))
                    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            });
            const TWindow replaceAs = u.Child(speller, QStringLiteral("ReplaceAs"));
            u.WaitUntil([&] { return Must<QLineEdit>(replaceAs)->text() == kCorrected; },
                        "the suggestion to be taken");
            u.Click(u.Child(speller, QStringLiteral("Replace")));
            replaced = true;
        } else {
            skipped.push_back(shown);
            u.Click(u.Child(speller, QStringLiteral("GetNextWordButton")));
        }
        u.WaitUntil(
            [&] {
                QWidget* m = QApplication::activeModalWidget();
                return (m && m->inherits("QMessageBox")) || !speller || !speller->isVisible() ||
                       Must<QLineEdit>(word)->text() != shown;
            },
            "the spell check to go on");
    }
    Check(replaced, "the spell check never stopped at " + Quoted(QString::fromLatin1(kMisspelt)));
    Check(complete == QStringLiteral("Spell check complete"), "the spell check did not finish: " + Quoted(complete));
    u.WaitClosed(speller, "the spell check");
    const QString docText = EditorText(u, doc);
    Check(docText.contains(QString::fromLatin1(kCorrected)) && !docText.contains(QString::fromLatin1(kMisspelt)),
          "the document reads " + Quoted(docText));
    u.Tour(editor, "fax-editor");

    u.Click(u.Child(editor, QStringLiteral("OKButton")));
    u.WaitClosed(editor, "the fax editor");
    const TWindow grid = u.Child(main, QStringLiteral("FaxGrid"));
    std::vector<QString> rows;
    u.WaitUntil([&] { return (rows = TUser::TableRows(grid)).size() == 1; }, "the new fax in the outgoing list");
    Check(rows.front().contains(recipient) && rows.front().contains(QString::fromLatin1(kSubject)),
          "the outgoing list shows " + Joined(rows));

    std::string skippedText;
    for (const QString& w : skipped)
        skippedText += (skippedText.empty() ? "" : ", ") + w.toStdString();
    return madeTemplate + "; recipient " + Quoted(recipient) + " " + number.toStdString() +
           " picked from the phone book; the template picked, cover filled in (" + Quoted(today) +
           "); two document pages with bold " + Quoted(QString::fromLatin1(kBoldWords)) + " and a page break; " +
           Quoted(QString::fromLatin1(kMisspelt)) + " corrected to " + Quoted(QString::fromLatin1(kCorrected)) +
           " in the spell check" + (skipped.empty() ? "" : " (skipped: " + skippedText + ")") +
           "; the outgoing list shows " + Quoted(rows.front());
}

// ---- 4: view ----
std::string View(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    const TWindow grid = u.Child(main, QStringLiteral("FaxGrid"));
    u.ClickRow(grid, 0);
    u.Click(u.Child(main, QStringLiteral("ViewFaxButton")));
    const TWindow viewer = u.WaitForModal(QStringLiteral("TFaxViewer"));
    const TWindow control = u.Child<TFxFaxViewer>(viewer, QStringLiteral("FaxViewer"));
    const auto fv = [&] { return qobject_cast<TFxFaxViewer*>(control.data()); };
    u.WaitUntil([&] { return fv() && fv()->PageTotal() > 0; }, "the fax's pages in the viewer");
    const int pages = u.Gui([&] { return int(fv()->PageTotal()); });
    // The cover sheet and the document's two pages.
    Check(pages == 3, "the viewer shows " + std::to_string(pages) + " pages, not 3");
    // Keep what the viewer shows: the file is the viewer's own and goes with it.
    const std::string file = u.Gui([&] { return fv()->FileName(); });
    run.ShownFax = run.Scratch + "/viewed.fxi";
    Check(QFile::copy(QString::fromStdString(file), QString::fromStdString(run.ShownFax)) ||
              QFile::exists(QString::fromStdString(run.ShownFax)),
          "the fax file " + file + " could not be read");
    run.ShownPages = pages;

    u.Tour(viewer, "fax-viewer");
    // Zoom in, then turn the page.
    const auto zoom = [&] { return u.Gui([&] { return Must<TFaxViewer>(viewer)->ZoomPercent; }); };
    const int zoomBefore = zoom();
    u.Click(u.Child(viewer, QStringLiteral("ZoomInButton")));
    u.WaitUntil([&] { return Must<TFaxViewer>(viewer)->ZoomPercent > zoomBefore; }, "the zoom");
    const int zoomAfter = zoom();
    const TWindow viewMenu = u.OpenMenu(viewer, Qt::Key_V);
    u.ChooseItem(viewMenu, QStringLiteral("Rotate 90 degrees"));
    u.WaitUntil([&] { return fv()->PageRotation() == 1; }, "the page to turn");

    // Print to a PDF file (no printer here).
    const std::string pdf = run.Scratch + "/outgoing.pdf";
    u.Click(u.Child(viewer, QStringLiteral("Printbutton")));
    const TWindow range = u.WaitForModal(QStringLiteral("TPrePrintForm"));
    u.Click(u.Child(range, QStringLiteral("BitBtn1")));
    const TWindow saveAs = u.WaitForModal(QStringLiteral("QFileDialog"));
    const TWindow name = u.Child(saveAs, QStringLiteral("fileNameEdit"));
    u.Gui([&] { Must<QLineEdit>(name)->clear(); });
    u.Type(name, QString::fromStdString(pdf));
    u.Key(name, Qt::Key_Return);
    u.WaitClosed(saveAs, "the file dialog");
    std::vector<int> ink;
    u.WaitUntil([&] { return QFile::exists(QString::fromStdString(pdf)); }, "the PDF file", kPrintMs);
    // The file is complete once poppler reads every page.
    QElapsedTimer t;
    t.start();
    while ((ink = PdfPageInk(pdf, run.Scratch)).size() != size_t(pages) && t.elapsed() < kPrintMs)
        u.Sleep(kPollMs * 10);
    Check(ink.size() == size_t(pages), "the PDF has " + std::to_string(ink.size()) + " pages");
    for (size_t p = 0; p < ink.size(); ++p)
        Check(ink[p] >= kInkedPixels, "PDF page " + std::to_string(p + 1) + " is blank");
    u.Click(u.Child(viewer, QStringLiteral("CloseButton")));
    u.WaitClosed(viewer, "the viewer");
    return "the viewer showed " + std::to_string(pages) + " pages, zoomed from " + std::to_string(zoomBefore) +
           "% to " + std::to_string(zoomAfter) + "%, turned 90 degrees; printed to PDF: " +
           std::to_string(ink.size()) + " pages, each with ink";
}

// ---- 5: send ----
// What the record says of a fax that went through.
const char kSentResult[] = "Sent";

std::string Send(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    u.ClickRow(u.Child(main, QStringLiteral("FaxGrid")), 0);
    u.Click(u.Child(main, QStringLiteral("SendButton")));
    const TWindow dialog = DialogOrWaits(run, QStringLiteral("TSendFaxForm"), "the send dialog");
    const QString number = u.Text(u.Child(dialog, QStringLiteral("sfPhoneNumber")));
    Check(number == QString::fromUtf8(kEntries[1].Number), "the send dialog dials " + Quoted(number));
    // The wizard asked for them on the first start; without it the user
    // types them here (the dialog keeps them as the new settings).
    const TWindow stationId = u.Child<QLineEdit>(dialog, QStringLiteral("sfStationID"));
    const TWindow userName = u.Child<QLineEdit>(dialog, QStringLiteral("sfusername"));
    if (u.Text(stationId).isEmpty())
        u.Type(stationId, QString::fromLatin1(kStationId));
    if (u.Text(userName).isEmpty())
        u.Type(userName, QString::fromLatin1(kUserName));
    u.WaitUntil([&] { return Must<QLineEdit>(stationId)->text() == QString::fromLatin1(kStationId); },
                "the station id in the send dialog");
    u.Tour(dialog, "send-dialog");
    u.Click(u.Child(dialog, QStringLiteral("SendFaxButton")));
    const QString finished = u.AnswerMessageBox({}, kSendMs);
    Check(finished == QStringLiteral("Finished: OK"), "the send ended with " + Quoted(finished));
    u.Click(u.Child(dialog, QStringLiteral("CloseButton")));
    u.WaitClosed(dialog, "the send dialog");
    const std::string farEnd = run.Modem.WaitFor("PHASE-E", kSendMs);
    Check(farEnd.rfind("PHASE-E 0 ", 0) == 0, "the far end said " + farEnd);

    // The far end's pages, below the header line the send put on top, are
    // the pages the viewer showed.
    std::string error;
    const std::vector<TPage> sent = TiffPages(run.Scratch + "/far-end-received.tif", error);
    Check(error.empty(), error);
    const std::vector<TPage> shown = FxiPages(run.ShownFax, error);
    Check(error.empty(), error);
    Check(sent.size() == shown.size(), "the far end has " + std::to_string(sent.size()) + " pages, the viewer showed " +
                                           std::to_string(shown.size()));
    int headerRows = 0;
    for (size_t p = 0; p < sent.size(); ++p) {
        const std::string diff = CompareBelowHeader(sent[p], shown[p], headerRows);
        Check(diff.empty(), "page " + std::to_string(p + 1) + ": " + diff);
    }

    const std::vector<QString> rows = u.Rows(u.Child(main, QStringLiteral("FaxGrid")));
    Check(rows.size() == 1, "the outgoing list shows " + Joined(rows));
    const QString today = u.Gui([] { return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat); });
    // Sent | Date Sent | Time Sent | Recipient | Phone | Pages | Subject | Last Attempt
    const QStringList cells = rows.front().split(QStringLiteral(" | "));
    Check(cells.size() == 8 && cells[0] == QStringLiteral("Yes") && cells[1] == today &&
              QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(cells[2]).hasMatch() &&
              cells[5] == QString::number(sent.size()) && cells[7] == QString::fromLatin1(kSentResult),
          "the record reads " + Quoted(rows.front()));
    return "sent through the soft modem (" + farEnd + "); the far end's " + std::to_string(sent.size()) +
           " pages equal the viewer's row for row below a " + std::to_string(headerRows) +
           "-row header; the record reads " + Quoted(rows.front());
}

// ---- 6: receive ----
const char kFarIdent[] = "+44 20 7946 0000";
// Receive mode waits for a call; the far end calls once the port has been
// open and quiet for a while, then sends two pages in real time.
constexpr int kReceiveMs = 240000;

// Two pages that the far end sends: a framed block on the first, bars on the
// second, so that no page passes for the other.
std::vector<TPage> FarEndPages()
{
    constexpr int kRowBytes = 216;
    constexpr int kRows = 1100;
    std::vector<TPage> pages(2, TPage(kRows, testing_fx::Row(kRowBytes, 0)));
    for (int y = 100; y < 400; ++y)
        for (int x = 20; x < 120; ++x)
            pages[0][y][x] = (y < 110 || y >= 390 || x < 22 || x >= 118) ? 0xFF : 0x00;
    for (int y = 200; y < 1000; ++y)
        if ((y / 40) % 2 == 0)
            for (int x = 30; x < 180; ++x)
                pages[1][y][x] = 0xFF;
    return pages;
}

// Points COM1 at another pty, as a user edits "[Ports]" in MRV.INI.
void PointCom1At(TRun& run, const std::string& pty)
{
    const std::string path = run.Home + "/MRV.INI";
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line))
        text += (line.rfind("Com1=", 0) == 0 ? "Com1=" + pty : line) + "\n";
    in.close();
    std::ofstream(path, std::ios::trunc) << text;
}

std::string Receive(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);

    const std::vector<TPage> pages = FarEndPages();
    const std::string tiff = run.Scratch + "/far-end-sends.tif";
    Check(testing_fx::WriteFaxTiff(tiff, pages), "the far end's TIFF could not be written");
    SoftModemProcess caller;
    Check(caller.Start({"--far=fax-send", "--tx-file=" + tiff, "--ident=" + std::string(kFarIdent),
                        "--time-limit=" + std::to_string(kModemLimitS)}),
          "the calling soft modem did not start");
    PointCom1At(run, caller.Pty());

    u.Click(u.Child(main, QStringLiteral("ReceiveButton")));
    const TWindow notice = u.WaitForWindow(QStringLiteral("TStartingFaxForm"));
    u.Click(u.Button(notice, QStringLiteral("Ok"), kWindowMs));
    const TWindow receiveButton = u.Child(main, QStringLiteral("ReceiveButton"));
    u.WaitUntil([&] { return Must<QToolButton>(receiveButton)->text().remove('&') == QStringLiteral("STOP"); },
                "the Receive button to read STOP");

    // The fax comes in; it prints on arrival, into a PDF file the user names.
    const std::string pdf = run.Scratch + "/incoming.pdf";
    const TWindow saveAs = u.WaitForModal(QStringLiteral("QFileDialog"), kReceiveMs);
    const TWindow name = u.Child(saveAs, QStringLiteral("fileNameEdit"));
    u.Gui([&] { Must<QLineEdit>(name)->clear(); });
    u.Type(name, QString::fromStdString(pdf));
    u.Key(name, Qt::Key_Return);
    u.WaitClosed(saveAs, "the file dialog");
    const std::string farEnd = caller.WaitFor("PHASE-E", kReceiveMs);
    Check(farEnd.rfind("PHASE-E 0 ", 0) == 0, "the far end said " + farEnd);

    const TWindow grid = u.Child(main, QStringLiteral("RecFaxGrid"));
    std::vector<QString> rows;
    u.WaitUntil([&] { return (rows = TUser::TableRows(grid)).size() == 1; }, "the fax in the incoming list");
    // Date Received | Time | From | Pages | Notes
    Check(rows.front().contains(QString::fromLatin1(kFarIdent)) && rows.front().contains(QStringLiteral(" | 2")),
          "the incoming list shows " + Quoted(rows.front()));
    u.Tour(main, "incoming");

    std::vector<int> ink;
    QElapsedTimer t;
    t.start();
    while ((ink = PdfPageInk(pdf, run.Scratch)).size() != pages.size() && t.elapsed() < kPrintMs)
        u.Sleep(kPollMs * 10);
    Check(ink.size() == pages.size(), "the arrival print has " + std::to_string(ink.size()) + " pages");
    for (size_t p = 0; p < ink.size(); ++p)
        Check(ink[p] >= kInkedPixels, "page " + std::to_string(p + 1) + " of the arrival print is blank");

    // View: the pages the far end sent.
    u.Click(u.Child(main, QStringLiteral("ViewFaxButton")));
    const TWindow viewer = u.WaitForModal(QStringLiteral("TFaxViewer"));
    const TWindow control = u.Child<TFxFaxViewer>(viewer, QStringLiteral("FaxViewer"));
    u.WaitUntil([&] { return Must<TFxFaxViewer>(control)->PageTotal() > 0; }, "the fax's pages in the viewer");
    const int shown = u.Gui([&] { return int(Must<TFxFaxViewer>(control)->PageTotal()); });
    Check(shown == int(pages.size()), "the viewer shows " + std::to_string(shown) + " pages");
    const std::string file = u.Gui([&] { return Must<TFxFaxViewer>(control)->FileName(); });
    std::string error;
    const std::vector<TPage> received = FxiPages(file, error);
    Check(error.empty(), error);
    Check(received.size() == pages.size(), "the received file has " + std::to_string(received.size()) + " pages");
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string diff = ComparePages(received[p], pages[p]);
        Check(diff.empty(), "received page " + std::to_string(p + 1) + ": " + diff);
    }
    u.Click(u.Child(viewer, QStringLiteral("CloseButton")));
    u.WaitClosed(viewer, "the viewer");

    u.Click(receiveButton);
    u.WaitUntil([&] { return Must<QToolButton>(receiveButton)->text().remove('&') == QStringLiteral("Receive"); },
                "the Receive button to read Receive again");
    caller.Stop();
    PointCom1At(run, run.Modem.Pty());
    return "receive mode on; the far end (" + farEnd + ") sent 2 pages; the incoming list shows " +
           Quoted(rows.front()) + "; printed on arrival to PDF: " + std::to_string(ink.size()) +
           " pages with ink; the viewer showed 2 pages, row for row the far end's; receive mode off";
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
        {3, "compose", Compose, {2}},
        {4, "view", View, {3}},
        {5, "send", Send, {4}},
        {6, "receive", Receive, {1}},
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
