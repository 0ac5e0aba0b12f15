#pragma once

// The settings unit: the program-wide settings record and its file "MRV.INI",
// window placement, and the small helpers nearly every window uses.
// Everything here runs on the user-interface thread.

#include <string>

#include <QString>

class QMenu;
class QTextCharFormat;
class QTextEdit;
class QWidget;
class TIniFile;
class TRichEdit;

// Section, key and fixed texts of "MRV.INI", spelled as the file holds them.
inline constexpr char kSettingsFileName[] = "MRV.INI";
inline constexpr char kDefaultWindowsPrinter[] = "Default Windows Printer";

struct TReceiveSettings {
    std::string Wav;        // WAV file played on arrival; empty: no sound
    bool AtStartup = false; // start receive mode at the first activation
    int AnswerOnRing = 1;
    bool ECMReceive = false; // default when missing: Dialing.ECM
    bool PrintOnReceipt = false;
    std::string PrintOnReceiptPrinter = kDefaultWindowsPrinter;
};

struct TUserSettings {
    std::string Fax;  // own number, sent as station identifier
    std::string Name; // used in the header line of sent pages
    bool PrefixDisable = false;
};

struct TDialingSettings {
    std::string DialPrefix; // may hold a calling-card number
    int DialAttempts = 3;
    int RetryWait = 60; // seconds
    bool BlindDial = false;
    bool IgnoreBusy = false;
    int ToneOrPulse = 0; // 0 tone, 1 pulse
    int Timeout = 60;    // seconds
    bool ECM = false;
};

struct TModemSettings {
    std::string InitString;
    int ComPort = -1; // 0 = COM1 .. 5 = COM6; -1: never chosen
    int FaxClass = 0; // 0 auto, 1 Class 1, 2 Class 2, 3 Class 2.0
    int MaximumBPS = 9600;
    std::string InitStringReceive; // defaults when missing: the sending twins
    int FaxClassReceive = 0;
    int MaximumBPSReceive = 9600;
};

struct TResettingSettings {
    std::string String;      // sent before each fax session; empty: none
    std::string AfterString; // sent after each fax session; empty: none
};

struct TDefaultFontSettings {
    std::string Name = "Arial";
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

struct THintsSettings {
    bool On = true;
};

struct TAppSettings {
    TReceiveSettings Receive;
    TUserSettings User;
    TDialingSettings Dialing;
    TModemSettings Modem;
    TResettingSettings Resetting;
    TDefaultFontSettings DefaultFont; // section "Default Font"
    THintsSettings Hints;
};

// The one settings record of the program.
extern TAppSettings AppSettings;

// The program's folder (the per-user data folder), always ending in "/".
std::string ProgramDir();
// ProgramDir() + "MRV.INI".
std::string IniFileName();

// Reads every key of IniFileName() into AppSettings; missing or unreadable
// values give their defaults, and nothing is reported.
void ReadSettings();
// Writes every key of AppSettings into IniFileName(), leaving every other
// section ("[Ports]", "[Printing]", the placements) as it is. Raises
// EIniFileException("Unable to write to <file>") when the file cannot be written.
void WriteSettings();

// The same on a given file and record.
void ReadSettings(const TIniFile& ini, TAppSettings& settings);
void ReadDefaultFontSettings(const TIniFile& ini, TAppSettings& settings);
void WriteSettings(TIniFile& ini, const TAppSettings& settings);

// Blanks (character 32 only) removed at the start, the end, or both ends.
std::string StripLeadingBlanks(const std::string& text);
std::string StripTrailingBlanks(const std::string& text);
std::string StripBlanks(const std::string& text);
QString StripLeadingBlanks(const QString& text);
QString StripTrailingBlanks(const QString& text);
QString StripBlanks(const QString& text);

// Message boxes through the UI services. Text and caption are cut to 255
// characters each. ShowMessageBox takes message-box flags (see
// platform/ui/uiservices.h) and returns the pressed button's identifier.
int ShowMessageBox(const QString& text, const QString& caption, unsigned flags);
bool AskYesNo(const QString& text, const QString& caption);          // Yes/No, question
bool AskYesNoDefaultNo(const QString& text, const QString& caption); // the same; Enter answers No
void ShowInformation(const QString& text);                           // caption "Information"

// Window placement, stored in the section "<class>_Placement[<dpi>]" of the
// settings file. The window's class name is its meta-object's class name.
// Failures are not reported.
void SaveFormPlacement(QWidget* form);
void RestoreFormPlacement(QWidget* form);
// Centres a form over the main window ("TMainScreen"), or on the screen when
// the form is the main window itself, the main window is maximised or there is none.
void CenterOnMainScreen(QWidget* form);

// Puts the "Default Font" settings into an editor's current writing attributes:
// name and size replace, bold/italic/underline are only ever added.
void ApplyDefaultFont(QTextCharFormat& format);
void ApplyDefaultFont(QTextEdit* editor);
void ApplyDefaultFont(TRichEdit* editor);
// The default-font dialog: re-reads "Default Font", lets the user pick a font
// and, on OK, stores it and writes the settings (which may raise as WriteSettings).
void ChooseDefaultFont(QWidget* parent = nullptr);

// Opens a popup menu with its top-left corner at the button's bottom-left corner.
void PopupUnderButton(QWidget* button, QMenu* menu);
