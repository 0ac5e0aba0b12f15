#pragma once
// What the steps share: their time limits, the user's own data, checks that
// end a step, a settings file read as a person reads it, and the program's
// start and end as a user gives them.

#include <map>
#include <string>
#include <vector>

#include <QRect>
#include <QString>

#include "acceptance/steps.h"

namespace acceptance {

// A printed fax page with a few lines of text shows at least this many dark
// pixels at 50 dots an inch; an empty one none.
inline constexpr int kInkedPixels = 40;
// Printing a few pages into a PDF file.
inline constexpr int kPrintMs = 60000;
// A call of a few pages through the soft modem, in real time.
inline constexpr int kCallMs = 240000;
// How long one start or end of the program may take on a loaded machine.
inline constexpr int kStartEndMs = 30000;
// The soft modems' own end, well after the run's.
inline constexpr int kModemLimitS = 1800;

// The user, and the two entries of the phone book.
inline constexpr char kUserName[] = "Mona Vane";
inline constexpr char kStationId[] = "+1 555 0199";
struct TEntry {
    const char* Name;
    const char* Number;
};
inline constexpr TEntry kEntries[] = {{"Anna Berg", "5550101"}, {"Carl Dunn & Sons", "5550102"}};
// The fax of steps 3 to 5 goes to this one.
inline constexpr const TEntry& kRecipient = kEntries[1];

// Ends the step with what when ok is false.
void Check(bool ok, const std::string& what);
std::string Quoted(const QString& s);
// Rows of a list, joined for a message ("none" for no rows).
std::string Joined(const std::vector<QString>& rows);
std::string RectText(const QRect& r);
// Today as the program's lists and cover sheets write it.
QString Today(TUser& u);

// A settings file as a person reads it: section, key, value (any case).
class TIni {
public:
    explicit TIni(const std::string& path);
    std::string Value(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::string> Values;
};

// The dialog that a command opens (by object or class name); a message box
// in its place ends the step with its text.
TWindow OpenedDialog(TRun& run, const QString& dialog, const std::string& what);
TWindow MainWindow(TRun& run);
// A start of the program up to its main window. A start that is a first run
// (no port in MRV.INI) leaves the wizard open.
TWindow StartProgram(TRun& run);
// Exit, and the program's end with status 0.
void EndProgram(TRun& run, const TWindow& main);

// The steps, each answering its one line.
std::string FirstStart(TRun& run);
std::string PhoneBook(TRun& run);
std::string Compose(TRun& run);
std::string View(TRun& run);
std::string Send(TRun& run);
std::string Receive(TRun& run);
std::string Restart(TRun& run);

} // namespace acceptance
