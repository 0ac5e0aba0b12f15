#pragma once

// The services that windows ask of the desktop: message boxes, the beep, the
// busy cursor, the message loop, posting to oneself, URLs, help, the font
// dialog, sound, printers, the clock and the file dialogs. Each is a small interface; the program
// runs on the Qt implementations (qtuiservices.h), tests install the recording
// fakes of testing/ui/fakeui.h, so window logic is tested without a display.

#include <functional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Message-box flags, coded as the windows of the program have always passed
// them: buttons in the low four bits, the icon in the next four, the default
// button in the next.
enum TMessageFlags : unsigned {
    mfOk = 0x0,
    mfOkCancel = 0x1,
    mfAbortRetryIgnore = 0x2,
    mfYesNoCancel = 0x3,
    mfYesNo = 0x4,
    mfRetryCancel = 0x5,
    mfIconError = 0x10,
    mfIconQuestion = 0x20,
    mfIconWarning = 0x30,
    mfIconInformation = 0x40,
    mfDefButton1 = 0x000,
    mfDefButton2 = 0x100,
    mfDefButton3 = 0x200,
};

// Identifiers of the pressed button.
enum TMessageResult : int {
    idOk = 1,
    idCancel = 2,
    idAbort = 3,
    idRetry = 4,
    idIgnore = 5,
    idYes = 6,
    idNo = 7,
};

enum class TMessageIcon { None, Error, Question, Warning, Information };

struct TMessageRequest {
    QString Text;
    QString Caption;
    std::vector<int> Buttons; // identifiers in the order shown, e.g. {idYes, idNo}
    int DefaultButton = idOk; // one of Buttons
    TMessageIcon Icon = TMessageIcon::None;
};

// Decodes message-box flags; an unknown button code gives OK alone, a default
// past the last button gives the first.
TMessageRequest MessageRequestFromFlags(const QString& text, const QString& caption, unsigned flags);

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows the box modally and returns the pressed button's identifier; closing
    // the box without a button gives Cancel where there is one, else the default.
    virtual int ShowMessage(const TMessageRequest& request) = 0;
};

class IBeep {
public:
    virtual ~IBeep() = default;
    virtual void Beep() = 0;
};

// The application-wide hourglass: on or off, not counted.
class IBusyCursor {
public:
    virtual ~IBusyCursor() = default;
    virtual void SetBusy(bool busy) = 0;
    virtual bool Busy() const = 0;
};

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    // Lets pending window messages (events) run once.
    virtual void ProcessMessages() = 0;
};

class IPoster {
public:
    virtual ~IPoster() = default;
    // Runs fn on the user-interface thread once the message loop gets to it,
    // unless receiver is gone by then.
    virtual void Post(QObject* receiver, std::function<void()> fn) = 0;
};

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool OpenUrl(const QString& url) = 0;
};

class IHelp {
public:
    virtual ~IHelp() = default;
    // Shows the help page of a help context (1009 contents, 1015 fax editor, ...).
    virtual void ShowHelp(int context) = 0;
};

struct TFontChoice {
    QString Name;
    int Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class IFontPicker {
public:
    virtual ~IFontPicker() = default;
    // The font dialog, preset with font; true and font changed on OK.
    virtual bool PickFont(TFontChoice& font, QWidget* parent) = 0;
};

class ISound {
public:
    virtual ~ISound() = default;
    // Starts playing a WAV file and returns at once; a missing file or audio
    // device is no error.
    virtual void PlayWav(const QString& fileName) = 0;
};

class IPrinters {
public:
    virtual ~IPrinters() = default;
    virtual QStringList PrinterNames() = 0;
    virtual QString CurrentPrinter() = 0;
    // False (and no change) when no printer has that name.
    virtual bool SelectPrinter(const QString& name) = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() = 0; // local date and time
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // The save-file dialog, starting at `suggested` and asking before an
    // existing file is replaced; "" when the user cancels.
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter) = 0;
    // The open-file dialog for an existing file, starting in the folder
    // `start` or at the file it names; the filter's patterns ("WAVE files
    // (*.wav)") match names in any letter case. "" when the user cancels.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& start,
                                 const QString& filter) = 0;
};

struct TUiServices {
    IMessageBoxes* Messages = nullptr;
    IBeep* Beeper = nullptr;
    IBusyCursor* Cursor = nullptr;
    IMessagePump* Pump = nullptr;
    IPoster* Poster = nullptr;
    IUrlOpener* Urls = nullptr;
    IHelp* Help = nullptr;
    IFontPicker* Fonts = nullptr;
    ISound* Sound = nullptr;
    IPrinters* Printers = nullptr;
    IClock* Clock = nullptr;
    IFileDialogs* Files = nullptr;
};

// The services in use: the Qt implementations unless others were installed.
const TUiServices& Ui();
// Installs services (every member set); returns the ones they replace.
TUiServices SetUiServices(const TUiServices& services);

// The hourglass for the life of a scope, put back as it was afterwards.
class TBusyCursorScope {
public:
    TBusyCursorScope();
    ~TBusyCursorScope();
    TBusyCursorScope(const TBusyCursorScope&) = delete;
    TBusyCursorScope& operator=(const TBusyCursorScope&) = delete;

private:
    bool wasBusy_;
};
