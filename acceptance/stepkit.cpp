/*
 * Carries the small work that the steps repeat: ending a step through an exception, wording for
 * messages, reading settings, and opening windows. A failed check throws TStepFailure, which
 * leaves the step at once and is caught in RunSteps. StartProgram and EndProgram pair up: the
 * first asks for a run and waits for the main window, the second clicks Exit and waits for that
 * run's status.
 */
#include "acceptance/stepkit.h"

#include <cctype>
#include <fstream>

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QWidget>

namespace acceptance {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsMessageBox(const QWidget* w)
{
    return w->inherits("QMessageBox");
}

} // namespace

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

QString Today(TUser& u)
{
    return u.Gui([] { return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat); });
}

// Com1=x below [Ports] is kept under the one key ports/com1. Section and key are lowered, the
// value stays as written; blanks are not trimmed, and a repeated key keeps its last value.
TIni::TIni(const std::string& path)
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

std::string TIni::Value(const std::string& section, const std::string& key) const
{
    const auto it = Values.find(Lower(section) + "/" + Lower(key));
    // A missing key and a key with an empty value both give an empty string.
    return it == Values.end() ? std::string() : it->second;
}

TWindow OpenedDialog(TRun& run, const QString& dialog, const std::string& what)
{
    TUser& u = run.User;
    TWindow found;
    u.WaitUntil(
        [&] {
            // A message box ends the wait too, so a refusal is reported with its own text instead
            // of as a dialog that never came.
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible() &&
                (w->objectName() == dialog || QString(w->metaObject()->className()) == dialog || IsMessageBox(w)))
                found = w;
            return found != nullptr;
        },
        what);
    if (u.Gui([&] { return found && IsMessageBox(found); })) {
        const QString text = u.AnswerMessageBox();
        throw TStepFailure("the program said " + Quoted(text) + " where " + what + " should open");
    }
    u.Activate(found);
    return found;
}

TWindow MainWindow(TRun& run)
{
    return run.User.WaitForWindow(QStringLiteral("MainScreen"), kStartEndMs);
}

TWindow StartProgram(TRun& run)
{
    run.Program.Start();
    return MainWindow(run);
}

void EndProgram(TRun& run, const TWindow& main)
{
    run.User.Click(run.User.Child(main, QStringLiteral("Exitbutton")));
    // A timeout gives -1 here and fails the check just as a nonzero exit status does.
    const int status = run.Program.WaitForEnd(kStartEndMs);
    Check(status == 0, "the program ended with status " + std::to_string(status) + " after Exit");
}

} // namespace acceptance
