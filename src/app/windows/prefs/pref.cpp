/*
 * Builds the wizard's widgets in code, moves between its pages and decides how it closes. The
 * constructor sets up the probe port, creates the controls, wires them and fills the printer list;
 * after that the caller can load the settings, set FirstRun and call MarkUnchanged before showing
 * the dialog. One page index, 0 to 7, ties Notebook1, PageCombo and the help contexts together,
 * and page changes go through GoToPage, which has SetButtons bring the frame into line. Finish and
 * Cancel end in done() with mrOk or mrCancel, and the controls then hold the values for the caller
 * to read.
 */
#include "app/windows/prefs/pref.h"

#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "app/windows/prefs/prefradiogroup.h"
#include "app/windows/prefs/prefsettings.h"
#include "app/windows/prefs/preftexts.h"
#include "platform/files/paths.h"
#include "platform/ui/uiservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace preftexts;

namespace {

// Help contexts of the pages: the wizard, the port, sending, receiving.
constexpr int kHelpPageContexts[TPreferences::kPageCount] = {1022, 3501, 3502, 3502, 3502, 3503, 3503, 3503};
constexpr int kHelpTroubleshooting = 1026;

// The widths of the settings the wizard's edits hold.
constexpr int kNameLength = 35;
constexpr int kFaxNumberLength = 20;

// The notes break their lines with "\r"; Qt's labels and hints want "\n".
QString Shown(const char* text)
{
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Taking the array by reference lets the compiler deduce N, so the list is as long as its table
// and no count has to be kept in step. A plain pointer would not compile here.
template <size_t N> QStringList Items(const char* const (&items)[N])
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromLatin1(item);
    return list;
}

QLabel* Note(QWidget* page, const char* text)
{
    auto* label = new QLabel(Shown(text), page);
    label->setWordWrap(true);
    return label;
}

// A label that says what a control holds; with its mnemonic, if it has one,
// the label takes the keyboard to the control.
QLabel* Caption(QWidget* page, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(Shown(text), page);
    label->setBuddy(buddy);
    return label;
}

// Qt makes the push buttons of a dialog auto-default, so one with the focus would take over Enter.
// Turning that off leaves Enter to the default that SetButtons picks.
QPushButton* Button(QWidget* page, const char* name, const char* text, const char* hint)
{
    auto* b = new QPushButton(Shown(text), page);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(Shown(hint));
    b->setAutoDefault(false);
    return b;
}

QLineEdit* Edit(QWidget* page, const char* name, const char* hint)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(QString::fromLatin1(name));
    e->setToolTip(Shown(hint));
    return e;
}

QCheckBox* Check(QWidget* page, const char* name, const char* text, const char* hint)
{
    auto* c = new QCheckBox(Shown(text), page);
    c->setObjectName(QString::fromLatin1(name));
    c->setToolTip(Shown(hint));
    return c;
}

QComboBox* List(QWidget* page, const char* name, const QStringList& items, const char* hint)
{
    auto* c = new QComboBox(page);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setToolTip(Shown(hint));
    return c;
}

TPrefRadioGroup* Group(QWidget* page, const char* name, const char* caption, const QStringList& items, int columns,
                       const char* hint)
{
    auto* g = new TPrefRadioGroup(Shown(caption), items, columns, page);
    g->setObjectName(QString::fromLatin1(name));
    g->setToolTip(Shown(hint));
    return g;
}

// A page: its numbered notes and controls from the top, room below.
QVBoxLayout* PageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    return layout;
}

// Space between the numbered parts of a page.
constexpr int kPartGap = 10;
// The width of a page in average characters: the notes wrap there.
constexpr int kPageWidthChars = 88;

// Keeps a row's controls at their natural width on the left.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    // The row starts without a parent; the caller's addLayout takes it over. The closing stretch
    // soaks up the spare width, which would otherwise be shared among the controls.
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch();
    return row;
}

} // namespace

// CustomizeWindowHint drops the default title bar hints, so the window gets just the title and
// close button named here. Components is declared ahead of FxSendFax1 in the class and is
// therefore constructed before its address is handed on.
TPreferences::TPreferences(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FxSendFax1(&Components)
{
    setObjectName("Preferences");
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(true);

    // The port and fax component lent to the probe dialogs; nothing opens the
    // port but they.
    FxComPort1.SetComNumber(1);
    FxComPort1.InSize = 8192;
    FxComPort1.OutSize = 8192;
    FxComPort1.AutoOpen = false;
    FxComPort1.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    // With InSize at 8192, these marks are about nine tenths and one tenth of the input buffer:
    // 8192 * 0.9 = 7372.8 and 8192 * 0.1 = 819.2, both cut to whole numbers. Change them together
    // with InSize.
    FxComPort1.BufferFull = 7372;
    FxComPort1.BufferResume = 819;
    FxComPort1.TapiMode = tmOff;
    FxSendFax1.SetFaxClass(fcUnknown);
    FxSendFax1.SetComPort(&FxComPort1);
    FxSendFax1.SetFaxFileExt("FXI");

    // The order matters: the widget pointers have no value until BuildFrame sets them, Connect
    // dereferences them, and FormCreate fills the printer list and shows page 0.
    BuildFrame();
    Connect();
    FormCreate();
}

TPreferences::~TPreferences()
{
    // This body runs before the members are destroyed, so the port is still whole here. An
    // exception leaving a destructor would end the program, hence the catch-all.
    try {
        FxComPort1.SetOpen(false);
    } catch (...) {
        // Closing reports nothing that anyone could still act on.
    }
}

void TPreferences::BuildFrame()
{
    PageLabel = new QLabel(this);
    PageLabel->setObjectName("PageLabel");
    QFont titleFont = PageLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    PageLabel->setFont(titleFont);
    // The titles are listed in page order, since a row's index in this list is used directly as
    // the page number.
    PageCombo = List(this, "PageCombo", Items(kPageTitles), kPageComboHint);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName("Notebook1");
    Notebook1->setFrameShape(QFrame::StyledPanel);
    // A braced list is evaluated from left to right, so this order fixes the page numbers: the
    // information page is 0 and the last receiving page 7. It must match kPageTitles,
    // kHelpPageContexts and kPageCount. The pages are made without a parent, and addWidget gives
    // them to Notebook1.
    for (QWidget* page : {BuildInformationPage(), BuildPortPage(), BuildSendingPage1(), BuildSendingPage2(),
                          BuildSendingPage3(), BuildReceivingPage1(), BuildReceivingPage2(), BuildReceivingPage3()})
        Notebook1->addWidget(page);

    Helpbutton = Button(this, "Helpbutton", kHelp, kHelpHint);
    BackButton = Button(this, "BackButton", kBack, kBackHint);
    Nextbutton = Button(this, "Nextbutton", kNext, kNextHint);
    Finishbutton = Button(this, "Finishbutton", kFinish, kFinishHint);
    Cancelbutton = Button(this, "Cancelbutton", kCancel, kCancelHint);

    auto* top = new QHBoxLayout;
    top->addWidget(PageLabel, 1);
    top->addWidget(PageCombo);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Helpbutton);
    buttons->addStretch();
    buttons->addWidget(BackButton);
    buttons->addWidget(Nextbutton);
    buttons->addSpacing(12);
    buttons->addWidget(Finishbutton);
    buttons->addWidget(Cancelbutton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Notebook1, 1);
    layout->addLayout(buttons);

    // The notes wrap at the page's width, so the width is fixed; the height
    // follows the fullest page, and the title line holds the longest title.
    Notebook1->setFixedWidth(Notebook1->fontMetrics().averageCharWidth() * kPageWidthChars);
    // The titles are measured in the bold, enlarged font they are shown in; the dialog's own font
    // would give too small a width. Reserving the widest one keeps the line from needing more room
    // on another page.
    int titleWidth = 0;
    for (const char* title : kPageTitles)
        titleWidth = std::max(titleWidth, QFontMetrics(titleFont).horizontalAdvance(QString::fromLatin1(title)));
    PageLabel->setMinimumWidth(titleWidth);
    // A dialog border: the size is made once, so that it does not change
    // from page to page.
    adjustSize();
    // This has to come after the layouts are filled, because adjustSize works from their size
    // hints. A control added later would have to fit into the size already fixed.
    setFixedSize(size());
}

QWidget* TPreferences::BuildInformationPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kWelcome));
    layout->addSpacing(kPartGap);
    FirstTimeLabel = Note(page, kFirstTime);
    FirstTimeLabel->setObjectName("FirstTimeLabel");
    QFont bold = FirstTimeLabel->font();
    bold.setBold(true);
    FirstTimeLabel->setFont(bold);
    FirstTimeLabel->setFrameShape(QFrame::StyledPanel);
    FirstTimeLabel->setMargin(8);
    // Hidden for now because FirstRun can only be set once the constructor has returned;
    // FormActivate decides when the dialog is shown.
    FirstTimeLabel->setVisible(false);
    layout->addWidget(FirstTimeLabel);
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildPortPage()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kPortNote));
    ComPort = Group(page, "ComPort", kPortGroup, Items(kPortItems), 6, kPortHint);
    layout->addWidget(ComPort);
    FindModemButton = Button(page, "FindModemButton", kFindModem, kFindModemHint);
    layout->addWidget(FindModemButton, 0, Qt::AlignRight);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kDialNote));
    ToneOrPulse = Group(page, "ToneOrPulse", kToneOrPulseGroup, Items(kToneOrPulseItems), 2, kToneOrPulseHint);
    layout->addLayout(Row({ToneOrPulse}));

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kResetNote));
    ResetString = Edit(page, "ResetString", kResetBeforeHint);
    ResetAfterString = Edit(page, "ResetAfterString", kResetAfterHint);
    // Each caption spans both columns above its edit, and the edit shares its row with a note on
    // the right. Equal stretches split the width in half, so the two edits line up.
    auto* grid = new QGridLayout;
    grid->addWidget(Caption(page, kResetBefore, ResetString), 0, 0, 1, 2);
    grid->addWidget(ResetString, 1, 0);
    grid->addWidget(new QLabel(Shown(kResetBeforeNote), page), 1, 1);
    grid->addWidget(Caption(page, kResetAfter, ResetAfterString), 2, 0, 1, 2);
    grid->addWidget(ResetAfterString, 3, 0);
    grid->addWidget(new QLabel(Shown(kResetAfterNote), page), 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildSendingPage1()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kSendClassNote));
    // The receiving page builds its group from the same kFaxClassItems, which is what lets
    // RecClassSameAsSendButtonClick copy a bare index. Giving the two groups different items would
    // break that.
    FaxClass = Group(page, "FaxClass", kSendClassGroup, Items(kFaxClassItems), 1, kSendClassHint);
    CheckFaxClassButton = Button(page, "CheckFaxClassButton", kCheckFaxClass, kCheckFaxClassHint);
    auto* classRow = new QHBoxLayout;
    classRow->addWidget(FaxClass);
    classRow->addWidget(CheckFaxClassButton, 0, Qt::AlignBottom);
    classRow->addStretch();
    layout->addLayout(classRow);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kSendRateNote));
    // TransferRateReceive is filled from kRateItems too, so an index means the same speed in both
    // lists.
    TransferRate = List(page, "TransferRate", Items(kRateItems), kSendRateHint);
    layout->addLayout(Row({Caption(page, kSendRate, TransferRate), TransferRate}));

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kSendInitNote));
    ModemInit = Edit(page, "ModemInit", kInitHint);
    layout->addWidget(ModemInit);
    GenericInitbutton = Button(page, "GenericInitbutton", kGenericInit, kGenericInitHint);
    GenericUSRInitButton = Button(page, "GenericUSRInitButton", kUsrInit, kUsrInitHint);
    HelpWithInitbutton = Button(page, "HelpWithInitbutton", kHelpWithInit, kHelpWithInitHint);
    layout->addLayout(Row({GenericInitbutton, GenericUSRInitButton, HelpWithInitbutton}));
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildSendingPage2()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kNameNote));
    Name = Edit(page, "Name", kNameHint);
    // The limit holds for text set by code as well as for typing: a 40-character name loaded into
    // this edit is cut to its first 35.
    Name->setMaxLength(kNameLength);
    layout->addWidget(Caption(page, kName, Name));
    layout->addWidget(Name);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kFaxNumberNote));
    FaxNumber = Edit(page, "FaxNumber", kFaxNumberHint);
    FaxNumber->setMaxLength(kFaxNumberLength);
    layout->addWidget(Caption(page, kFaxNumber, FaxNumber));
    layout->addWidget(FaxNumber);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kEcmNote));
    UseECM = Check(page, "UseECM", kUseEcm, kUseEcmHint);
    layout->addWidget(UseECM);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kDialPrefixNote));
    DialPrefix = Edit(page, "DialPrefix", kDialPrefixHint);
    layout->addWidget(Caption(page, kDialPrefix, DialPrefix));
    layout->addWidget(DialPrefix);
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildSendingPage3()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kAttemptsNote));
    DialAttempts = Edit(page, "DialAttempts", kDialAttemptsHint);
    RetryWait = Edit(page, "RetryWait", kRetryWaitHint);
    TimeOut = Edit(page, "TimeOut", kTimeOutHint);
    // Short numbers: the edits need not span the page.
    const int numberWidth = DialAttempts->fontMetrics().horizontalAdvance(QStringLiteral("0000000000"));
    // Only the width on screen is set, about ten digits. It puts no limit on what can be typed,
    // and nothing here checks that the text is a number.
    for (QLineEdit* e : {DialAttempts, RetryWait, TimeOut})
        e->setFixedWidth(numberWidth);
    // One grid, so that the three numbers line up.
    auto* numbers = new QGridLayout;
    numbers->addWidget(Caption(page, kDialAttempts, DialAttempts), 0, 0);
    numbers->addWidget(DialAttempts, 0, 1);
    numbers->addWidget(Caption(page, kRetryWait, RetryWait), 1, 0);
    numbers->addWidget(RetryWait, 1, 1);
    // Row 2 stays empty and serves as the gap between the two parts. Column 2 takes the spare
    // width, so the edits stay beside their captions, and the note below spans all three columns.
    numbers->setRowMinimumHeight(2, kPartGap);
    numbers->addWidget(Note(page, kTimeoutNote), 3, 0, 1, 3);
    numbers->addWidget(Caption(page, kTimeOut, TimeOut), 4, 0);
    numbers->addWidget(TimeOut, 4, 1);
    numbers->setColumnStretch(2, 1);
    layout->addLayout(numbers);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kBlindNote));
    CheckBlindDial = Check(page, "CheckBlindDial", kBlindDial, kBlindDialHint);
    CheckIgnoreBusy = Check(page, "CheckIgnoreBusy", kIgnoreBusy, kIgnoreBusyHint);
    layout->addWidget(CheckBlindDial);
    layout->addWidget(CheckIgnoreBusy);
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildReceivingPage1()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kRecClassNote));
    FaxClassReceive = Group(page, "FaxClassReceive", kRecClassGroup, Items(kFaxClassItems), 1, kRecClassHint);
    CheckRecFaxClassbutton = Button(page, "CheckRecFaxClassbutton", kCheckFaxClass, kCheckFaxClassHint);
    RecClassSameAsSendButton = Button(page, "RecClassSameAsSendButton", kSameAsSend, kRecClassSameHint);
    // The stretch on top pushes both buttons down, level with the bottom of the class group beside
    // them.
    auto* classButtons = new QVBoxLayout;
    classButtons->addStretch();
    classButtons->addWidget(CheckRecFaxClassbutton);
    classButtons->addWidget(RecClassSameAsSendButton);
    auto* classRow = new QHBoxLayout;
    classRow->addWidget(FaxClassReceive);
    classRow->addLayout(classButtons);
    classRow->addStretch();
    layout->addLayout(classRow);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kRecRateNote));
    TransferRateReceive = List(page, "TransferRateReceive", Items(kRateItems), kRecRateHint);
    RecBPSSameAsSendButton = Button(page, "RecBPSSameAsSendButton", kSameAsSend, kRecRateSameHint);
    layout->addLayout(Row({Caption(page, kRecRate, TransferRateReceive), TransferRateReceive, RecBPSSameAsSendButton}));

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kRecInitNote));
    ModemInitReceive = Edit(page, "ModemInitReceive", kInitHint);
    RecInitSameAsSendButton = Button(page, "RecInitSameAsSendButton", kSameAsSend, kRecInitSameHint);
    auto* initRow = new QHBoxLayout;
    initRow->addWidget(ModemInitReceive, 1);
    initRow->addWidget(RecInitSameAsSendButton);
    layout->addLayout(initRow);
    GenericInitRecButton = Button(page, "GenericInitRecButton", kGenericInit, kGenericInitHint);
    GenericUSRInitRECbutton = Button(page, "GenericUSRInitRECbutton", kUsrInit, kUsrInitHint);
    HelpWithInitRECButton = Button(page, "HelpWithInitRECButton", kHelpWithInit, kHelpWithInitHint);
    layout->addLayout(Row({GenericInitRecButton, GenericUSRInitRECbutton, HelpWithInitRECButton}));
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildReceivingPage2()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kRingNote));
    AnswerOnRing = Group(page, "AnswerOnRing", kRingGroup, Items(kRingItems), 3, kRingHint);
    layout->addLayout(Row({AnswerOnRing}));

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kStartupNote));
    ReceiveAtStartup = Check(page, "ReceiveAtStartup", kAtStartup, kAtStartupHint);
    layout->addWidget(ReceiveAtStartup);

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kEcmReceiveNote));
    UseECMReceive = Check(page, "UseECMReceive", kUseEcmReceive, kUseEcmReceiveHint);
    layout->addWidget(UseECMReceive);
    layout->addStretch();
    return page;
}

QWidget* TPreferences::BuildReceivingPage3()
{
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(Note(page, kWavNote));
    WaveFileEdit = Edit(page, "WaveFileEdit", kWaveFileHint);
    layout->addWidget(Caption(page, kWaveFile, WaveFileEdit));
    layout->addWidget(WaveFileEdit);
    SelectWavButton = Button(page, "SelectWavButton", kChoose, kChooseHint);
    PlayWAVbutton = Button(page, "PlayWAVbutton", kPlayNow, kPlayNowHint);
    NoWAVButton = Button(page, "NoWAVButton", kNone, kNoneHint);
    layout->addLayout(Row({SelectWavButton, PlayWAVbutton, NoWAVButton}));

    layout->addSpacing(kPartGap);
    layout->addWidget(Note(page, kPrintNote));
    PrintFaxOnReceipt = Check(page, "PrintFaxOnReceipt", kPrintOnReceipt, kPrintOnReceiptHint);
    layout->addWidget(PrintFaxOnReceipt);
    // Created empty, because FormCreate puts the printer names in. Sizing to contents lets the
    // list's size hint follow the names that arrive then.
    PrintFaxOnReceiptPrinter = List(page, "PrintFaxOnReceiptPrinter", {}, kPrinterHint);
    PrintFaxOnReceiptPrinter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addLayout(Row({PrintFaxOnReceiptPrinter}));
    layout->addStretch();
    return page;
}

void TPreferences::Connect()
{
    // clicked passes a bool that the handlers do not take, so the lambda swallows it. It captures
    // the member pointer by value, since the parameter is gone by the time a click comes.
    auto on = [this](QPushButton* b, void (TPreferences::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(BackButton, &TPreferences::BackButtonClick);
    on(Nextbutton, &TPreferences::NextbuttonClick);
    on(Helpbutton, &TPreferences::HelpButtonClick);
    on(Finishbutton, &TPreferences::FinishbuttonClick);
    on(Cancelbutton, &TPreferences::CancelbuttonClick);
    on(FindModemButton, &TPreferences::FindModemButtonClick);
    // These two share a handler that must know which page asked, so the button itself is captured
    // and passed along.
    for (QPushButton* b : {CheckFaxClassButton, CheckRecFaxClassbutton})
        connect(b, &QPushButton::clicked, this, [this, b] { CheckFaxClassButtonClick(b); });
    on(GenericInitbutton, &TPreferences::GenericInitbuttonClick);
    on(GenericUSRInitButton, &TPreferences::GenericUSRInitButtonClick);
    on(GenericInitRecButton, &TPreferences::GenericInitRecButtonClick);
    on(GenericUSRInitRECbutton, &TPreferences::GenericUSRInitRECbuttonClick);
    on(HelpWithInitbutton, &TPreferences::HelpWithInitbuttonClick);
    on(HelpWithInitRECButton, &TPreferences::HelpWithInitbuttonClick);
    on(RecClassSameAsSendButton, &TPreferences::RecClassSameAsSendButtonClick);
    on(RecBPSSameAsSendButton, &TPreferences::RecBPSSameAsSendButtonClick);
    on(RecInitSameAsSendButton, &TPreferences::RecInitSameAsSendButtonClick);
    on(SelectWavButton, &TPreferences::SelectWavButtonClick);
    on(PlayWAVbutton, &TPreferences::PlayWAVbuttonClick);
    on(NoWAVButton, &TPreferences::NoWAVButtonClick);
    // activated fires only when the user picks a row. SetButtons also sets the row from code, and
    // with currentIndexChanged that would call back into GoToPage.
    connect(PageCombo, &QComboBox::activated, this, [this](int page) { PageComboClick(page); });
}

void TPreferences::FormCreate()
{
    // Row 0 is the entry for the default printer and the names from the system follow it, so the
    // first of those is row 1. Clearing first keeps a repeated call from doubling the list.
    PrintFaxOnReceiptPrinter->clear();
    PrintFaxOnReceiptPrinter->addItem(QString::fromLatin1(kDefaultWindowsPrinter));
    PrintFaxOnReceiptPrinter->addItems(Ui().Printers->PrinterNames());
    // Sets the frame up for the first page. FirstRun is still false at this point, so Finish comes
    // out enabled until FormActivate works it out again.
    GoToPage(0);
}

void TPreferences::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program prepares the dialog.
    if (!event->spontaneous())
        FormActivate();
    QDialog::showEvent(event);
}

// Runs on showing because both steps depend on FirstRun, which the caller sets after construction.
// Changing FirstRun while the dialog is open has no effect until SetButtons runs again.
void TPreferences::FormActivate()
{
    FirstTimeLabel->setVisible(FirstRun);
    SetButtons();
}

int TPreferences::CurrentPage() const
{
    return Notebook1->currentIndex();
}

void TPreferences::SetButtons()
{
    // Everything here derives from the current page, so call this after the page has changed. On a
    // first run, page 0 gives Back off, Next on, Finish off; page 7 gives Back on, Next off,
    // Finish on. On later runs Finish is on throughout.
    const int p = CurrentPage();
    const int n = kPageCount;
    BackButton->setEnabled(p > 0);
    Nextbutton->setEnabled(p < n - 1);
    // On a first run the user pages through to the end before finishing.
    Finishbutton->setEnabled(p == n - 1 || !FirstRun);
    // The list has to move first, since the title on the next line is read from its rows. This
    // keeps the list right when Back or Next made the change.
    PageCombo->setCurrentIndex(p);
    PageLabel->setText(PageCombo->itemText(p));
    // Enter goes on to the next page, and finishes on the last.
    Nextbutton->setDefault(Nextbutton->isEnabled());
    // Next is enabled on pages 0 to 6, so this holds on page 7 alone. The old default is cleared
    // as well, which leaves one default button at a time.
    Finishbutton->setDefault(!Nextbutton->isEnabled() && Finishbutton->isEnabled());
}

void TPreferences::GoToPage(int page)
{
    // A page outside 0 to 7 is ignored and the current one stays. HelpButtonClick relies on this
    // range when it indexes its table with the page.
    if (page < 0 || page >= kPageCount)
        return;
    Notebook1->setCurrentIndex(page);
    SetButtons();
}

void TPreferences::BackButtonClick()
{
    if (CurrentPage() > 0)
        GoToPage(CurrentPage() - 1);
}

void TPreferences::NextbuttonClick()
{
    if (CurrentPage() < kPageCount - 1)
        GoToPage(CurrentPage() + 1);
}

void TPreferences::PageComboClick(int page)
{
    GoToPage(page);
}

void TPreferences::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpPageContexts[CurrentPage()]);
}

void TPreferences::FinishbuttonClick()
{
    // A disabled Finish is out of reach of the keyboard's Enter as well.
    if (!Finishbutton->isEnabled())
        return;
    // Answering No returns to the wizard with the controls as they are. On Yes, mrOk becomes the
    // dialog's result, and the caller acts on it.
    if (AskYesNo(QString::fromLatin1(kSaveQuestion), QString::fromLatin1(kSaveCaption)))
        done(mrOk);
}

void TPreferences::CancelbuttonClick()
{
    // Changes are not thrown away unasked; Cancel in the question keeps the
    // wizard open.
    if (Changed()) {
        // Yes ends the dialog with the same result as Finish, whichever page is showing. No leaves
        // the switch and reaches done(mrCancel) below, while any other answer returns with the
        // dialog still open.
        switch (ShowMessageBox(QString::fromLatin1(kSaveQuestion), QString::fromLatin1(kSaveCaption),
                               mfYesNoCancel | mfIconQuestion)) {
        case idYes: done(mrOk); return;
        case idNo: break;
        default: return;
        }
    }
    // Calls done() directly: reject() is overridden to come back to this method, so using it here
    // would recurse without end.
    done(mrCancel);
}

void TPreferences::reject()
{
    // Qt calls reject() for Escape and when the window is being closed. If the user answers
    // Cancel, the dialog is still visible afterwards and QDialog then ignores the close.
    CancelbuttonClick();
}

void TPreferences::FindModemButtonClick()
{
    // The choice on the page goes in as the starting value, and whatever index holds afterwards is
    // put back. An index of -1 means no port is selected, and putting it back leaves the group
    // with none checked.
    int index = ComPort->ItemIndex();
    RunFindModem(FxComPort1, index, this);
    ComPort->SetItemIndex(index);
}

void TPreferences::CheckFaxClassButtonClick(QPushButton* sender)
{
    // Any sender other than the receiving page's button selects the sending group, so a third
    // button would need its own case here.
    TPrefRadioGroup* group = sender == CheckRecFaxClassbutton ? FaxClassReceive : FaxClass;
    int classIndex = group->ItemIndex();
    try {
        // The probe uses the port selected on the page now, saved or not. The lambda reaches the
        // modem through FxSendFax1, which the constructor tied to this same FxComPort1. If
        // anything throws, the line that stores the class is skipped and the group keeps its old
        // choice.
        RunCheckFaxClass(
            FxComPort1, [this] { return FxSendFax1.ProbeFaxClasses(); }, ComPort->ItemIndex(), classIndex, this);
        group->SetItemIndex(classIndex);
    } catch (...) {
        // The dialog shows its own failures.
    }
    // The probe leaves the port closed; a failure inside it may not have.
    try {
        // Done on success and failure alike, so that the next probe or modem search starts with
        // the port closed. Closing may throw too, and that must not escape into Qt's event
        // handling.
        FxComPort1.SetOpen(false);
    } catch (...) {
    }
}

void TPreferences::OfferInitString(const char* question, const char* caption, const char* initString, QLineEdit* into)
{
    // Yes replaces the whole text of the edit, including anything typed there; any other answer
    // leaves it untouched.
    if (AskYesNo(QString::fromLatin1(question), QString::fromLatin1(caption)))
        into->setText(QString::fromLatin1(initString));
}

void TPreferences::GenericInitbuttonClick()
{
    OfferInitString(kGenericInitQuestion, kGenericInitCaption, kGenericInitString, ModemInit);
}

void TPreferences::GenericUSRInitButtonClick()
{
    OfferInitString(kUsrInitQuestion, kUsrInitCaption, kUsrInitString, ModemInit);
}

void TPreferences::GenericInitRecButtonClick()
{
    OfferInitString(kGenericInitQuestion, kGenericInitCaption, kGenericInitString, ModemInitReceive);
}

void TPreferences::GenericUSRInitRECbuttonClick()
{
    OfferInitString(kUsrInitQuestion, kUsrInitCaption, kUsrInitString, ModemInitReceive);
}

void TPreferences::HelpWithInitbuttonClick()
{
    Ui().Help->ShowHelp(kHelpTroubleshooting);
}

void TPreferences::RecClassSameAsSendButtonClick()
{
    // With no sending class selected the index is -1, and SetItemIndex then clears the receiving
    // group, so an empty choice is copied as well.
    FaxClassReceive->SetItemIndex(FaxClass->ItemIndex());
}

void TPreferences::RecBPSSameAsSendButtonClick()
{
    TransferRateReceive->setCurrentIndex(TransferRate->currentIndex());
}

void TPreferences::RecInitSameAsSendButtonClick()
{
    ModemInitReceive->setText(ModemInit->text());
}

void TPreferences::SelectWavButtonClick()
{
    // File names are the file system's own (UTF-8), whatever the settings
    // file makes of them.
    const QString current = WaveFileEdit->text();
    // The dialog opens at the current sound if that file exists; an empty edit or a stale name
    // falls back to the program's directory.
    const QString start =
        !current.isEmpty() && IsPlainFile(current.toStdString()) ? current : QString::fromStdString(ProgramDir());
    // The check below compares against the name in upper case, so kWavMark must itself be in upper
    // case to match. A name that fails it is dropped without a message and the edit keeps its
    // text.
    const QString chosen =
        Ui().Files->OpenFileName(this, QString::fromLatin1(kWavDialogCaption), start, QString::fromLatin1(kWavFilter));
    // Only a name that says it is a WAV file, wherever in the name and in any
    // letter case.
    if (chosen.toUpper().contains(QString::fromLatin1(kWavMark)))
        WaveFileEdit->setText(chosen);
}

void TPreferences::PlayWAVbuttonClick()
{
    const QString name = WaveFileEdit->text();
    // An empty name or one that is not a plain file is passed over silently, so the button does
    // nothing then.
    if (!name.isEmpty() && IsPlainFile(name.toStdString()))
        Ui().Sound->PlayWav(name);
}

void TPreferences::NoWAVButtonClick()
{
    WaveFileEdit->clear();
}

void TPreferences::MarkUnchanged()
{
    // Call this once the settings are in the controls. Without the clear, a second call would
    // append to the first snapshot, and Changed would report a difference from then on.
    unchanged_.clear();
    for (const TPrefSetting& row : kPrefSettings)
        unchanged_ << ControlState(SettingControl(*this, row));
}

bool TPreferences::Changed() const
{
    // States are gathered in the same kPrefSettings order as the snapshot and compared position by
    // position. Typing a letter and deleting it again counts as unchanged. A control without a row
    // in that table goes unnoticed, so Cancel would drop its edits without asking.
    QStringList now;
    for (const TPrefSetting& row : kPrefSettings)
        now << ControlState(SettingControl(*this, row));
    return now != unchanged_;
}
