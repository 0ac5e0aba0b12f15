#pragma once
// The main window: the lists of sent and received faxes on two pages, the
// button bar and menus, the enabling rule and the commands on faxes.
//
// For the flows that live in windows of their own (send dialog, receive
// mode, fax editor, cover-template browser, preferences wizard), this is
// where they plug in:
//
//   Commands that they fill in (each is one QAction shared by the button, the
//   menu item and the shortcut; the action runs the method):
//     SendButtonClick()      mnuSend      Send the current sent fax
//     ReceiveButtonClick()   mnuReceive   Start or stop receive mode (done:
//                                         TReceiveMode, windows/receive); the
//                                         button's caption and hint are the
//                                         action's iconText() and toolTip()
//     NewbuttonClick()       mnuNew       New fax (CloneMode: copy the current one)
//                                         (done: TFaxEditor, windows/editor)
//     EditSentFax()          mnuEdit      Edit the current sent fax (done: TFaxEditor)
//     mnuCoverClick()        mnuCover     The cover-template browser (done:
//                                         TCoverBrowse, windows/covers)
//     mnuPreferencesClick()  mnuPreferences  The preferences wizard (FirstRun)
//                                         (done: TPreferences, windows/prefs)
//
//   What they may use:
//     Tables (FaxTable, RecTable, their Apollo pairs, CloseAndOpen, documents),
//     FaxDraft helpers (LoadFaxDraft, AppendFaxRecord, StoreFaxRecord) for the
//     fax editor, CreateFaxFile() and BuiltFaxPages, EnableButtonBar(),
//     SetStatus() / status, the receive state (ReceiveMode, ReceivingNow,
//     PagesReceived, LastFaxError, ReceivedFaxFile), ReceiveFolder(),
//     ShowIncomingPage() / TabSet1Click(), SetButtons() after every change,
//     and ShowModal() for every modal dialog (tests answer it).

#include <memory>
#include <string>

#include <QMainWindow>
#include <QString>

#include "app/services/faxbuild.h"
#include "app/services/faxtables.h"
#include "app/windows/receive/receivecomponent.h"
#include "app/windows/receive/receivehost.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolBar;
class QToolButton;
class TFaxEditor;
class TGraphicPanel;
class TMainReceiveHost;
class TPZLabel;
class TReceiveMode;
class TTableModel;

// The three texts and two documents of one outgoing fax, as the fax editor
// shows them and hands them back.
struct TFaxDraft {
    QString Recipient;
    QString FaxNumber;
    QString Subject;
    IRichTextDocument* Cover = nullptr;
    IRichTextDocument* Doc = nullptr;
};

class TMainScreen : public QMainWindow {
    Q_OBJECT
public:
    // The tables are the window's own unless a test brings them.
    explicit TMainScreen(std::unique_ptr<TFaxTables> tables = nullptr, QWidget* parent = nullptr);
    ~TMainScreen() override;

    // ---- parts of the window ----
    std::unique_ptr<TFaxTables> TablesOwned;
    TFaxTables& Tables;
    TFaxFileBuilder FaxBuilder; // WPCover, WPDoc, FxFaxConverter1

    QToolBar* ButtonBar;
    QToolButton* Newbutton;
    QToolButton* EditButton;
    QToolButton* CloneButton;
    QToolButton* DeleteButton;
    QToolButton* SendButton;
    QToolButton* ReceiveButton;
    QToolButton* ViewFaxButton;
    QToolButton* Exitbutton;

    QStackedWidget* NoteBook;     // page 0 "Sent", page 1 "Received"
    TGraphicPanel* GraphicPanel2; // "Outgoing Faxes"
    TGraphicPanel* GraphicPanel1; // "Incoming Faxes"
    QTableView* FaxGrid;
    QTableView* RecFaxGrid;
    TTableModel* FaxDataSource;
    TTableModel* RecDataSource;
    QTabBar* TabSet1; // "Outgoing", "Incoming"
    TPZLabel* status;

    QMenu* FileMenu;
    QMenu* HelpMenu;
    QMenu* mnuOnLine;
    QAction* mnuNew;
    QAction* mnuEdit;
    QAction* mnuClone;
    QAction* mnuDelete;
    QAction* mnuSend;
    QAction* mnuReceive;
    QAction* mnuViewPrint;
    QAction* mnuCover;
    QAction* mnuPhoneBook;
    QAction* mnuRebuildIndexes;
    QAction* mnuPreferences;
    QAction* Exit1;
    QAction* Contents1;
    QAction* mnuShowHint;
    QAction* TroubleshootingTips1;
    QAction* About1;
    QAction* VisitOurInternetWebsite1;

    // ---- state shared with the send and receive flows ----
    bool CloneMode = false; // the next New copies the current fax
    int BuiltFaxPages = 0;  // pages of the fax file last built
    // Receive mode's fields, also by their own names.
    TReceiveModeState ReceiveStateData;
    bool& ReceiveMode = ReceiveStateData.ReceiveMode;
    bool& ReceivingNow = ReceiveStateData.ReceivingNow;
    int& PagesReceived = ReceiveStateData.PagesReceived;
    int& LastFaxError = ReceiveStateData.LastFaxError;
    std::string& ReceivedFaxFile = ReceiveStateData.ReceivedFaxFile;
    bool FirstActivation = true;
    bool FirstRun = false; // no serial port had ever been chosen

    // ---- start-up and closing ----
    void FormCreate();
    // The first activation's work: wizard on a first run, receive mode when
    // asked for. Runs once, after the window is shown.
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void UMCloseForm();
    // A fax table could not be opened: the window closes by itself.
    bool TablesFailed() const { return TablesFailed_; }

    // ---- the enabling rule ----
    void SetButtons();

    // ---- commands ----
    virtual void NewbuttonClick();
    void CloneButtonClick();
    void EditButtonClick();
    virtual void EditSentFax();
    void EditReceivedFax();
    void DeleteButtonClick();
    virtual void SendButtonClick();
    virtual void ReceiveButtonClick();
    void mnuViewPrintClick();
    virtual void mnuCoverClick();
    void mnuPhoneBookClick();
    void mnuRebuildIndexesClick();
    virtual void mnuPreferencesClick();
    void mnuShowHintClick();
    void Contents1Click();
    void TroubleshootingTips1Click();
    void About1Click();
    void VisitOurInternetWebsite1Click();
    void ExitbuttonClick();
    void TabSet1Click();
    void FaxGridDblClick() { mnuViewPrintClick(); }
    void RecFaxGridDblClick() { mnuViewPrintClick(); }

    // ---- what the flows share ----
    // The current sent fax into a draft (clone: "[clone]" before the subject).
    void LoadFaxDraft(TFaxDraft& draft, bool clone);
    // A new record from a draft, then the table reopened at it.
    void AppendFaxRecord(const TFaxDraft& draft);
    // The current record from a draft.
    void StoreFaxRecord(const TFaxDraft& draft);
    // Builds the current sent fax's file ("" when it has no contents).
    std::string CreateFaxFile();
    // The fax-file builder turns the commands off while it works (it lets
    // the message loop run); true gives them back by the enabling rule.
    void EnableButtonBar(bool enabled);
    bool ButtonBarEnabled() const { return !Building; }
    void SetStatus(const QString& text);
    // The folder of received fax files: ProgramDir + "receive".
    std::string ReceiveFolder() const;
    // Shows the incoming list (tab and page 1) and sets the buttons.
    void ShowIncomingPage();

    // Every modal dialog of the commands is shown through here.
    virtual int ShowModal(QDialog& dialog);

    // Receive mode: its port, receive component, print queue and notice,
    // made at its first use.  A test may set the maker of the receive
    // component before that (empty: the fax engine's).
    TReceiveComponentMaker ReceiveComponentMaker;
    TReceiveMode& ReceiveModeUnit();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildButtonBar();
    void BuildPages();
    void FollowTable(QTableView* grid, TTableModel* model, int row);
    void SizeColumns(QTableView* grid, TTableModel* model);
    bool HasVisibleRecord(TApollo& apollo);
    void DeleteSentFax();
    // The three texts between a draft and the fax editor's edits.
    void PutDraft(TFaxEditor& editor, const TFaxDraft& draft);
    void TakeDraft(TFaxEditor& editor, TFaxDraft& draft);
    void DeleteReceivedFax();

    std::unique_ptr<TMainReceiveHost> ReceiveHost;
    std::unique_ptr<TReceiveMode> Receive;
    bool Building = false;
    bool ClosePending = false;
    bool TablesFailed_ = false;
    bool Shown = false;
    bool Closed = false;
};
