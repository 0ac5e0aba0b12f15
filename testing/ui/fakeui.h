#pragma once

// Recording stand-ins for every UI service, for tests of window logic. A
// TFakeUi installs itself while it lives and puts the previous services back.

#include "platform/ui/uiservices.h"

#include <deque>
#include <optional>

#include <QPointer>

class TFakeUi : public IMessageBoxes,
                public IBeep,
                public IBusyCursor,
                public IMessagePump,
                public IPoster,
                public IUrlOpener,
                public IHelp,
                public IFontPicker,
                public ISound,
                public IPrinters,
                public IClock,
                public IFileDialogs {
public:
    TFakeUi();
    ~TFakeUi() override;
    TFakeUi(const TFakeUi&) = delete;
    TFakeUi& operator=(const TFakeUi&) = delete;

    // Message boxes: each box takes the next scripted answer, or its default button.
    std::vector<TMessageRequest> Messages;
    std::deque<int> Answers;
    int ShowMessage(const TMessageRequest& request) override;

    int Beeps = 0;
    void Beep() override { ++Beeps; }

    std::vector<bool> CursorChanges; // every SetBusy call
    void SetBusy(bool busy) override;
    bool Busy() const override { return busy_; }

    int PumpCalls = 0;
    std::function<void()> OnProcessMessages; // runs inside every pump call
    void ProcessMessages() override;

    // Posted calls wait for RunPosted, which also runs what they post.
    void Post(QObject* receiver, std::function<void()> fn) override;
    int RunPosted();
    size_t PendingPosts() const { return posted_.size(); }

    QStringList OpenedUrls;
    bool OpenUrlResult = true;
    bool OpenUrl(const QString& url) override;

    std::vector<int> HelpContexts;
    void ShowHelp(int context) override { HelpContexts.push_back(context); }

    // The font dialog: records the preset and answers FontAnswer (nullopt: Cancel).
    std::vector<TFontChoice> FontPresets;
    std::optional<TFontChoice> FontAnswer;
    bool PickFont(TFontChoice& font, QWidget* parent) override;

    QStringList PlayedSounds;
    void PlayWav(const QString& fileName) override { PlayedSounds << fileName; }

    QStringList Printers{QStringLiteral("Office"), QStringLiteral("Fax Room")};
    QString Current = QStringLiteral("Office");
    QStringList PrinterNames() override { return Printers; }
    QString CurrentPrinter() override { return Current; }
    bool SelectPrinter(const QString& name) override;

    QDateTime Time{QDate(2026, 12, 19), QTime(9, 30, 0)};
    QDateTime Now() override { return Time; }

    // Save-file dialogs: each records its request and answers FileAnswer ("" : Cancel).
    struct TFileRequest {
        QString Caption;
        QString Suggested;
        QString Filter;
    };
    std::vector<TFileRequest> FileRequests;
    QString FileAnswer;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                         const QString& filter) override;
    // Open-file dialogs the same way: the start in Suggested, answered by OpenAnswer.
    std::vector<TFileRequest> OpenRequests;
    QString OpenAnswer;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter) override;

private:
    TUiServices previous_;
    bool busy_ = false;
    struct TPosted {
        QPointer<QObject> receiver;
        bool hasReceiver; // a null receiver stands for the application, which never goes
        std::function<void()> fn;
    };
    std::deque<TPosted> posted_;
};
