/*
 * Builds the program's main window and runs its commands on the outgoing and the incoming fax
 * table. A command table is turned into actions, which the menus, buttons and shortcuts share;
 * their handlers work on the current record of the table whose page is in front, and SetButtons
 * works out again what is allowed. Start-up runs from the constructor through FormCreate to the
 * first showEvent, which posts FormActivate. Closing runs through closeEvent, FormCloseQuery and
 * FormClose, in that order. Two states shared by nearly all of it lock commands: Building, set
 * while a fax file is made, and ReceiveMode.
 */
#include "app/windows/main/mainscreen.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <sys/stat.h>

#include "app/widgets/fieldlimit.h"
#include "app/widgets/graphp.h"
#include "app/windows/covers/coverbr.h"
#include "app/windows/editor/faxedit.h"
#include "app/windows/editor/tools/richeditio.h"
#include "app/services/modalresult.h"
#include "app/windows/phonebook/phonebk.h"
#include "app/windows/prefs/runpreferences.h"
#include "app/widgets/pzlabel.h"
#include "app/services/settings.h"
#include "app/windows/viewer/viewfax.h"
#include "app/windows/about/splash.h"
#include "app/windows/send/sendfax.h"
#include "app/windows/send/sendflow.h"
#include "app/windows/main/hints.h"
#include "app/windows/main/recedit.h"
#include "app/windows/main/receivedfax.h"
#include "app/windows/receive/receivemode.h"
#include "platform/files/fileio.h"
#include "platform/tables/qt/fieldtext.h"
#include "platform/files/paths.h"
#include "platform/text/cp1252.h"
#include "platform/tables/qt/tablemodel.h"
#include "platform/ui/uiservices.h"

namespace {

// ---- the window's texts ----
constexpr char kCaption[] = "Morvane ";
constexpr char kFaxTableFailed[] = "Unable to open/create the FAX datafile - closing program";
constexpr char kRecTableFailed[] = "Unable to open/create the FAX RECEIVE datafile - closing program";
constexpr char kDeleteQuestion[] = "Delete the current fax?";
constexpr char kDeleteCaption[] = "Delete";
constexpr char kPreparingView[] = "Preparing files for viewing...";
constexpr char kLoadingViewer[] = "Loading viewer...";
constexpr char kFaxFileMissing[] = "Fax file is missing";
constexpr char kErrorCreatingFaxFile[] = "Error creating fax file";
constexpr char kReceivingExit[] = "You are receiving a fax. Exit the program?";
constexpr char kExitCaption[] = "Exit";
// Goes in front of the subject when a fax is cloned, so "Offer" becomes "[clone]Offer" in the
// editor.
constexpr char kClonePrefix[] = "[clone]";
constexpr char kFromPrefix[] = "From: ";
constexpr char kErrorCaption[] = "Morvane";
// A FAXFILE that holds a folder part is no file of the folder "receive".
constexpr char kNotAReceivedFile[] =
    "The fax file name \"%1\" of this record does not name a file in the folder \"receive\".";
// Follows kNotAReceivedFile in the message of DeleteReceivedFax; the view command shows that text
// without this line, as it deletes nothing.
constexpr char kRecordDeletedFileKept[] = "The record was deleted; no file was removed.";
constexpr char kCannotDeleteFile[] = "The record was deleted, but its fax file could not be removed:\n%1";
constexpr char kWebsiteUrl[] = "https://morvane.example.org/";

// A help topic number. That kTableSysProp has the same value is chance: one goes to the help
// service, the other to the table engine, so they must stay separate constants.
constexpr int kHelpContents = 1009;
constexpr int kHelpTroubleshooting = 1026;
// The table engine's system property set once at creation.
constexpr int kTableSysProp = 1009;

constexpr char kSentTitle[] = "Outgoing Faxes";
constexpr char kReceivedTitle[] = "Incoming Faxes";
constexpr char kSentTab[] = "Outgoing";
constexpr char kReceivedTab[] = "Incoming";

constexpr int kButtonBarHeight = 45;
constexpr int kButtonMinWidth = 76;
constexpr int kStatusHeight = 32;
constexpr int kTitleBarHeight = 22;
constexpr int kFormFontPixels = 13;
constexpr int kTitleFontPixels = 14;
constexpr int kInitialWidth = 760;
constexpr int kInitialHeight = 480;

// The size is in pixels, not points, so the text keeps its proportion to bars of fixed pixel
// height, such as a 14 pixel title in a 22 pixel bar.
QFont Arial(int pixels)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    return f;
}

// Handlers of waiting events run inside this call, so the state of the window and its tables may
// differ afterwards. A caller sets its guard flags before it calls this, not after.
void ProcessMessages()
{
    Ui().Pump->ProcessMessages();
}

// A failure must not leave a Qt event handler as an exception.
void ShowError(const std::exception& e)
{
    // Exception texts are taken as code page 1252 and turned into UTF-8 before Qt gets them;
    // without that step accented letters would come out wrong.
    ShowMessageBox(QString::fromStdString(Cp1252ToUtf8(e.what())), kErrorCaption, mfOk | mfIconError);
}

void Beep()
{
    Ui().Beeper->Beep();
}

// A table has a current record when its record number is not the count plus
// one; a closed table has none.
bool HasCurrentRecord(const TTable& table)
{
    // With 5 records, numbers 1 to 5 give true and 6, the place behind the last record, gives
    // false. A table with no records that stands at 1 gives false as well, since 1 is 0 + 1.
    return table.RecNo() != table.RecordCount() + 1;
}

// A list with records is shown in its tag's order, an empty one in natural order.
void KeepOrder(TApollo& apollo, const char* tag, bool hasRecord)
{
    // SetButtons calls this often, so it acts only when the order has to change. If the order were
    // set every time, First would throw the user back to the top of the list after each command.
    try {
        if (hasRecord && apollo.sx_IndexOrd() == 0) {
            apollo.sx_SetOrder(apollo.sx_TagArea(tag));
            apollo.DataSet->First();
        } else if (!hasRecord && apollo.sx_IndexOrd() != 0) {
            // Order 0 is the natural order. Once records arrive, the next call finds 0 here and
            // goes back to the tag.
            apollo.sx_SetOrder(0);
        }
    } catch (const std::exception&) {
        // A table in the middle of an edit keeps its order until the next time.
    }
}

// One row for each command. Action says which member of the window receives the action that
// BuildActions creates, and Run is the handler it triggers.
struct TCommandDef {
    QAction* TMainScreen::*Action;
    const char* Name;
    const char* MenuText;
    // Gives the action its short caption only. The button itself is made by a call in
    // BuildButtonBar, so a new button needs both a text here and a call there.
    const char* ButtonText; // the button's caption; null: no button
    const char* Hint;
    QKeySequence Key;
    void (TMainScreen::*Run)();
    // When this is null the action gets no icon at all, and Picture is not looked at.
    const char* Theme; // the picture from the desktop's icon theme, else the style's
    QStyle::StandardPixmap Picture;
};

// The order of the rows has no effect on the menus, which BuildMenus puts together itself. An
// action that the menus or SetButtons use must have a row here, because its member pointer is set
// nowhere else.
const TCommandDef kCommands[] = {
    {&TMainScreen::mnuNew,
     "mnuNew",
     "&New Fax",
     "&New",
     "Create a new fax",
     {},
     &TMainScreen::NewbuttonClick,
     "document-new",
     QStyle::SP_FileIcon},
    {&TMainScreen::mnuEdit,
     "mnuEdit",
     "&Edit Fax",
     "&Edit",
     "Edit the currently selected fax",
     {},
     &TMainScreen::EditButtonClick,
     "document-edit",
     QStyle::SP_FileDialogDetailedView},
    {&TMainScreen::mnuClone,
     "mnuClone",
     "Clone Fax",
     "&Clone",
     "Clone the currently selected fax",
     {},
     &TMainScreen::CloneButtonClick,
     "edit-copy",
     QStyle::SP_FileLinkIcon},
    {&TMainScreen::mnuDelete,
     "mnuDelete",
     "Delete Fax",
     "&Delete",
     "Delete  the currently selected fax",
     {},
     &TMainScreen::DeleteButtonClick,
     "edit-delete",
     QStyle::SP_TrashIcon},
    {&TMainScreen::mnuSend, "mnuSend", "Send Fax", "&Send", "Send the currently selected fax",
     QKeySequence(Qt::CTRL | Qt::Key_S), &TMainScreen::SendButtonClick, "mail-send", QStyle::SP_ArrowRight},
    {&TMainScreen::mnuReceive, "mnuReceive", "Receive Faxes", "&Receive", "Start receiving faxes",
     QKeySequence(Qt::CTRL | Qt::Key_R), &TMainScreen::ReceiveButtonClick, "mail-receive", QStyle::SP_ArrowLeft},
    {&TMainScreen::mnuViewPrint, "mnuViewPrint", "View/Print Fax", "&View",
     "See a preview of and optionally  print the fax", QKeySequence(Qt::CTRL | Qt::Key_V),
     &TMainScreen::mnuViewPrintClick, "document-print-preview", QStyle::SP_FileDialogContentsView},
    {&TMainScreen::mnuCover,
     "mnuCover",
     "C&over Sheets",
     nullptr,
     "Create or modify cover page templates",
     {},
     &TMainScreen::mnuCoverClick,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::mnuPhoneBook,
     "mnuPhoneBook",
     "&Phone Book",
     nullptr,
     "Create or modify phone book entries",
     {},
     &TMainScreen::mnuPhoneBookClick,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::mnuRebuildIndexes,
     "mnuRebuildIndexes",
     "Rebuild &Indexes",
     nullptr,
     "Do this every 2 weeks ",
     {},
     &TMainScreen::mnuRebuildIndexesClick,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::mnuPreferences,
     "mnuPreferences",
     "P&references",
     nullptr,
     "Set Morvane preferences",
     {},
     &TMainScreen::mnuPreferencesClick,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::Exit1, "Exit1", "E&xit", "E&xit", "Exit the program", QKeySequence(Qt::CTRL | Qt::Key_X),
     &TMainScreen::ExitbuttonClick, "application-exit", QStyle::SP_DialogCloseButton},
    {&TMainScreen::Contents1,
     "Contents1",
     "Contents",
     nullptr,
     "Open the Morvane help file",
     {},
     &TMainScreen::Contents1Click,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::mnuShowHint,
     "mnuShowHint",
     "Show Hints",
     nullptr,
     nullptr,
     {},
     &TMainScreen::mnuShowHintClick,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::TroubleshootingTips1,
     "TroubleshootingTips1",
     "Troubleshooting Tips",
     nullptr,
     nullptr,
     {},
     &TMainScreen::TroubleshootingTips1Click,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::About1,
     "About1",
     "About",
     nullptr,
     "Information about Morvane",
     {},
     &TMainScreen::About1Click,
     nullptr,
     QStyle::SP_CustomBase},
    {&TMainScreen::VisitOurInternetWebsite1,
     "VisitOurInternetWebsite1",
     "Visit Our Internet Website",
     nullptr,
     nullptr,
     {},
     &TMainScreen::VisitOurInternetWebsite1Click,
     nullptr,
     QStyle::SP_CustomBase},
};

// The grid only shows and selects. Editing is switched off and one whole row is selected at a
// time, so that the selection can stand for the table's one current record.
QTableView* MakeGrid(QWidget* parent, const char* name, TTableModel* model)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height comes from the font the grid has at this moment; a font set on it later would
    // not change the rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->hide();
    return grid;
}

TGraphicPanel* MakeTitleBar(QWidget* parent, const char* name, const char* caption, const QColor& color)
{
    auto* bar = new TGraphicPanel(parent);
    bar->setObjectName(name);
    bar->SetCaption(caption);
    bar->SetColor(color);
    bar->SetBevelOuter(bvNone);
    bar->SetBorderWidth(0);
    bar->setFont(Arial(kTitleFontPixels));
    // A widget's palette can only be read in place, so it is copied, changed and set back.
    QPalette pal = bar->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    bar->setFixedHeight(kTitleBarHeight);
    return bar;
}

} // namespace

// What receive mode reaches of the window.
class TMainReceiveHost : public IReceiveHost {
public:
    // Keeps a reference to the window, which must therefore outlive the host; the window owns the
    // host itself.
    explicit TMainReceiveHost(TMainScreen& window) : w(window) {}
    TReceiveModeState& ReceiveState() override { return w.ReceiveStateData; }
    TFaxTables& Tables() override { return w.Tables; }
    void ShowIncomingFaxes() override { w.ShowIncomingPage(); }
    void SetStatusText(const QString& text) override { w.SetStatus(text); }
    void SetReceiveCommand(const QString& caption, const QString& hint) override
    {
        // The button shows the action's icon text; the hint is its tool tip.
        // It keeps the width of the wider of its captions, so that the
        // buttons after it stay in place when receive mode comes and goes.
        QToolButton* b = w.ReceiveButton;
        // Measured before the caption changes. If the old caption needs 90 pixels and the new one
        // 110, the minimum goes from 76 to 110; when the old caption returns, the maximum of 110,
        // 110 and 90 is still 110. The width can grow but not shrink.
        const int before = b->sizeHint().width();
        w.mnuReceive->setIconText(caption);
        w.mnuReceive->setToolTip(hint);
        b->setMinimumWidth(std::max({b->minimumWidth(), before, b->sizeHint().width()}));
    }
    void SetButtons() override { w.SetButtons(); }
    QWidget* HostWindow() override { return &w; }

private:
    TMainScreen& w;
};

// The window owns its tables: those handed in or, when the pointer is null, a set it makes itself.
// Tables is a reference into TablesOwned, so TablesOwned has to be initialised first.
TMainScreen::TMainScreen(std::unique_ptr<TFaxTables> tables, QWidget* parent)
    : QMainWindow(parent), TablesOwned(tables ? std::move(tables) : std::make_unique<TFaxTables>()),
      Tables(*TablesOwned)
{
    setObjectName("MainScreen");
    setWindowTitle(kCaption);
    setFont(Arial(kFormFontPixels));
    // The button bar is part of the window, not a bar the user hides.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // The order counts. Menus and buttons take the finished actions, the callbacks below use the
    // grid and status label made by BuildPages, and FormCreate, which ends in SetButtons, needs
    // all of them.
    BuildActions();
    BuildMenus();
    BuildButtonBar();
    BuildPages();
    resize(kInitialWidth, kInitialHeight);

    Tables.RepaintFaxGrid = [this] { FaxGrid->viewport()->update(); };
    // The builder gets its documents from the current record of the fax table, so that record must
    // be the wanted one when a build starts.
    FaxBuilder.LoadDocuments = [this](TRichDocument& cover, TRichDocument& doc) {
        TRichDocumentIo coverIo(cover), docIo(doc);
        Tables.LoadRichText(coverIo, Tables.FaxTable.FieldByName("RTFCOVER"), Tables.FaxApollo);
        Tables.LoadRichText(docIo, Tables.FaxTable.FieldByName("RTFDOC"), Tables.FaxApollo);
    };
    FaxBuilder.SetStatus = [this](const QString& text) { SetStatus(text); };
    // Lets the builder lock the whole window, not just the bar, since EnableButtonBar also sets
    // Building.
    FaxBuilder.EnableButtonBar = [this](bool enabled) { EnableButtonBar(enabled); };

    FormCreate();
}

TMainScreen::~TMainScreen()
{
    // Receive mode first: its session ends on its open port, and its windows
    // are children of this one.
    Receive.reset();
    // The grids must let go of their models before the models' tables go.
    FaxGrid->setModel(nullptr);
    RecFaxGrid->setModel(nullptr);
    // The models were created without a parent, so Qt does not delete them. This has to happen
    // here, while the tables they refer to still exist.
    delete FaxDataSource;
    delete RecDataSource;
}

// ---- building the window ----

void TMainScreen::BuildActions()
{
    // Must run before anything uses a command, because it is what fills the action members through
    // the pointers in the table.
    for (const TCommandDef& c : kCommands) {
        auto* a = new QAction(c.MenuText, this);
        a->setObjectName(c.Name);
        if (c.ButtonText)
            a->setIconText(c.ButtonText);
        if (c.Hint) {
            a->setToolTip(c.Hint);
            a->setStatusTip(c.Hint);
        }
        if (!c.Key.isEmpty())
            a->setShortcut(c.Key);
        if (c.Theme)
            a->setIcon(QIcon::fromTheme(c.Theme, style()->standardIcon(c.Picture)));
        // Every path to a command (button, menu item, shortcut) is this action,
        // so a disabled command cannot be reached another way.
        auto run = c.Run;
        // The lambda takes no argument and so drops the checked flag that triggered carries; the
        // handlers read the state they need themselves.
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        this->*(c.Action) = a;
    }
    mnuShowHint->setCheckable(true);
}

void TMainScreen::BuildMenus()
{
    FileMenu = menuBar()->addMenu("&File");
    FileMenu->setObjectName("File1");
    for (QAction* a : {mnuNew, mnuEdit, mnuClone, mnuDelete})
        FileMenu->addAction(a);
    FileMenu->addSeparator();
    for (QAction* a : {mnuSend, mnuReceive, mnuViewPrint})
        FileMenu->addAction(a);
    FileMenu->addSeparator();
    for (QAction* a : {mnuCover, mnuPhoneBook, mnuRebuildIndexes, mnuPreferences})
        FileMenu->addAction(a);
    FileMenu->addSeparator();
    FileMenu->addAction(Exit1);

    HelpMenu = menuBar()->addMenu("&Help");
    HelpMenu->setObjectName("Help1");
    for (QAction* a : {Contents1, mnuShowHint, TroubleshootingTips1})
        HelpMenu->addAction(a);
    HelpMenu->addSeparator();
    HelpMenu->addAction(About1);

    mnuOnLine = menuBar()->addMenu("&Online");
    mnuOnLine->setObjectName("mnuOnLine");
    mnuOnLine->addAction(VisitOurInternetWebsite1);
    // The menu stays hidden during the build; FormCreate makes it visible near its end.
    mnuOnLine->menuAction()->setVisible(false);
}

void TMainScreen::BuildButtonBar()
{
    ButtonBar = new QToolBar(this);
    ButtonBar->setObjectName("ButtonBar");
    ButtonBar->setMovable(false);
    ButtonBar->setFloatable(false);
    ButtonBar->setIconSize(QSize(20, 20));
    ButtonBar->setMinimumHeight(kButtonBarHeight);
    addToolBar(Qt::TopToolBarArea, ButtonBar);
    // With a default action the button takes its caption, icon, tool tip and enabled state from
    // the action. SetButtons therefore only has to deal with actions.
    auto button = [this](QAction* action, const char* name) {
        auto* b = new QToolButton(ButtonBar);
        b->setObjectName(name);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setDefaultAction(action);
        b->setMinimumWidth(kButtonMinWidth);
        b->setAutoRaise(false);
        ButtonBar->addWidget(b);
        return b;
    };
    Newbutton = button(mnuNew, "Newbutton");
    EditButton = button(mnuEdit, "EditButton");
    CloneButton = button(mnuClone, "CloneButton");
    DeleteButton = button(mnuDelete, "DeleteButton");
    SendButton = button(mnuSend, "SendButton");
    ReceiveButton = button(mnuReceive, "ReceiveButton");
    ViewFaxButton = button(mnuViewPrint, "ViewFaxButton");
    Exitbutton = button(Exit1, "Exitbutton");
}

void TMainScreen::BuildPages()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* browsePanel = new QFrame(central);
    browsePanel->setObjectName("BrowsePanel");
    browsePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* browseLayout = new QVBoxLayout(browsePanel);
    browseLayout->setContentsMargins(1, 1, 1, 1);
    NoteBook = new QStackedWidget(browsePanel);
    NoteBook->setObjectName("NoteBook");
    browseLayout->addWidget(NoteBook);

    // Each model joins one table with a column list and must be handed to the grid showing the
    // same table; a mix-up would tie a selection to the wrong records.
    FaxDataSource = new TTableModel(Tables.FaxTable, FaxRecord.Columns);
    RecDataSource = new TTableModel(Tables.RecTable, RecFaxRecord.Columns);

    // Makes one notebook page with a title bar over a grid, and hands the bar and the grid back
    // through the reference parameters. The grid takes the spare height.
    auto page = [this](const char* name, TGraphicPanel*& bar, const char* barName, const char* title,
                       const QColor& color, QTableView*& grid, const char* gridName, TTableModel* model) {
        auto* p = new QWidget(NoteBook);
        p->setObjectName(name);
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        bar = MakeTitleBar(p, barName, title, color);
        grid = MakeGrid(p, gridName, model);
        l->addWidget(bar);
        l->addWidget(grid, 1);
        NoteBook->addWidget(p);
    };
    // The order of these two calls gives outgoing faxes page 0 and incoming faxes page 1. The tabs
    // are added below in the same order, and the commands compare the page index with 0 or 1, so
    // all three must change together.
    page("Sent", GraphicPanel2, "GraphicPanel2", kSentTitle, QColor(0, 0, 255), FaxGrid, "FaxGrid", FaxDataSource);
    page("Received", GraphicPanel1, "GraphicPanel1", kReceivedTitle, QColor(0, 128, 0), RecFaxGrid, "RecFaxGrid",
         RecDataSource);

    TabSet1 = new QTabBar(central);
    TabSet1->setObjectName("TabSet1");
    TabSet1->setShape(QTabBar::RoundedSouth);
    TabSet1->setExpanding(false);
    TabSet1->addTab(kSentTab);
    TabSet1->addTab(kReceivedTab);

    auto* panel2 = new QFrame(central);
    panel2->setObjectName("Panel2");
    panel2->setFixedHeight(kStatusHeight);
    auto* statusLayout = new QHBoxLayout(panel2);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    status = new TPZLabel(panel2);
    status->setObjectName("status");
    status->SetHorzAlignment(haCenter);
    status->SetVertAlignment(vaCenter);
    status->SetTransparent(false);
    status->SetColor(palette().color(QPalette::Button));
    status->setFont(Arial(kFormFontPixels));
    QPalette pal = status->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    status->setPalette(pal);
    statusLayout->addWidget(status);

    layout->addWidget(browsePanel, 1);
    layout->addWidget(TabSet1);
    layout->addWidget(panel2);
    setCentralWidget(central);

    // Connected after both tabs are in, because adding the first tab to an empty bar already emits
    // currentChanged, and that would run SetButtons before the window is complete.
    connect(TabSet1, &QTabBar::currentChanged, this, [this] { TabSet1Click(); });
    for (const auto& pair : {std::pair{FaxGrid, FaxDataSource}, std::pair{RecFaxGrid, RecDataSource}}) {
        // Named copies, not a structured binding: clang 14 cannot capture one.
        auto* const grid = pair.first;
        auto* const model = pair.second;
        // The grid's current row is the table's current record, both ways.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [model](const QModelIndex& current) {
                    // The comparison with the model's row breaks the circle: a move that began in
                    // the table comes back here through FollowTable and finds both sides equal. An
                    // invalid index, as after a reset, does not move the table.
                    if (current.isValid() && current.row() != model->CurrentRow()) {
                        try {
                            model->SetCurrentRow(current.row());
                        } catch (const std::exception& e) {
                            ShowError(e);
                        }
                    }
                });
        connect(model, &TTableModel::currentRowChanged, this,
                [this, grid, model](int row) { FollowTable(grid, model, row); });
        // A reset may bring other columns or header data, so the widths are worked out again.
        connect(model, &QAbstractItemModel::modelReset, this, [this, grid, model] { SizeColumns(grid, model); });
        // A double click views the fax, as the View command does when it may.
        connect(grid, &QAbstractItemView::doubleClicked, this, [this] { mnuViewPrint->trigger(); });
        SizeColumns(grid, model);
    }
}

// The table's side of the link: when the current record moves, the grid's selection follows. A
// negative row means there is no current record, and the selection is left as it was.
void TMainScreen::FollowTable(QTableView* grid, TTableModel* model, int row)
{
    if (row < 0)
        return;
    const QModelIndex index = model->index(row, 0);
    // The row is set only when it differs, so a move that the user began in the grid does not set
    // off a second round of signals.
    if (grid->currentIndex().row() != row)
        grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Done even when the row was right already, because the current row can have been scrolled out
    // of sight.
    grid->scrollTo(index);
}

// Gives each column the larger of the space for its data and the space for its title. With a
// display width of 30 characters, an average of 7 pixels and a title of 50 pixels, that is the
// maximum of 220 and 66, so 220.
void TMainScreen::SizeColumns(QTableView* grid, TTableModel* model)
{
    const QFontMetrics fm(grid->font());
    const QFontMetrics header(grid->horizontalHeader()->font());
    // The model does not tell the field type, so the table behind it is asked.
    TTable& table = model == FaxDataSource ? Tables.FaxTable : Tables.RecTable;
    for (int c = 0; c < model->columnCount(); ++c) {
        const int chars = model->headerData(c, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt();
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int text = chars * fm.averageCharWidth();
        // Dates are shown in the desktop's format, which may be longer than the field.
        const TField* field = table.FindField(model->Column(c).FieldName);
        // FindField can give null for a column, which then keeps the width from its character
        // count.
        if (field && field->DataType() == 'D') {
            const QString format = QLocale().dateFormat(QLocale::ShortFormat);
            // Every month is tried because a short format may hold month names of different
            // lengths. Day 28 has two digits and exists in all months.
            for (int month = 1; month <= 12; ++month)
                text = std::max(text, fm.horizontalAdvance(QDate(2000, month, 28).toString(format)));
        }
        // A title wider than its field's width would be cut.
        grid->setColumnWidth(c, std::max(text + 10, header.horizontalAdvance(title) + 16));
    }
}

// ---- start-up and closing ----

void TMainScreen::FormCreate()
{
    // Taken back by FormActivate, so that its work is done once.
    FirstActivation = true;
    Tables.FaxApollo.sx_SysProp(kTableSysProp);
    NoteBook->setCurrentIndex(0);

    // A failure does not end the function, so the second table is tried too and the user hears
    // about both in one start.
    if (!Tables.OpenFaxDBF()) {
        ShowInformation(kFaxTableFailed);
        TablesFailed_ = true;
    }
    if (!Tables.OpenRecFaxDBF()) {
        ShowInformation(kRecTableFailed);
        TablesFailed_ = true;
    }
    // Creation goes on; the window closes once the message loop runs.
    if (TablesFailed_)
        Ui().Poster->Post(this, [this] { UMCloseForm(); });

    FirstRun = false;
    ReadSettings();
    // A port of -1 marks settings in which none was chosen yet. It is replaced by 0 at once, so
    // the fact is kept in FirstRun, which later makes FormActivate open the preferences.
    if (AppSettings.Modem.ComPort == -1) {
        FirstRun = true;
        AppSettings.Modem.ComPort = 0;
    }

    ReceivingNow = false;
    ReceiveMode = false;
    // An existing folder is no failure; the data folder is the user's alone.
    ::mkdir(ReceiveFolder().c_str(), 0700);

    // The menu's check mark, the hints and the menus' tool tips all follow one setting;
    // mnuShowHintClick changes the same three and must be kept in step.
    mnuShowHint->setChecked(AppSettings.Hints.On);
    SetHintPause(kHintPauseMs);
    SetHintsShown(AppSettings.Hints.On);
    for (QMenu* m : {FileMenu, HelpMenu, mnuOnLine})
        m->setToolTipsVisible(AppSettings.Hints.On);

    mnuOnLine->menuAction()->setVisible(true);
    SetButtons();
}

void TMainScreen::showEvent(QShowEvent* event)
{
    // Qt sends a show event again whenever a hidden window returns, so placement and first
    // activation are tied to the first one.
    if (!Shown) {
        Shown = true;
        // Placed before it appears, so that it does not jump.
        RestoreFormPlacement(this);
        SetButtons();
        // The rest of the first activation waits until the window shows.
        Ui().Poster->Post(this, [this] { FormActivate(); });
    }
    QMainWindow::showEvent(event);
}

void TMainScreen::FormActivate()
{
    // Posted from showEvent, this may run after a close was asked for or with tables that did not
    // open; in both cases neither dialogs nor receive mode may start.
    if (!FirstActivation || ClosePending || TablesFailed_)
        return;
    // Cleared first: the wizard's own modal loop must not start it again.
    FirstActivation = false;
    // Lets the window paint itself before a dialog or receive mode takes over.
    ProcessMessages();
    if (FirstRun)
        mnuPreferencesClick();
    // ClosePending is read a second time because the message loops above may have run UMCloseForm
    // in the meantime.
    if (AppSettings.Receive.AtStartup && !ClosePending)
        ReceiveButtonClick();
}

// Gives leave to close and already shuts both tables while doing so. After a true answer the
// window must go through with closing, as its commands have no open table left.
bool TMainScreen::FormCloseQuery()
{
    // The question comes only while a fax is coming in. Receive mode that is merely waiting does
    // not hold up the exit.
    if (ReceivingNow && !AskYesNo(kReceivingExit, kExitCaption))
        return false;
    ProcessMessages();
    Tables.FaxTable.Close();
    Tables.RecTable.Close();
    ProcessMessages();
    return true;
}

void TMainScreen::FormClose()
{
    // Receive mode is left through the same command the user would press, so there is one way out
    // of it.
    if (ReceiveMode)
        ReceiveButtonClick();
    // Both tables are closed by now: the rule takes them as having no record.
    SetButtons();
    // The counterpart of RestoreFormPlacement in showEvent: what is saved here is where the next
    // start puts the window.
    SaveFormPlacement(this);
}

void TMainScreen::closeEvent(QCloseEvent* event)
{
    // A second close event after a finished close is accepted at once; otherwise the question
    // could be asked and the tables closed again.
    if (Closed) {
        event->accept();
        return;
    }
    // A fax file is being built inside a command that lets the message loop run.
    if (Building) {
        // Closing now would shut the tables under the command that is still reading them further
        // up the call stack.
        Beep();
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Closed is set only after FormClose has returned, so it means that all the closing work is
    // done.
    FormClose();
    Closed = true;
    event->accept();
}

void TMainScreen::UMCloseForm()
{
    // Set before close, because FormCloseQuery lets waiting messages run and a posted FormActivate
    // among them must find the flag.
    ClosePending = true;
    close();
}

// ---- the enabling rule ----

void TMainScreen::SetButtons()
{
    // S is true on the outgoing page, R in receive mode, and F and G tell whether the outgoing and
    // incoming tables have a current record. For example, on the incoming page in receive mode
    // with a record, View and Receive are enabled while New, Clone, Send, Edit and Delete are not.
    const bool S = NoteBook->currentIndex() == 0;
    const bool R = ReceiveMode;
    const bool F = HasCurrentRecord(Tables.FaxTable);
    const bool G = HasCurrentRecord(Tables.RecTable);
    // The index order is put right here because this function runs after the commands that add or
    // remove records, which is when a list becomes empty or gets its first entry.
    KeepOrder(Tables.FaxApollo, FaxRecord.Tag, F);
    KeepOrder(Tables.RecApollo, RecFaxRecord.Tag, G);

    // A grid without a record is disabled, so a double click in it does nothing.
    FaxGrid->setEnabled(F);
    RecFaxGrid->setEnabled(G);
    // While a fax file is built no command may start another one.
    const bool on = !Building;
    mnuNew->setEnabled(on && S);
    mnuClone->setEnabled(on && S && F);
    mnuSend->setEnabled(on && S && F && !R);
    mnuRebuildIndexes->setEnabled(on && !R);
    mnuPreferences->setEnabled(on && !R);
    // Receive mode locks changes on the incoming page only; outgoing faxes can still be edited and
    // deleted meanwhile.
    const bool editDelete = S ? F : (G && !R);
    mnuEdit->setEnabled(on && editDelete);
    mnuDelete->setEnabled(on && editDelete);
    mnuViewPrint->setEnabled(on && (S ? F : G));
    // Not tied to R, because the same command also has to end receive mode.
    mnuReceive->setEnabled(on);
    // The help contents, the hint switch, the troubleshooting tips and the website are not touched
    // by this function and stay usable even during a build.
    for (QAction* a : {mnuCover, mnuPhoneBook, Exit1, About1})
        a->setEnabled(on);
}

// Disabling sets Building, which through SetButtons also blocks the menus and shortcuts, and makes
// closeEvent refuse. Each call with false must therefore be followed by one with true, even after
// a failure, or the window cannot be closed.
void TMainScreen::EnableButtonBar(bool enabled)
{
    Building = !enabled;
    ButtonBar->setEnabled(enabled);
    SetButtons();
}

void TMainScreen::SetStatus(const QString& text)
{
    status->SetCaption(text);
}

std::string TMainScreen::ReceiveFolder() const
{
    return JoinPath(ProgramDir(), kReceiveFolderName);
}

// Runs on a change of tab. The page is switched first, because SetButtons reads the notebook's
// index and not the tab's.
void TMainScreen::TabSet1Click()
{
    NoteBook->setCurrentIndex(TabSet1->currentIndex());
    SetButtons();
}

void TMainScreen::ShowIncomingPage()
{
    // Setting the index that is already current emits no signal, so in that case the handler is
    // called directly to refresh the buttons.
    if (TabSet1->currentIndex() != 1)
        TabSet1->setCurrentIndex(1); // runs TabSet1Click
    else
        TabSet1Click();
}

// Tells whether the list holds anything, while HasCurrentRecord tells whether the table stands on
// a record. The order of the tests matters: the count is asked only of a data set that exists and
// is open.
bool TMainScreen::HasVisibleRecord(TApollo& apollo)
{
    return apollo.DataSet && apollo.DataSet->Active() && apollo.sx_QueryRecCount() > 0;
}

int TMainScreen::ShowModal(QDialog& dialog)
{
    return dialog.exec();
}

// ---- the flows' share of the fax table ----

void TMainScreen::LoadFaxDraft(TFaxDraft& draft, bool clone)
{
    // Reads the current record. Cover and Doc point at the editor's own text fields, so the two
    // documents land in the editor at once, while the three short texts stay in the draft until
    // PutDraft shows them.
    TTable& t = Tables.FaxTable;
    Tables.LoadRichText(*draft.Cover, t.FieldByName("RTFCOVER"), Tables.FaxApollo);
    Tables.LoadRichText(*draft.Doc, t.FieldByName("RTFDOC"), Tables.FaxApollo);
    draft.Recipient = FieldText(t, "RECIPIENT");
    draft.Subject = (clone ? QString::fromLatin1(kClonePrefix) : QString()) + FieldText(t, "SUBJECT");
    draft.FaxNumber = FieldText(t, "PHONE");
}

// Adds the draft as a new record, then closes and reopens the table. On failure the half-made
// record is cancelled and the exception goes on to the caller, which shows it.
void TMainScreen::AppendFaxRecord(const TFaxDraft& draft)
{
    TTable& t = Tables.FaxTable;
    try {
        t.Append();
        ProcessMessages();
        Tables.SaveRichText(*draft.Cover, t.FieldByName("RTFCOVER"), Tables.FaxApollo);
        Tables.SaveRichText(*draft.Doc, t.FieldByName("RTFDOC"), Tables.FaxApollo);
        StoreText(t, "RECIPIENT", draft.Recipient);
        StoreText(t, "SUBJECT", draft.Subject);
        StoreText(t, "PHONE", draft.FaxNumber);
        t.Post();
    } catch (...) {
        // If Append itself failed, or the record was already posted, there is no insert to cancel;
        // hence the look at the state.
        if (t.State() == dsInsert)
            t.Cancel();
        throw;
    }
    ProcessMessages();
    Tables.FaxTableCloseAndOpen();
    ProcessMessages();
}

// Overwrites whatever record is current, so the caller must first make sure that the table stands
// on the right one.
void TMainScreen::StoreFaxRecord(const TFaxDraft& draft)
{
    TTable& t = Tables.FaxTable;
    try {
        t.Edit();
        Tables.SaveRichText(*draft.Cover, t.FieldByName("RTFCOVER"), Tables.FaxApollo);
        Tables.SaveRichText(*draft.Doc, t.FieldByName("RTFDOC"), Tables.FaxApollo);
        StoreText(t, "RECIPIENT", draft.Recipient);
        StoreText(t, "SUBJECT", draft.Subject);
        StoreText(t, "PHONE", draft.FaxNumber);
        t.Post();
    } catch (...) {
        if (t.State() == dsEdit)
            t.Cancel();
        throw;
    }
}

// Returns the path of the built file, or an empty string when the build failed. The file then
// belongs to the caller, who has to remove it.
std::string TMainScreen::CreateFaxFile()
{
    const std::string file = FaxBuilder.CreateFaxFile();
    // Kept in the window because the send flow asks for the page count separately, after the
    // build.
    BuiltFaxPages = FaxBuilder.BuiltFaxPages;
    return file;
}

// ---- commands ----

void TMainScreen::NewbuttonClick()
{
    // The flag is read and cleared before anything can fail or be cancelled, so the next New does
    // not turn into a clone by mistake.
    const bool clone = CloneMode;
    CloneMode = false;
    try {
        TFaxEditor editor(Tables, this);
        editor.LimitToTable(Tables.FaxTable);
        TRichEditIo coverIo(*editor.WPCover), docIo(*editor.WPDoc);
        // The draft only points at the two adapters, and these refer to the editor's controls.
        // Declared in this order, they go away in reverse, and no pointer outlives its target.
        TFaxDraft draft{{}, {}, {}, &coverIo, &docIo};
        if (clone && HasVisibleRecord(Tables.FaxApollo)) {
            LoadFaxDraft(draft, true);
            PutDraft(editor, draft);
        } else {
            ApplyDefaultFont(editor.WPCover);
            ApplyDefaultFont(editor.WPDoc);
        }
        // Until OK is pressed nothing touches the table, so cancelling leaves no empty record
        // behind.
        if (ShowModal(editor) == mrOk) {
            TakeDraft(editor, draft);
            AppendFaxRecord(draft);
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetButtons();
}

void TMainScreen::PutDraft(TFaxEditor& editor, const TFaxDraft& draft)
{
    // "[clone]" before a subject may run past the field.
    SetFieldText(editor.Recipient, draft.Recipient);
    SetFieldText(editor.FaxNumber, draft.FaxNumber);
    SetFieldText(editor.Subject, draft.Subject);
}

// Only the three short texts are copied. The documents need no step here, because they are saved
// straight from the editor through the draft's pointers.
void TMainScreen::TakeDraft(TFaxEditor& editor, TFaxDraft& draft)
{
    draft.Recipient = editor.Recipient->text();
    draft.FaxNumber = editor.FaxNumber->text();
    draft.Subject = editor.Subject->text();
}

void TMainScreen::CloneButtonClick()
{
    if (!HasVisibleRecord(Tables.FaxApollo)) {
        Beep();
        return;
    }
    // Cloning is New with a filled editor: the flag makes NewbuttonClick load the current record,
    // and OK appends a new one, so the source fax stays unchanged.
    CloneMode = true;
    NewbuttonClick();
}

void TMainScreen::EditButtonClick()
{
    if (NoteBook->currentIndex() == 1)
        EditReceivedFax();
    else
        EditSentFax();
}

void TMainScreen::EditSentFax()
{
    if (!HasVisibleRecord(Tables.FaxApollo)) {
        Beep();
        return;
    }
    TTable& t = Tables.FaxTable;
    try {
        // The number is noted before the editor opens, because the dialog's message loop lets the
        // table move to another record.
        const uint32_t n = t.RecNo();
        TFaxEditor editor(Tables, this);
        editor.LimitToTable(t);
        TRichEditIo coverIo(*editor.WPCover), docIo(*editor.WPDoc);
        TFaxDraft draft{{}, {}, {}, &coverIo, &docIo};
        LoadFaxDraft(draft, false);
        PutDraft(editor, draft);
        if (ShowModal(editor) == mrOk) {
            TakeDraft(editor, draft);
            // The list may have moved while the editor was open.
            if (n > 0 && t.RecNo() != n)
                t.Go(n);
            StoreFaxRecord(draft);
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetButtons();
}

void TMainScreen::EditReceivedFax()
{
    // ReceiveMode is tested here as well as in SetButtons, so the handler keeps the rule even when
    // it is called without its action.
    if (!HasVisibleRecord(Tables.RecApollo) || ReceiveMode) {
        Beep();
        return;
    }
    TTable& t = Tables.RecTable;
    try {
        const uint32_t n = t.RecNo();
        TEditReceiveNotes d(this);
        // The input is held to the size of the field, so that what is typed fits when it is
        // stored.
        LimitToField(d.Notes, t.FieldByName("NOTES").Size());
        d.Notes->setText(FieldText(t, "NOTES"));
        d.Descript->setText(QString::fromLatin1(kFromPrefix) + FieldText(t, "FROM"));
        CenterOnMainScreen(&d);
        if (ShowModal(d) != mrOk)
            return;
        // The list may have moved while the dialog was open.
        if (n > 0)
            t.Go(n);
        // The edit starts only after the dialog has closed, so the table is not kept in edit state
        // while the user types.
        t.Edit();
        StoreText(t, "NOTES", d.Notes->text());
        t.Post();
    } catch (const std::exception& e) {
        // Cancelled before the message appears, because the message box runs events, and those
        // should not meet a table in the middle of an edit.
        if (t.State() == dsEdit)
            t.Cancel();
        ShowError(e);
    }
}

void TMainScreen::DeleteButtonClick()
{
    if (NoteBook->currentIndex() == 1)
        DeleteReceivedFax();
    else
        DeleteSentFax();
}

void TMainScreen::DeleteSentFax()
{
    if (!HasVisibleRecord(Tables.FaxApollo)) {
        Beep();
        return;
    }
    TTable& t = Tables.FaxTable;
    try {
        const QString text =
            QString::fromLatin1(kDeleteQuestion) + "\r\n(subject: \"" + FieldText(t, "SUBJECT") + "\")";
        if (AskYesNoDefaultNo(text, kDeleteCaption)) {
            t.Delete();
            t.Refresh();
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // When the last record has gone, this disables the grid and, through KeepOrder, puts the empty
    // list in natural order.
    SetButtons();
}

void TMainScreen::DeleteReceivedFax()
{
    if (!HasVisibleRecord(Tables.RecApollo) || ReceiveMode) {
        Beep();
        return;
    }
    TTable& t = Tables.RecTable;
    try {
        const QString text = QString::fromLatin1(kDeleteQuestion) + "\r\n(from: \"" + FieldText(t, "FROM") + "\")";
        if (AskYesNoDefaultNo(text, kDeleteCaption)) {
            // The name is taken before the record goes.
            const std::string faxFile = t.FieldByName("FAXFILE").AsString();
            // The path comes out empty when the stored name does not name a file in the receive
            // folder, so a name with a folder part cannot lead to a deletion elsewhere.
            const std::string path = ReceivedFaxPath(ProgramDir(), faxFile);
            // The record goes first. If that throws, the file is still there and the entry still
            // has its fax; the other order could leave an entry without one.
            t.Delete();
            t.Refresh();
            // Three cases: a name outside the folder is reported and no file is touched, a record
            // without a name passes silently, and a valid path is erased if the file exists. A
            // file that is already gone is no error.
            if (path.empty() && !faxFile.empty()) {
                ShowInformation(
                    QString::fromLatin1(kNotAReceivedFile).arg(QString::fromStdString(Cp1252ToUtf8(faxFile))) + "\n" +
                    kRecordDeletedFileKept);
            } else if (!path.empty() && FileExists(path) && EraseFile(path) != 0) {
                ShowInformation(QString::fromLatin1(kCannotDeleteFile).arg(QString::fromStdString(path)));
            }
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetButtons();
}

void TMainScreen::SendButtonClick()
{
    if (!HasVisibleRecord(Tables.FaxApollo)) {
        Beep();
        return;
    }
    // The send flow sees the window only through this host. The host lives on the stack, so it can
    // be used only until the call below returns.
    TSendHost host;
    host.FaxTable = &Tables.FaxTable;
    host.CreateFaxFile = [this] { return CreateFaxFile(); };
    // Handed over as a function, because the number is not known until CreateFaxFile has run; a
    // value copied here would be that of an earlier build.
    host.BuiltFaxPages = [this] { return BuiltFaxPages; };
    host.SetStatus = [this](const QString& text) { SetStatus(text); };
    host.EnableButtonBar = [this](bool enabled) { EnableButtonBar(enabled); };
    host.SetButtons = [this] { SetButtons(); };
    host.Window = this;
    host.RunDialog = [this](TSendFaxForm& form) { return ShowModal(form); };
    ::SendButtonClick(host);
}

void TMainScreen::ReceiveButtonClick()
{
    ReceiveModeUnit().ReceiveButtonClick();
}

TReceiveMode& TMainScreen::ReceiveModeUnit()
{
    // Receive mode is created at its first use and then kept. The host is made before it, because
    // receive mode is constructed on a reference to the host; the destructor ends receive mode
    // explicitly.
    if (!Receive) {
        ReceiveHost = std::make_unique<TMainReceiveHost>(*this);
        Receive = std::make_unique<TReceiveMode>(*ReceiveHost, ReceiveComponentMaker);
        Receive->SetReceiveFolder(ReceiveFolder());
    }
    return *Receive;
}

void TMainScreen::mnuViewPrintClick()
{
    const bool received = NoteBook->currentIndex() == 1;
    if (!HasVisibleRecord(received ? Tables.RecApollo : Tables.FaxApollo)) {
        Beep();
        return;
    }
    Ui().Cursor->SetBusy(true);
    SetStatus(kPreparingView);
    ProcessMessages();
    // Both are declared outside the try block, so that the clean-up at the end can see them after
    // an exception too.
    std::string file;
    bool built = false;
    try {
        std::string header;
        bool ready = true;
        if (received) {
            TTable& t = Tables.RecTable;
            const std::string faxFile = t.FieldByName("FAXFILE").AsString();
            file = ReceivedFaxPath(ProgramDir(), faxFile);
            if (file.empty() || !IsPlainFile(file)) {
                // The busy cursor is taken off before the message, which waits for the user's
                // answer.
                Ui().Cursor->SetBusy(false);
                if (file.empty() && !faxFile.empty())
                    ShowInformation(
                        QString::fromLatin1(kNotAReceivedFile).arg(QString::fromStdString(Cp1252ToUtf8(faxFile))));
                else
                    ShowInformation(kFaxFileMissing);
                ready = false;
            } else {
                header = t.FieldByName("FROM").AsString();
                const std::string notes = t.FieldByName("NOTES").AsString();
                // A sender "Smith" with the note "order" gives the header "Smith - order"; without
                // a note the dash is left out as well.
                if (!notes.empty())
                    header += " - " + notes;
            }
        } else {
            TTable& t = Tables.FaxTable;
            file = CreateFaxFile();
            // Marks the file as this command's to erase. A received fax leaves it false, so the
            // clean-up cannot remove the user's only copy.
            built = true;
            if (file.empty()) {
                Ui().Cursor->SetBusy(false);
                ShowInformation(kErrorCreatingFaxFile);
                ready = false;
            } else {
                header = t.FieldByName("RECIPIENT").AsString() + " - " + t.FieldByName("SUBJECT").AsString();
            }
        }
        if (ready) {
            SetStatus(kLoadingViewer);
            ProcessMessages();
            TFaxViewer viewer(this);
            viewer.ViewFileName = file;
            viewer.FaxPrinter.FaxHeader().SetCaption(header);
            SetStatus(QString());
            // Returns when the viewer is closed, and only then may the file be erased below.
            ShowModal(viewer);
        }
    } catch (const std::exception& e) {
        Ui().Cursor->SetBusy(false);
        ShowError(e);
    }
    // Runs on every way out of the work above. If the build broke off with the bar disabled, this
    // clears Building; without it the commands would stay locked and the window would refuse to
    // close.
    EnableButtonBar(true);
    // A file built for viewing is the command's own; a received one stays.
    if (built && !file.empty())
        EraseFile(file);
    Ui().Cursor->SetBusy(false);
    SetStatus(QString());
}

void TMainScreen::mnuCoverClick()
{
    if (!Tables.OpenCoverDBF())
        return;
    try {
        // The browser lives inside the try block, so it is destroyed before its table is closed
        // below, also when an exception ends it.
        TCoverBrowse browser(Tables, this);
        CenterOnMainScreen(&browser);
        ShowModal(browser);
    } catch (const std::exception& e) {
        ShowError(e);
    }
    Tables.CoverTable.Close();
}

void TMainScreen::mnuPhoneBookClick()
{
    TPhoneBook book(this);
    // The table belongs to the dialog itself, so there is nothing to close here; if it cannot be
    // opened, the dialog is not shown.
    if (Tables.OpenPhoneDBF(book.PhoneTable, book.PhoneApollo)) {
        CenterOnMainScreen(&book);
        ShowModal(book);
    }
}

void TMainScreen::mnuRebuildIndexesClick()
{
    if (ReceiveMode) {
        Beep();
        return;
    }
    Tables.mnuRebuildIndexesClick(this);
    SetButtons();
}

void TMainScreen::mnuPreferencesClick()
{
    // Receive mode holds the port and works from the settings.
    if (ReceiveMode) {
        Beep();
        return;
    }
    // The flag is used up before the dialog runs, so a later call opens the preferences in their
    // ordinary form.
    const bool firstRun = FirstRun;
    FirstRun = false;
    RunPreferences(this, firstRun, [this](QDialog& dialog) { return ShowModal(dialog); });
    SetButtons();
}

void TMainScreen::mnuShowHintClick()
{
    // The new state comes from the settings and not from the action, because Qt has already
    // flipped the check mark by the time this runs.
    const bool on = !AppSettings.Hints.On;
    mnuShowHint->setChecked(on);
    AppSettings.Hints.On = on;
    try {
        // If saving fails, the error is shown and the new state still holds for the running
        // program.
        WriteSettings();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    SetHintsShown(on);
    for (QMenu* m : {FileMenu, HelpMenu, mnuOnLine})
        m->setToolTipsVisible(on);
    SetStatus(QString());
}

void TMainScreen::Contents1Click()
{
    Ui().Help->ShowHelp(kHelpContents);
}

void TMainScreen::TroubleshootingTips1Click()
{
    Ui().Help->ShowHelp(kHelpTroubleshooting);
}

void TMainScreen::About1Click()
{
    TSplashform about(this);
    CenterOnMainScreen(&about);
    about.OKButton->setVisible(true);
    ShowModal(about);
}

void TMainScreen::VisitOurInternetWebsite1Click()
{
    Ui().Urls->OpenUrl(QString::fromLatin1(kWebsiteUrl));
}

void TMainScreen::ExitbuttonClick()
{
    // Goes through closeEvent like the window's own close button, so the same question and the
    // same refusal during a build apply.
    close();
}
