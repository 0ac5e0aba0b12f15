/*
 * Edits one cover template in a window made of a toolbar, the rich-text sheet and a bottom panel
 * with the description and the buttons. The constructor builds the widgets, then FormCreate adds
 * the editing buttons to the toolbar and restores the window's placement. Showing the window sets
 * the page, and the first activation puts the caret at the start of the sheet. Insert menu items
 * arrive in MenuItemClick, which looks them up in covers::kPlaceholders. The buttons, Escape and
 * the title bar's close end in done(), which saves the placement; the caller then reads the
 * widgets while the editor still exists.
 */
#include "app/windows/covers/covered.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/widgets/fieldlimit.h"
#include "app/windows/covers/placeholders.h"
#include "app/windows/editor/tools/editcommands.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr int kHelpContext = 1018;
constexpr int kClientWidth = 592;
constexpr int kClientHeight = 403;
// US Letter with half-inch margins, in twips.
constexpr int kPageWidth = 12240;
// An inch is 1440 twips: 12240 makes 8.5 inches, 15840 makes 11 and a margin of 720 makes half an
// inch.
constexpr int kPageHeight = 15840;
constexpr int kMargin = 720;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

// Takes its own copy of the caption, so the menu item keeps its mnemonic: "&Fax Number" gives "Fax
// Number".
QString WithoutMnemonic(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

} // namespace

TCoverEditor::TCoverEditor(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("CoverEditor");
    setWindowTitle("Cover Sheet Template Editor");
    setModal(true);

    WPCover = new TRichEdit(this);
    WPCover->setObjectName("WPCover");
    WPToolBar1 = new TRichToolBar(this);
    WPToolBar1->setObjectName("WPToolBar1");
    WPToolBar1->SetEditor(WPCover);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Label1 = new QLabel("&Description", Panel1);
    Label1->setObjectName("Label1");
    CoverDescription = new QLineEdit(Panel1);
    CoverDescription->setObjectName("CoverDescription");
    CoverDescription->setToolTip("Enter a description for this cover sheet template here");
    Label1->setBuddy(CoverDescription);
    // A starting limit of 35; the browser sets it again to the width of the open table's field
    // before it shows the editor.
    SetDescriptionWidth(kDescriptionLength);
    // Room for the whole description without scrolling.
    CoverDescription->setMinimumWidth(CoverDescription->fontMetrics().averageCharWidth() * kDescriptionLength + 12);
    HelpButton = MakeButton(Panel1, "HelpButton", "&Help", "Get Windows help for Cover Sheet Template Editor");
    InsertButton = MakeButton(Panel1, "InsertButton", "&Insert",
                              "Insert a field from the recipient data, or the current date and time");
    Zoombutton = MakeButton(Panel1, "Zoombutton", "100%", editcmd::kZoomHint);
    OKbutton = MakeButton(Panel1, "OKbutton", "&Accept", "Ok - save changes to this template");
    CancelButton = MakeButton(Panel1, "CancelButton", "Cance&l", "Cancel - do not save changes to this template");
    OKbutton->setDefault(true);
    // In a dialog, an auto-default button that has the focus takes over the Enter key. Turning
    // this off leaves Enter to OKbutton.
    for (QPushButton* b : {HelpButton, InsertButton, Zoombutton, CancelButton})
        b->setAutoDefault(false);

    InsertMenu = new QMenu(this);
    InsertMenu->setObjectName("InsertMenu");
    for (const covers::TPlaceholder& p : covers::kPlaceholders) {
        QAction* a = InsertMenu->addAction(p.Caption);
        a->setObjectName(p.MenuName);
        connect(a, &QAction::triggered, this, [this, a] { MenuItemClick(a); });
    }
    ZoomMenu = editcmd::MakeZoomMenu(this, [this](int percent) { SetZoom(percent); });
    // The check marks are set each time the menu is about to open, so they follow the sheet's
    // present zoom and need no upkeep elsewhere.
    connect(ZoomMenu, &QMenu::aboutToShow, this, [this] { ZoomMenuPopup(); });

    auto* panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(6, 4, 6, 4);
    panel->addWidget(Label1);
    panel->addWidget(CoverDescription, 1);
    panel->addSpacing(8);
    for (QPushButton* b : {HelpButton, InsertButton, Zoombutton, OKbutton, CancelButton})
        panel->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(WPToolBar1);
    layout->addWidget(WPCover, 1);
    layout->addWidget(Panel1);

    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(InsertButton, &QPushButton::clicked, this, [this] { InsertButtonClick(); });
    connect(Zoombutton, &QPushButton::clicked, this, [this] { ZoombuttonClick(); });
    connect(OKbutton, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(WPCover, &TRichEdit::StartSpellCheck, this, [this] { WPCoverStartSpellCheck(); });

    setTabOrder(WPCover, CoverDescription);
    setTabOrder(CoverDescription, HelpButton);
    setTabOrder(HelpButton, InsertButton);
    setTabOrder(InsertButton, Zoombutton);
    setTabOrder(Zoombutton, OKbutton);
    setTabOrder(OKbutton, CancelButton);

    resize(kClientWidth, kClientHeight);
    // Must follow the resize above, which would otherwise overwrite the restored size, and needs
    // WPToolBar1 and WPCover to exist.
    FormCreate();
}

void TCoverEditor::FormCreate()
{
    const editcmd::TEditorButtons b =
        editcmd::AddEditorButtons(WPToolBar1, WPCover, "CoverDocPageBreakButton", "CoverParagraphSetupbutton",
                                  "CoverDocWordWrapButton", "CoverDefFontbutton");
    CoverDocPageBreakButton = b.PageBreak;
    CoverParagraphSetupbutton = b.Paragraph;
    CoverDocWordWrapButton = b.WordWrap;
    CoverDefFontbutton = b.DefaultFont;
    // Word wrap is off in a new editor, so the hint offers to turn it on.
    CoverDocWordWrapButton->setToolTip(editcmd::kWrapOnHint);
    RestoreFormPlacement(this);
}

void TCoverEditor::SetDescriptionWidth(int width)
{
    LimitToField(CoverDescription, width);
}

void TCoverEditor::showEvent(QShowEvent* e)
{
    FormShow();
    QDialog::showEvent(e);
    // A window without a window manager is never activated.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TCoverEditor::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

// Runs at showing, after the browser has loaded the sheet, so a loaded template gets this page
// layout as well as a new one.
void TCoverEditor::FormShow()
{
    WPCover->SetPageLayout(kPageWidth, kPageHeight, kMargin, kMargin, kMargin, kMargin);
    WPCover->Repaint();
}

void TCoverEditor::FormActivate()
{
    // Once: a child dialog closing activates the window again, and the caret
    // must stay where the user left it.
    if (Activated)
        return;
    // Set before the calls below, so that an activation arriving during them returns at once.
    Activated = true;
    WPCover->Reformat();
    WPCover->CaretToStart();
    WPCover->setFocus();
}

void TCoverEditor::FormClose()
{
    SaveFormPlacement(this);
}

// The placement is saved before QDialog::done() hides the window. Closing from the title bar
// reaches this through reject().
void TCoverEditor::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TCoverEditor::reject()
{
    done(mrCancel);
}

void TCoverEditor::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

// Finds the placeholder by caption, ignoring mnemonics and case: "&Fax Number" is compared as "FAX
// NUMBER". The captions in kPlaceholders must therefore differ in more than those, since the first
// match wins. A caption that matches none inserts nothing.
void TCoverEditor::MenuItemClick(QAction* item)
{
    const QString caption = WithoutMnemonic(item->text()).toUpper();
    for (const covers::TPlaceholder& p : covers::kPlaceholders) {
        if (caption == WithoutMnemonic(p.Caption).toUpper()) {
            WPCover->InsertInsertPoint(p.Tag, covers::kPlaceholderMarker, p.Text);
            // Gives the focus back to the sheet so the user can go on typing there.
            WPCover->setFocus();
            return;
        }
    }
}

void TCoverEditor::InsertButtonClick()
{
    PopupUnderButton(InsertButton, InsertMenu);
}

void TCoverEditor::ZoombuttonClick()
{
    PopupUnderButton(Zoombutton, ZoomMenu);
}

void TCoverEditor::ZoomMenuPopup()
{
    editcmd::CheckZoom(ZoomMenu, WPCover->Zooming());
}

void TCoverEditor::SetZoom(int percent)
{
    WPCover->SetZooming(percent);
    // The caption is made from the zoom read back from the sheet and not from percent, so the
    // button shows what is in effect.
    Zoombutton->setText(editcmd::ZoomCaption(WPCover->Zooming()));
}

void TCoverEditor::WPCoverStartSpellCheck()
{
    editcmd::SpellCheck(WPCover);
}
