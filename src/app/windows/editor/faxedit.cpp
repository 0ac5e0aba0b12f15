/*
 * Builds a modal dialog whose stacked pages hold two rich-text editors and a form of recipient
 * edits, and moves text into them from the phone book and from stored cover templates. The
 * constructor creates and wires the widgets, then calls FormCreate, which needs them all in place.
 * Page buttons drive both the stack and the zoom button; CurrentEditor reads those buttons, so one
 * zoom menu serves two editors. Showing the window sets the page layouts, and the first activation
 * resets page, carets and focus once. Closing runs through done, which saves the window placement
 * before the dialog ends.
 */
#include "app/windows/editor/faxedit.h"

#include <exception>

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/faxtables.h"
#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/widgets/entedit.h"
#include "app/widgets/fieldlimit.h"
#include "app/windows/covers/coverbr.h"
#include "app/windows/covers/placeholders.h"
#include "app/windows/editor/tools/editcommands.h"
#include "app/windows/editor/tools/modal.h"
#include "app/windows/editor/tools/richeditio.h"
#include "app/windows/phonebook/phonebk.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"
#include "platform/tables/table.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr int kHelpContext = 1015;
constexpr int kClientWidth = 592;
constexpr int kClientHeight = 403;
// US Letter with half-inch margins, in twips.
constexpr int kPageWidth = 12240;
constexpr int kPageHeight = 15840;
constexpr int kMargin = 720;
constexpr char kErrorCaption[] = "Morvane";
constexpr char kLoadTemplateCaption[] = "Load Template";
constexpr char kLoadTemplateHint[] = "Load Cover Sheet from Template";
constexpr char kCutText[] = "The %1 \"%2\" is longer than the %3 characters this fax can hold; it was cut to \"%4\".";

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Push buttons inside a QDialog are auto-default, so a focused one would take Enter. Turning
    // that off leaves Enter to OKButton, which the constructor makes the default.
    b->setAutoDefault(false);
    return b;
}

// The width counts characters, not pixels. It is the starting limit, which LimitToTable can later
// replace with the field size of an open table.
TEnterEdit* MakeEdit(QWidget* parent, const char* name, int width, const char* hint)
{
    auto* e = new TEnterEdit(parent);
    e->setObjectName(name);
    e->setToolTip(hint);
    LimitToField(e, width);
    return e;
}

// The time as the desktop writes it in full, without the zone Qt's long
// format adds: a cover sheet shows the time of day.
QString LongTime(const QTime& time)
{
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // Quotes mark literal text in a Qt time format, so a t between them belongs to a word and
        // stays. The quotes themselves are copied too, since toString needs them to recognise the
        // literal.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    // Dropping the zone can leave the space that stood before it. With US English, "h:mm:ss AP t"
    // becomes "h:mm:ss AP " and is trimmed, giving for example "9:30:00 AM".
    return QLocale().toString(time, out.trimmed());
}

void ShowError(const std::exception& e)
{
    ShowMessageBox(QString::fromLocal8Bit(e.what()), kErrorCaption, mfOk | mfIconError);
}

} // namespace

TFaxEditor::TFaxEditor(TFaxTables& tables, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Tables(tables)
{
    setObjectName("FaxEditor");
    setWindowTitle("Fax Editor");
    setModal(true);

    // ---- the three pages ----
    Notebook = new QStackedWidget(this);
    Notebook->setObjectName("Notebook");

    auto* coverPage = new QWidget(Notebook);
    // The object names of the pages are more than labels: Page looks a page up by them and
    // CurrentPage returns them.
    coverPage->setObjectName(kCoverPage);
    WPCover = new TRichEdit(coverPage);
    WPCover->setObjectName("WPCover");
    WPToolCover = new TRichToolBar(coverPage);
    WPToolCover->setObjectName("WPToolCover");
    WPToolCover->SetEditor(WPCover);
    auto* coverLayout = new QVBoxLayout(coverPage);
    coverLayout->setContentsMargins(0, 0, 0, 0);
    coverLayout->setSpacing(0);
    coverLayout->addWidget(WPToolCover);
    coverLayout->addWidget(WPCover, 1);

    auto* docPage = new QWidget(Notebook);
    docPage->setObjectName(kDocumentPage);
    WPDoc = new TRichEdit(docPage);
    WPDoc->setObjectName("WPDoc");
    WPToolDoc = new TRichToolBar(docPage);
    WPToolDoc->setObjectName("WPToolDoc");
    WPToolDoc->SetEditor(WPDoc);
    auto* docLayout = new QVBoxLayout(docPage);
    docLayout->setContentsMargins(0, 0, 0, 0);
    docLayout->setSpacing(0);
    docLayout->addWidget(WPToolDoc);
    docLayout->addWidget(WPDoc, 1);

    auto* recipientPage = new QWidget(Notebook);
    recipientPage->setObjectName(kRecipientPage);
    Recipient = MakeEdit(recipientPage, "Recipient", kRecipientLength, "Enter recipient name here");
    FaxNumber = MakeEdit(recipientPage, "FaxNumber", kFaxNumberLength, "Enter recipient fax number here");
    Subject = MakeEdit(recipientPage, "Subject", kSubjectLength, "Enter subject (topic) of fax here");
    RecipientLabel = new QLabel("R&ecipient", recipientPage);
    FaxNumberLabel = new QLabel("Fax N&umber", recipientPage);
    SubjectLabel = new QLabel("&Subject", recipientPage);
    // With a buddy set, the underlined letter of the label moves the focus to the edit, so Alt+E
    // reaches Recipient.
    RecipientLabel->setBuddy(Recipient);
    FaxNumberLabel->setBuddy(FaxNumber);
    SubjectLabel->setBuddy(Subject);
    AddressButton = MakeButton(recipientPage, "AddressButton", "&Phonebook", "Click here to access the Phone Book");
    // Each edit is as wide as its field.
    const int charWidth = Subject->fontMetrics().averageCharWidth();
    // An average character 7 pixels wide gives Recipient at least 35 * 7 + 12 = 257 pixels. These
    // minimums use the built-in lengths and do not follow a later LimitToTable.
    Recipient->setMinimumWidth(charWidth * kRecipientLength + 12);
    FaxNumber->setMinimumWidth(charWidth * kFaxNumberLength + 12);
    Subject->setMinimumWidth(charWidth * kSubjectLength + 12);
    auto* grid = new QGridLayout(recipientPage);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->addWidget(RecipientLabel, 0, 0);
    grid->addWidget(Recipient, 0, 1);
    grid->addWidget(AddressButton, 0, 2);
    grid->addWidget(FaxNumberLabel, 1, 0);
    grid->addWidget(FaxNumber, 1, 1, Qt::AlignLeft);
    grid->addWidget(SubjectLabel, 2, 0);
    grid->addWidget(Subject, 2, 1, 1, 2);
    // Column 3 and row 3 hold no widgets. They take up the spare space when the window grows,
    // which keeps the form together at the top left.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    // The stack shows the first page added to it, here the cover, until FormCreate switches to the
    // recipient page. The order has no other effect, because pages are chosen by name.
    Notebook->addWidget(coverPage);
    Notebook->addWidget(docPage);
    Notebook->addWidget(recipientPage);

    // ---- the bottom bar ----
    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName("ButtonPanel");
    Helpbutton = MakeButton(ButtonPanel, "Helpbutton", "&Help", "Get Windows help for Fax Editor");
    RecipientButton = MakeButton(ButtonPanel, "RecipientButton", "&Recipient Info", "Edit the recipient information");
    DocumentButton = MakeButton(ButtonPanel, "DocumentButton", "&Fax Document", "Edit the fax document");
    CoverButton = MakeButton(ButtonPanel, "CoverButton", "&Cover Sheet", "Edit the optional fax cover sheet");
    Zoombutton = MakeButton(ButtonPanel, "Zoombutton", "100%", editcmd::kZoomHint);
    OKButton = MakeButton(ButtonPanel, "OKButton", "&Accept", "Ok - save changes to this fax");
    CancelButton = MakeButton(ButtonPanel, "CancelButton", "Cance&l", "Cancel - do not save changes to this fax");
    OKButton->setDefault(true);
    PageButtons = new QButtonGroup(this);
    PageButtons->setExclusive(true);
    for (QPushButton* b : {RecipientButton, DocumentButton, CoverButton}) {
        b->setCheckable(true);
        PageButtons->addButton(b);
    }
    // Matches the page FormCreate shows. The zoom button starts hidden for the same reason: the
    // recipient page has no rich-text editor to zoom.
    RecipientButton->setChecked(true);
    Zoombutton->hide();
    // The callback names no editor. SetZoom asks CurrentEditor when an item is chosen, so the same
    // menu works for the document and the cover.
    ZoomMenu = editcmd::MakeZoomMenu(this, [this](int percent) { SetZoom(percent); });
    // The tick has to be set afresh at each opening, since the editor in use, and with it the
    // zoom, may have changed since the last one.
    connect(ZoomMenu, &QMenu::aboutToShow, this, [this] { ZoomMenuPopup(); });

    auto* bar = new QHBoxLayout(ButtonPanel);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(Helpbutton);
    bar->addSpacing(8);
    for (QPushButton* b : {RecipientButton, DocumentButton, CoverButton})
        bar->addWidget(b);
    bar->addWidget(Zoombutton);
    bar->addStretch();
    bar->addWidget(OKButton);
    bar->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Notebook, 1);
    layout->addWidget(ButtonPanel);

    connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(RecipientButton, &QPushButton::clicked, this, [this] { RecipientButtonClick(); });
    connect(DocumentButton, &QPushButton::clicked, this, [this] { DocumentButtonClick(); });
    connect(CoverButton, &QPushButton::clicked, this, [this] { CoverButtonClick(); });
    connect(Zoombutton, &QPushButton::clicked, this, [this] { ZoombuttonClick(); });
    // Calls done with the mr code directly, because QDialog::accept would end the dialog with Qt's
    // own Accepted value instead.
    connect(OKButton, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(AddressButton, &QPushButton::clicked, this, [this] { AddressButtonClick(); });
    connect(WPCover, &TRichEdit::StartSpellCheck, this, [this] { editcmd::SpellCheck(WPCover); });
    connect(WPDoc, &TRichEdit::StartSpellCheck, this, [this] { editcmd::SpellCheck(WPDoc); });

    setTabOrder(Recipient, AddressButton);
    setTabOrder(AddressButton, FaxNumber);
    setTabOrder(FaxNumber, Subject);

    // The default size is set before FormCreate, which ends with RestoreFormPlacement; in the
    // other order this line would override a restored size.
    resize(kClientWidth, kClientHeight);
    FormCreate();
}

// Adds the editing buttons to both toolbars and keeps pointers to them. It relies on the editors
// and toolbars made by the constructor, and its last steps choose the first page and restore the
// window placement.
void TFaxEditor::FormCreate()
{
    const editcmd::TEditorButtons doc = editcmd::AddEditorButtons(
        WPToolDoc, WPDoc, "DocPageBreakButton", "ParagraphSetupButton", "DocWordWrapButton", "DocDefFontbutton");
    DocPageBreakButton = doc.PageBreak;
    ParagraphSetupButton = doc.Paragraph;
    DocWordWrapButton = doc.WordWrap;
    DocDefFontbutton = doc.DefaultFont;
    DocWordWrapButton->setToolTip(editcmd::kWrapOnHint);

    const editcmd::TEditorButtons cover =
        editcmd::AddEditorButtons(WPToolCover, WPCover, "CoverDocPageBreakButton", "CoverParagraphSetupbutton",
                                  "CoverDocWordWrapButton", "CoverDefFontbutton");
    CoverDocPageBreakButton = cover.PageBreak;
    CoverParagraphSetupbutton = cover.Paragraph;
    CoverDocWordWrapButton = cover.WordWrap;
    CoverDefFontbutton = cover.DefaultFont;
    CoverDocWordWrapButton->setToolTip(editcmd::kWrapOnHint);
    LoadCoverButton = editcmd::MakeToolButton(WPToolCover, "LoadCoverButton", kLoadTemplateHint, kLoadTemplateCaption);
    LoadCoverButton->setAutoRaise(false);
    WPToolCover->AddControl(LoadCoverButton);
    connect(LoadCoverButton, &QToolButton::clicked, this, [this] { LoadCoverButtonClick(); });

    ShowPage(kRecipientPage);
    RestoreFormPlacement(this);
}

// Replaces the limits set by the constructor, so that the fields of the given table decide how
// much can be typed or picked. The fields are looked up by name, so the table must have all three.
void TFaxEditor::LimitToTable(TTable& faxTable)
{
    LimitToField(Recipient, faxTable.FieldByName("RECIPIENT").Size());
    LimitToField(FaxNumber, faxTable.FieldByName("PHONE").Size());
    LimitToField(Subject, faxTable.FieldByName("SUBJECT").Size());
}

QWidget* TFaxEditor::Page(const char* name) const
{
    // The direct-children option matters: the recipient page and the edit on it are both named
    // "Recipient". The edit lies one level deeper, so this search can find only the page.
    return Notebook->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void TFaxEditor::ShowPage(const char* name)
{
    Notebook->setCurrentWidget(Page(name));
}

QString TFaxEditor::CurrentPage() const
{
    return Notebook->currentWidget()->objectName();
}

TRichEdit* TFaxEditor::CurrentEditor() const
{
    // Goes by the checked button and not by the stack, so a page change must keep the two in step.
    // A click does that by itself; code that changes the page has to do both.
    return DocumentButton->isChecked() ? WPDoc : WPCover;
}

// ---- showing and closing ----

void TFaxEditor::showEvent(QShowEvent* e)
{
    // Runs before the base class handles the event, so the page layouts are in place by the time
    // the window is first painted.
    FormShow();
    QDialog::showEvent(e);
    // A window without a window manager is never activated.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TFaxEditor::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TFaxEditor::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TFaxEditor::FormShow()
{
    for (TRichEdit* editor : {WPDoc, WPCover}) {
        // Sizes are in twips, 1440 to the inch: 12240 is 8.5 inches and 15840 is 11. Two margins
        // of 720 leave a text width of 10800, or 7.5 inches.
        editor->SetPageLayout(kPageWidth, kPageHeight, kMargin, kMargin, kMargin, kMargin);
        editor->Repaint();
    }
}

void TFaxEditor::FormActivate()
{
    // Once: a child dialog closing activates the window again, and the page
    // and the carets must stay where the user left them.
    if (Activated)
        return;
    // Set before the work starts. Both the timer from showEvent and the WindowActivate event lead
    // here, and whichever comes second must find the flag already set.
    Activated = true;
    // setChecked does not emit clicked, so the handler is called by hand to switch the page and
    // hide the zoom button.
    RecipientButton->setChecked(true);
    RecipientButtonClick();
    WPCover->Reformat();
    WPDoc->Reformat();
    WPDoc->CaretToStart();
    WPCover->CaretToStart();
    Recipient->setFocus();
}

void TFaxEditor::FormResize()
{
    WPDoc->Repaint();
}

void TFaxEditor::FormClose()
{
    SaveFormPlacement(this);
}

void TFaxEditor::done(int result)
{
    // The placement is saved while the window is still open, because QDialog::done hides it.
    FormClose();
    QDialog::done(result);
}

void TFaxEditor::reject()
{
    // QDialog::reject would report Qt's Rejected value. Going through done gives the caller the
    // same code as the Cancel button and saves the placement as well.
    done(mrCancel);
}

void TFaxEditor::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

// ---- pages and zoom ----

void TFaxEditor::RecipientButtonClick()
{
    ShowPage(kRecipientPage);
    Zoombutton->hide();
}

void TFaxEditor::DocumentButtonClick()
{
    ShowPage(kDocumentPage);
    ShowZoomOf(WPDoc);
}

void TFaxEditor::CoverButtonClick()
{
    ShowPage(kCoverPage);
    ShowZoomOf(WPCover);
}

void TFaxEditor::ShowZoomOf(TRichEdit* editor)
{
    // Each editor keeps its own zoom, so the caption is read again on every page change: with the
    // document at 80 and the cover at 100 it switches between "80%" and "100%".
    Zoombutton->setText(editcmd::ZoomCaption(editor->Zooming()));
    Zoombutton->show();
    editor->setFocus();
}

void TFaxEditor::ZoombuttonClick()
{
    PopupUnderButton(Zoombutton, ZoomMenu);
}

void TFaxEditor::ZoomMenuPopup()
{
    editcmd::CheckZoom(ZoomMenu, CurrentEditor()->Zooming());
}

void TFaxEditor::SetZoom(int percent)
{
    CurrentEditor()->SetZooming(percent);
    Zoombutton->setText(editcmd::ZoomCaption(percent));
}

// ---- the phone book ----

void TFaxEditor::SetPickedText(QLineEdit* edit, const QString& text, const QString& what)
{
    // SetFieldText returns false when the text had to be cut. The message then quotes the full
    // text and what the edit kept, so the edit has to be filled before its text is read.
    if (!SetFieldText(edit, text))
        ShowInformation(QString::fromLatin1(kCutText).arg(what, text).arg(edit->maxLength()).arg(edit->text()));
}

void TFaxEditor::AddressButtonClick()
{
    TPhoneBook book(this);
    if (!Tables.OpenPhoneDBF(book.PhoneTable, book.PhoneApollo))
        return;
    CenterOnMainScreen(&book);
    // The phone book is used here for picking: OK and Cancel take the place of Close, and any
    // result but mrOk leaves the edits as they were.
    book.Closebutton->hide();
    book.OKButton->show();
    book.Cancelbutton->show();
    if (editcmd::ShowModal(book) != mrOk)
        return;
    SetPickedText(Recipient, book.ChosenName, QStringLiteral("name"));
    SetPickedText(FaxNumber, book.ChosenPhone, QStringLiteral("fax number"));
}

// ---- cover templates ----

void TFaxEditor::LoadCoverButtonClick()
{
    if (!Tables.OpenCoverDBF())
        return;
    // The browser lives inside this block, so it is destroyed before the table is closed below.
    // Catching the exception here also makes sure that the Close is reached after a failed load.
    try {
        TCoverBrowse browser(Tables, this);
        CenterOnMainScreen(&browser);
        browser.SetPickingMode();
        if (editcmd::ShowModal(browser) == mrOk) {
            TRichEditIo io(*WPCover);
            WPCover->Clear();
            // Reads the COVER field of the table's current record, so nothing may move the table
            // between the pick in the browser and this line.
            Tables.LoadRichText(io, Tables.CoverTable.FieldByName("COVER"), Tables.CoverApollo);
            WPCover->Reformat();
            // Fills the placeholders once, with the values of this moment. It has to follow the
            // load, which brings the placeholders into the document.
            WPCover->MergeInsertPoints(
                [this](int tag, const QString& present) { return WPCoverGetTextToInsert(tag, present); });
            WPCover->SetInsertPointMarkersHidden(true);
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    Tables.CoverTable.Close();
}

// Answers for one placeholder, chosen by its tag. An empty edit still returns a text, an empty
// one, which blanks the placeholder; nullopt is kept for tags the switch does not know.
std::optional<QString> TFaxEditor::WPCoverGetTextToInsert(int tag, const QString&)
{
    QString text;
    switch (tag) {
    case covers::kTagRecipient: text = Recipient->text(); break;
    case covers::kTagFaxNumber: text = FaxNumber->text(); break;
    case covers::kTagSubject: text = Subject->text(); break;
    case covers::kTagDate: text = QLocale().toString(Ui().Clock->Now().date(), QLocale::ShortFormat); break;
    case covers::kTagTime: text = LongTime(Ui().Clock->Now().time()); break;
    default: return std::nullopt;
    }
    InsertTextBuffer = text.left(kPlaceholderTextLength);
    return InsertTextBuffer;
}
