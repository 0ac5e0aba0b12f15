/*
 * Shows a fax file page by page in a dialog window, with zoom, rotation and printing. The
 * constructor builds the widgets and wires their signals, but the file named in ViewFileName is
 * loaded at the first window activation, so the name has to be set between the two. The display
 * control does the paging and calls back into the window, which then refreshes the status line.
 * The print handlers pass the displayed file to FaxPrinter and share one page range, held in
 * FaxPrinter, and three options, held in the ini file.
 */
#include "app/windows/viewer/viewfax.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "app/services/modalresult.h"
#include "app/windows/viewer/preprint.h"
#include "app/widgets/pzlabel.h"
#include "app/services/settings.h"
#include "app/services/systemprinters.h"
#include "faximage/qt/qtfaxprinting.h"
#include "platform/ini/inifile.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr int kHelpContext = 1021;
// Must stay in ascending order, because the zoom buttons search it with upper_bound and
// lower_bound. A new step also needs a case in ZoomItem, or no menu item gets marked for it, and a
// bucket in FitZoomPercent if fitting is to choose it.
constexpr std::array<int, 6> kZoomSteps{25, 50, 75, 100, 150, 200};
constexpr char kPrintingSection[] = "Printing";
constexpr char kFooterMacro[] = "Page: $P of $N";
constexpr char kHeaderMacro[] = "File: $F";
// With no printer installed the print buttons print into a PDF file, and say so.
constexpr char kPdfCaption[] = "To PDF";
constexpr char kPagePdfCaption[] = "Page to PDF";
constexpr char kPrintToPdfHint[] = "Print to a PDF file";
constexpr char kPrintPageToPdfHint[] = "Print current page to a PDF file";

QFont Arial(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// SP_CustomBase stands for "no picture", which leaves a button with its caption alone.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const char* hint,
                        QStyle::StandardPixmap picture = QStyle::SP_CustomBase)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever one has the focus. With this off, Enter goes to the dialog's default button, which
    // the constructor makes CloseButton.
    b->setAutoDefault(false);
    if (picture != QStyle::SP_CustomBase)
        b->setIcon(parent->style()->standardIcon(picture));
    return b;
}

// A checkable item would check itself when chosen; its mark shows the zoom
// and rotation in force, which only the handlers set.
void OnChoice(QAction* item, std::function<void()> handler)
{
    QObject::connect(item, &QAction::triggered, item, [item, handler](bool checked) {
        // Qt has already flipped the mark when triggered arrives, so this flips it back. Choosing
        // 100% while it is marked arrives with checked false and sets the mark again; ApplyZoom
        // then returns early for the unchanged zoom, and the mark is still right. setChecked does
        // not emit triggered, so the handler is not entered twice.
        item->setChecked(!checked);
        handler();
    });
}

QAction* MakeItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    return a;
}

// An exception must not leave a Qt event handler.
void ShowError(const QString& text)
{
    ShowMessageBox(text, "Error", mfOk | mfIconError);
}

void ShowException(const std::exception& e)
{
    ShowError(QString::fromStdString(e.what()));
}

} // namespace

// Picks the zoom step for a newly opened page from the width of the control and the width of the
// page. A page that fits gives 100. With a control of 640 and a page of 1728, 640 / 1728 * 150 is
// 55.6, cut to 55, which gives 50.
int FitZoomPercent(int controlWidth, int shownPageWidth)
{
    int z = 100;
    // The division happens just for a page wider than the control, so a page width of 0 skips it
    // and ends at 100.
    if (shownPageWidth > controlWidth)
        z = static_cast<int>(static_cast<double>(controlWidth) / shownPageWidth * 150.0);
    // The limits lie about halfway between neighbouring steps, and a value on a limit goes to the
    // lower step: 62 gives 50 and 125 gives 100. The exception is 37, which already gives 50.
    int bucket;
    if (z < 37)
        bucket = 25;
    else if (z <= 62)
        bucket = 50;
    else if (z <= 87)
        bucket = 75;
    else if (z <= 125)
        bucket = 100;
    else if (z <= 175)
        bucket = 150;
    else
        bucket = 200;
    // Fitting is about pages too wide for the window: one of them may come
    // close enough to get a bucket above 100, which would make it wider still.
    if (shownPageWidth > controlWidth)
        bucket = std::min(bucket, 100);
    // For a control of 640 and a page of 700, z is 137 and the bucket 150, which the cap above
    // brings down to 100.
    return bucket;
}

TFaxViewer::TFaxViewer(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      PrinterStatus(nullptr, this)
{
    setObjectName("FaxViewer");
    setWindowTitle("Fax Viewer ");
    setFont(Arial(13));
    resize(640, 520);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    ViewItem = MainMenu->addMenu("&View");
    ViewItem->setObjectName("ViewItem");
    N25PercentItem = MakeItem(ViewItem, "N25PercentItem", "25%");
    N50PercentItem = MakeItem(ViewItem, "N50PercentItem", "50%");
    N75PercentItem = MakeItem(ViewItem, "N75PercentItem", "75%");
    N100PercentItem = MakeItem(ViewItem, "N100PercentItem", "100%");
    N150PercentItem = MakeItem(ViewItem, "N150PercentItem", "150%");
    N200PercentItem = MakeItem(ViewItem, "N200PercentItem", "200%");
    ViewItem->addSeparator()->setObjectName("N5");
    NoRotateItem = MakeItem(ViewItem, "NoRotateItem", "No rotation");
    Rotate90Item = MakeItem(ViewItem, "Rotate90Item", "Rotate 90 degrees");
    Rotate180Item = MakeItem(ViewItem, "Rotate180Item", "Rotate 180 degrees");
    Rotate270Item = MakeItem(ViewItem, "Rotate270Item", "Rotate 270 degrees");

    FaxViewer = new TFxFaxViewer(this);
    FaxViewer->setObjectName("FaxViewer");
    FaxViewer->SetScaling(false);
    // Scaling and automatic scaling are separate settings of the control; ApplyZoom and SetFaxFile
    // change the first and leave this one as it is set here.
    FaxViewer->SetAutoScaleMode(asHalfWidth);
    FaxViewer->SetBusyCursor(crHourGlass);
    FaxViewer->setFont(Arial(13, true));
    FaxViewer->OnPageChange = [this](TFxCustomFaxViewer*) { FaxViewerPageChange(); };
    FaxViewer->OnViewerError = [this](TFxCustomFaxViewer*, int code) { FaxViewerViewerError(code); };

    auto* statusStrip = new QFrame(this);
    statusStrip->setFixedHeight(26);
    StatusPanel = new TPZLabel(statusStrip);
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setFont(Arial(11));
    QPalette pal = StatusPanel->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    StatusPanel->setPalette(pal);
    StatusPanel->SetHorzAlignment(haCenter);
    StatusPanel->SetVertAlignment(vaCenter);
    // Stays until SetFaxFile replaces it with the page position or with the notice that no file is
    // loaded.
    StatusPanel->SetCaption("Loading...");
    auto* statusLayout = new QHBoxLayout(statusStrip);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(StatusPanel);

    auto* buttonStrip = new QFrame(this);
    buttonStrip->setFixedHeight(45);
    FirstButton = MakeButton(buttonStrip, "FirstButton", "", "First page", QStyle::SP_MediaSkipBackward);
    PrevButton = MakeButton(buttonStrip, "PrevButton", "", "Previous page", QStyle::SP_MediaSeekBackward);
    NextButton = MakeButton(buttonStrip, "NextButton", "", "Next page", QStyle::SP_MediaSeekForward);
    LastButton = MakeButton(buttonStrip, "LastButton", "", "Last page", QStyle::SP_MediaSkipForward);
    PrinterSetupButton =
        MakeButton(buttonStrip, "PrinterSetupButton", "", "Printer setup", QStyle::SP_FileDialogDetailedView);
    Printbutton = MakeButton(buttonStrip, "Printbutton", "", "Print", QStyle::SP_DialogSaveButton);
    ExplorerButton1 = MakeButton(buttonStrip, "ExplorerButton1", "", "Print current page", QStyle::SP_FileIcon);
    ZoomInButton = MakeButton(buttonStrip, "ZoomInButton", "+", "Zoom in");
    ZoomOutButton = MakeButton(buttonStrip, "ZoomOutButton", "-", "Zoom out");
    Helpbutton = MakeButton(buttonStrip, "Helpbutton", "&Help", "Get Windows help for Fax Viewer");
    CloseButton = MakeButton(buttonStrip, "CloseButton", "C&lose", "Close the Fax Viewer");
    // Makes Enter close the window even though MakeButton switched auto-default off.
    CloseButton->setDefault(true);
    // An explicit hide keeps these hidden when the window itself is shown. ShowPageButtons brings
    // them back once a file with more than one page is loaded.
    for (QPushButton* b : {FirstButton, PrevButton, NextButton, LastButton})
        b->hide();
    // One sign each: as compact as the picture buttons beside them, not as
    // wide as a button with a word.
    for (QPushButton* b : {ZoomInButton, ZoomOutButton})
        b->setFixedWidth(b->sizeHint().height() + 8);
    auto* buttonLayout = new QHBoxLayout(buttonStrip);
    buttonLayout->setContentsMargins(4, 4, 4, 4);
    for (QPushButton* b : {FirstButton, PrevButton, NextButton, LastButton, PrinterSetupButton, Printbutton,
                           ExplorerButton1, ZoomInButton, ZoomOutButton})
        buttonLayout->addWidget(b);
    // The stretch takes up the spare width, which keeps Help and Close at the right edge.
    buttonLayout->addStretch();
    buttonLayout->addWidget(Helpbutton);
    buttonLayout->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(buttonStrip);
    // The stretch factor of 1 gives all extra height to the fax; the two strips have fixed
    // heights.
    layout->addWidget(FaxViewer, 1);
    layout->addWidget(statusStrip);

    FaxPrinter.SetCaption("FX Fax Printer");
    FaxPrinter.FaxHeader().SetCaption("FILE: $F");
    FaxPrinter.FaxHeader().SetEnabled(true);
    FaxPrinter.FaxFooter().SetCaption(kFooterMacro);
    FaxPrinter.FaxFooter().SetEnabled(true);
    FaxPrinter.SetMultiPage(false);
    PrinterStatus.SetPosition(poScreenCenter);
    // FaxPrinter is given the address of a member here, so PrinterStatus has to exist for as long
    // as FaxPrinter may report progress.
    FaxPrinter.SetStatusDisplay(&PrinterStatus);

    connect(FirstButton, &QPushButton::clicked, this, [this] { FirstButtonClick(); });
    connect(PrevButton, &QPushButton::clicked, this, [this] { PrevButtonClick(); });
    connect(NextButton, &QPushButton::clicked, this, [this] { NextButtonClick(); });
    connect(LastButton, &QPushButton::clicked, this, [this] { LastButtonClick(); });
    connect(PrinterSetupButton, &QPushButton::clicked, this, [this] { PrinterSetupButtonClick(); });
    connect(Printbutton, &QPushButton::clicked, this, [this] { PrintButtonClick(); });
    connect(ExplorerButton1, &QPushButton::clicked, this, [this] { ExplorerButton1Click(); });
    connect(ZoomInButton, &QPushButton::clicked, this, [this] { ZoomInButtonClick(); });
    connect(ZoomOutButton, &QPushButton::clicked, this, [this] { ZoomOutButtonClick(); });
    connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    OnChoice(N25PercentItem, [this] { N25PercentItemClick(); });
    OnChoice(N50PercentItem, [this] { N50PercentItemClick(); });
    OnChoice(N75PercentItem, [this] { N75PercentItemClick(); });
    OnChoice(N100PercentItem, [this] { N100PercentItemClick(); });
    OnChoice(N150PercentItem, [this] { N150PercentItemClick(); });
    OnChoice(N200PercentItem, [this] { N200PercentItemClick(); });
    OnChoice(NoRotateItem, [this] { NoRotateItemClick(); });
    OnChoice(Rotate90Item, [this] { Rotate90ItemClick(); });
    OnChoice(Rotate180Item, [this] { Rotate180ItemClick(); });
    OnChoice(Rotate270Item, [this] { Rotate270ItemClick(); });

    // Has to come after the menus are built, since it clears the marks on their items, and after
    // the resize above, so that the restored placement is not overwritten by the initial size.
    FormCreate();
}

// FaxViewer is a child widget, so Qt deletes it in the base class destructor, when the members of
// this class are already gone. A callback fired that late would reach a half-destroyed window.
TFaxViewer::~TFaxViewer()
{
    // The control's events call back into this window.
    FaxViewer->OnPageChange = nullptr;
    FaxViewer->OnViewerError = nullptr;
}

void TFaxViewer::FormCreate()
{
    RangeChosen = false;
    // Clears the name during construction, so a caller has to assign ViewFileName afterwards and
    // before the window is first activated.
    ViewFileName.clear();
    // Agrees with the control, whose scaling the constructor switched off. ApplyZoom compares
    // against this value to decide whether there is anything to do.
    ZoomPercent = 100;
    FirstActivation = true;
    RestoreFormPlacement(this);
    UncheckZoomChoices();
    UncheckRotationChoices();
}

// WindowActivate arrives each time the window gains the focus, not just when it opens;
// FormActivate sorts out the first one. The base class handles the event first, so the dialog's
// own state is up to date by then.
bool TFaxViewer::event(QEvent* e)
{
    const bool result = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return result;
}

void TFaxViewer::FormActivate()
{
    if (!FirstActivation)
        return;
    // Loading waits until now because the fit needs the width the control really has on screen,
    // and because ViewFileName is not yet known in the constructor.
    SetFaxFile();
    FirstActivation = false;
    // Asked once per window, so a printer installed while the window is open does not change these
    // buttons.
    if (PrintsToPdfFile()) {
        Printbutton->setText(kPdfCaption);
        Printbutton->setToolTip(kPrintToPdfHint);
        ExplorerButton1->setText(kPagePdfCaption);
        ExplorerButton1->setToolTip(kPrintPageToPdfHint);
        // There is no printer to set up.
        PrinterSetupButton->setEnabled(false);
    }
    // Reached after a failed load too, since SetFaxFile catches the exceptions of opening the file
    // itself.
    Ui().Cursor->SetBusy(false);
}

// QDialog leads Escape, the title bar's close box and close() through reject() to here, so saving
// the placement in this one place covers them all. It is saved before the base class hides the
// window.
void TFaxViewer::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFaxViewer::FormClose()
{
    SaveFormPlacement(this);
}

void TFaxViewer::SetFaxFile()
{
    // Puts the control back to an unscaled 1:1 page before the file is opened, so that the page
    // width used for the fit below is not one already shrunk or enlarged.
    FaxViewer->StartUpdate();
    FaxViewer->SetScaling(false);
    FaxViewer->SetHorizMult(1);
    FaxViewer->SetHorizDiv(1);
    FaxViewer->SetVertMult(1);
    FaxViewer->SetVertDiv(1);
    FaxViewer->FinishUpdate();
    try {
        FaxViewer->SetFileName(ViewFileName);
        // The width can be asked for only after SetFileName, when there is a page to measure.
        ApplyZoom(FitZoomPercent(FaxViewer->width(), FaxViewer->ShownPageWidth()));
        // ApplyZoom returns without touching the marks when the fit equals the current zoom, as it
        // does for a page that fits at the initial 100. Marking the item here covers that case.
        UncheckZoomChoices();
        if (QAction* item = ZoomItem(ZoomPercent))
            item->setChecked(true);
        ShowStatus();
    } catch (const std::exception&) {
        // Lets go of the file that failed to open. A second failure is swallowed so that the user
        // gets one error message for one file.
        try {
            FaxViewer->SetFileName("");
        } catch (const std::exception&) {
        }
        ShowError("Error opening fax file");
        StatusPanel->SetCaption("No file loaded");
    }
    // Runs after success and failure alike, so the buttons match whatever the control holds now.
    ShowPageButtons();
}

void TFaxViewer::ShowPageButtons()
{
    const bool several = FaxViewer->PageTotal() > 1;
    for (QPushButton* b : {FirstButton, PrevButton, NextButton, LastButton})
        b->setVisible(several);
}

void TFaxViewer::ShowStatus()
{
    if (HasFile())
        StatusPanel->SetCaption(QString("Page %1 of %2").arg(FaxViewer->ShownPage()).arg(FaxViewer->PageTotal()));
    else
        StatusPanel->SetCaption("No file loaded");
}

// Gives the control a new zoom and moves the menu mark to match. The menu, the two zoom buttons
// and the fit on opening can all rely on ZoomPercent because it changes here together with the
// control.
void TFaxViewer::ApplyZoom(int zoomPercent)
{
    if (zoomPercent == ZoomPercent)
        return;
    ZoomPercent = zoomPercent;
    try {
        // Full size is done by switching scaling off, so the multipliers of the last zoom may stay
        // behind unused. Other steps become a fraction over 100: 150 sets 150/100 in both
        // directions, which keeps the proportions of the page.
        if (zoomPercent == 100) {
            FaxViewer->SetScaling(false);
        } else {
            FaxViewer->StartUpdate();
            FaxViewer->SetScaling(true);
            FaxViewer->SetHorizMult(static_cast<uint32_t>(zoomPercent));
            FaxViewer->SetHorizDiv(100);
            FaxViewer->SetVertMult(static_cast<uint32_t>(zoomPercent));
            FaxViewer->SetVertDiv(100);
            FaxViewer->FinishUpdate();
        }
    } catch (const std::exception& e) {
        ShowException(e);
    }
    UncheckZoomChoices();
    if (QAction* item = ZoomItem(zoomPercent))
        item->setChecked(true);
}

// Returns null for a percentage without a menu item, so callers test the result before marking it.
QAction* TFaxViewer::ZoomItem(int percent) const
{
    switch (percent) {
    case 25: return N25PercentItem;
    case 50: return N50PercentItem;
    case 75: return N75PercentItem;
    case 100: return N100PercentItem;
    case 150: return N150PercentItem;
    case 200: return N200PercentItem;
    default: return nullptr;
    }
}

void TFaxViewer::ZoomInButtonClick()
{
    // Finds the first step above the current zoom: 100 leads to 150, while 200 leads to the end of
    // the table and a beep.
    const auto* it = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), ZoomPercent);
    if (it == kZoomSteps.end())
        Ui().Beeper->Beep();
    else
        ApplyZoom(*it);
}

void TFaxViewer::ZoomOutButtonClick()
{
    // Finds the first step that is not below the current zoom and takes the one before it: 100
    // leads to 75. At 25 the search stops at the first entry, which has nothing before it, hence
    // the beep.
    const auto* it = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), ZoomPercent);
    if (it == kZoomSteps.begin())
        Ui().Beeper->Beep();
    else
        ApplyZoom(*(it - 1));
}

void TFaxViewer::UncheckZoomChoices()
{
    for (QAction* a :
         {N25PercentItem, N50PercentItem, N75PercentItem, N100PercentItem, N150PercentItem, N200PercentItem})
        a->setChecked(false);
}

void TFaxViewer::UncheckRotationChoices()
{
    for (QAction* a : {NoRotateItem, Rotate90Item, Rotate180Item, Rotate270Item})
        a->setChecked(false);
}

// The marks are kept by hand, as the actions are in no exclusive group: all four are cleared and
// then the chosen one is set. The item passed has to belong to the given number of quarter turns.
void TFaxViewer::RotateTo(uint32_t quarterTurns, QAction* item)
{
    try {
        FaxViewer->SetPageRotation(quarterTurns);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    UncheckRotationChoices();
    item->setChecked(true);
}

// Like the three handlers after it, this does not touch the status line itself; the control
// reports the new page through OnPageChange, and FaxViewerPageChange updates the text.
void TFaxViewer::FirstButtonClick()
{
    try {
        FaxViewer->ShowFirstPage();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::PrevButtonClick()
{
    try {
        FaxViewer->ShowPreviousPage();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::NextButtonClick()
{
    try {
        FaxViewer->ShowNextPage();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::LastButtonClick()
{
    try {
        FaxViewer->ShowLastPage();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::FaxViewerPageChange()
{
    ShowStatus();
}

void TFaxViewer::FaxViewerViewerError(int errorCode)
{
    ShowError(QString("Viewer error %1").arg(errorCode));
}

void TFaxViewer::LoadPrintPreferences()
{
    const TIniFile ini(IniFileName());
    // With no saved value, MultiPage is off and the header and footer are on.
    MultiPageOption = ini.ReadBool(kPrintingSection, "MultiPage", false);
    HeaderOption = ini.ReadBool(kPrintingSection, "Header", true);
    FooterOption = ini.ReadBool(kPrintingSection, "Footer", true);
}

void TFaxViewer::SavePrintPreferences()
{
    TIniFile ini(IniFileName());
    // With automatic flushing off, the three values are written out together by UpdateFile, which
    // therefore has to come last.
    ini.SetAutoFlush(false);
    ini.WriteBool(kPrintingSection, "MultiPage", MultiPageOption);
    ini.WriteBool(kPrintingSection, "Header", HeaderOption);
    ini.WriteBool(kPrintingSection, "Footer", FooterOption);
    ini.UpdateFile();
}

// Sets the range to the whole fax the first time any print or setup handler runs, and later keeps
// what the user chose. It reads PrintPageCount, so each caller gives FaxPrinter the file name
// first.
void TFaxViewer::ChooseRangeOnce()
{
    if (!RangeChosen) {
        FaxPrinter.PrintFirstPage = 1;
        FaxPrinter.PrintLastPage = FaxPrinter.PrintPageCount;
    }
    RangeChosen = true;
}

void TFaxViewer::PrintButtonClick()
{
    try {
        FaxPrinter.SetFileName(FaxViewer->FileName());
        ChooseRangeOnce();
        LoadPrintPreferences();
        if (!HasFile())
            return;

        int answer = mrCancel;
        // The answers are copied out because the dialog is destroyed at the end of the inner
        // block, before the print target is chosen and printing starts.
        int from = 0, to = 0;
        {
            TPrePrintForm d(this);
            const std::initializer_list<QWidget*> controls{d.FromPage, d.ToPage, d.PrintMultiPage, d.PrintHeader,
                                                           d.PrintFooter};
            for (QWidget* w : controls)
                w->setEnabled(true);
            d.PrintMultiPage->setChecked(MultiPageOption);
            d.PrintHeader->setChecked(HeaderOption);
            d.PrintFooter->setChecked(FooterOption);
            // The maximum goes in before the value, since a QSpinBox clamps setValue to the range
            // it has at that moment.
            d.FromPage->setMaximum(FaxPrinter.PrintPageCount);
            d.ToPage->setMaximum(FaxPrinter.PrintPageCount);
            d.FromPage->setValue(FaxPrinter.PrintFirstPage);
            d.ToPage->setValue(FaxPrinter.PrintLastPage);
            CenterOnMainScreen(&d);
            answer = d.exec();
            from = d.FromPage->value();
            to = d.ToPage->value();
            MultiPageOption = d.PrintMultiPage->isChecked();
            HeaderOption = d.PrintHeader->isChecked();
            FooterOption = d.PrintFooter->isChecked();
        }
        // The three options are saved even if the dialog was cancelled, whereas the page range is
        // stored only after OK.
        SavePrintPreferences();
        if (answer != mrOk)
            return;

        FaxPrinter.PrintFirstPage = static_cast<uint16_t>(from);
        FaxPrinter.PrintLastPage = static_cast<uint16_t>(to);
        FaxPrinter.SetPrintScale(psFitToPage);
        FaxPrinter.SetMultiPage(MultiPageOption);
        FaxPrinter.FaxHeader().SetEnabled(HeaderOption);
        FaxPrinter.FaxFooter().SetEnabled(FooterOption);
        FaxPrinter.FaxFooter().SetCaption(FooterOption ? kFooterMacro : "");
        FaxPrinter.FaxHeader().SetCaption(HeaderOption ? kHeaderMacro : "");
        // A refusal here prints nothing, but the range and options set above stay in FaxPrinter,
        // and the next print dialog opens with that range.
        if (!ChoosePrintTarget(this, FaxPrintText(FaxViewer->FileName())))
            return;
        FaxPrinter.PrintFaxFile();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::ExplorerButton1Click()
{
    try {
        // Needed although the dialog below does not let MultiPage be changed: SavePrintPreferences
        // writes all three options, so the stored MultiPage value has to be read first to be
        // written back unaltered.
        LoadPrintPreferences();
        FaxPrinter.SetFileName(FaxViewer->FileName());
        ChooseRangeOnce();
        if (HasFile()) {
            int answer = mrCancel;
            {
                TPrePrintForm d(this);
                // The page boxes are locked because they merely show which page will be printed;
                // the range is taken from ShownPage, not from them.
                d.FromPage->setEnabled(false);
                d.ToPage->setEnabled(false);
                d.FromPage->setValue(static_cast<int>(FaxViewer->ShownPage()));
                d.ToPage->setValue(static_cast<int>(FaxViewer->ShownPage()));
                d.PrintMultiPage->setEnabled(false);
                d.PrintHeader->setEnabled(true);
                d.PrintFooter->setEnabled(true);
                d.PrintHeader->setChecked(HeaderOption);
                d.PrintFooter->setChecked(FooterOption);
                CenterOnMainScreen(&d);
                answer = d.exec();
                HeaderOption = d.PrintHeader->isChecked();
                FooterOption = d.PrintFooter->isChecked();
            }
            SavePrintPreferences();
            if (answer == mrOk) {
                FaxPrinter.PrintFirstPage = FaxPrinter.PrintLastPage = static_cast<uint16_t>(FaxViewer->ShownPage());
                FaxPrinter.SetPrintScale(psFitToPage);
                // One page per sheet for this job, whatever MultiPageOption says; the saved option
                // is left alone.
                FaxPrinter.SetMultiPage(false);
                FaxPrinter.FaxHeader().SetEnabled(HeaderOption);
                FaxPrinter.FaxFooter().SetEnabled(FooterOption);
                if (ChoosePrintTarget(this, FaxPrintText(FaxViewer->FileName())))
                    FaxPrinter.PrintFaxFile();
            }
        }
    } catch (const std::exception& e) {
        ShowException(e);
    }
    // The single-page range must not linger, or the next full print would offer just that page.
    // This runs after a cancel or an exception too.
    FaxPrinter.PrintFirstPage = 1;
    FaxPrinter.PrintLastPage = FaxPrinter.PrintPageCount;
}

void TFaxViewer::PrinterSetupButtonClick()
{
    if (!HasFile())
        return;
    try {
        FaxPrinter.SetFileName(FaxViewer->FileName());
        // Gives the range dialog the whole fax to start from on first use. What the user picks
        // there stays in FaxPrinter and becomes the initial range in PrintButtonClick.
        ChooseRangeOnce();
        FaxPrinter.ChoosePrintRange();
        RangeChosen = true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TFaxViewer::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

void TFaxViewer::CloseButtonClick()
{
    close();
}
