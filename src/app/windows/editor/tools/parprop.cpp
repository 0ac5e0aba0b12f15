/*
 * Lets the user edit a paragraph's indents and spacing as text, while the dialog keeps the values
 * as whole twips. When it is shown, FormShow loads them through Editor and ShowValues writes them
 * into the edits. Each change of text comes back through EditChange, which turns it into twips
 * again, and OK hands the stored twips, not the texts, to Editor; Cancel hands over nothing.
 * Editor is an interface that must be set before the dialog is shown and must outlive it;
 * TRichParagraphEditor implements it for a document and a cursor.
 */
#include "app/windows/editor/tools/parprop.h"

#include <cmath>
#include <limits>
#include <optional>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/services/formplacement.h"
#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "platform/ui/uiservices.h"

namespace {

// A twip is 1/1440 inch. A point is 1/72 inch, hence 20 twips, and a centimetre is 1440 / 2.54,
// about 566.929 twips.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kTwipsPerCm = 566.929;
constexpr double kTwipsPerPoint = 1440.0 / 72.0;
// These four texts are the items of the two combo boxes and also the keys the code compares
// currentText() with, so the items and the comparisons must keep using the same constants.
constexpr char kInch[] = "Inch";
constexpr char kCm[] = "Cm";
constexpr char kSameAsLeft[] = "Same as Left Indent";
constexpr char kIndentedBy[] = "Indented by";
constexpr char kErrorCaption[] = "Morvane";

// The user's number format, without thousands separators either way: the
// dialog reads back every text it shows.
QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// Halves go to the even neighbour (the default rounding mode).
std::optional<int> RoundToTwips(double value)
{
    const double r = std::nearbyint(value);
    // Converting a double outside the range of int is undefined, so the range is tested before the
    // cast. Infinity and NaN also give no value.
    if (!std::isfinite(r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(r);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

// ---- the editor seen through its document and caret ----

TParagraphProps TRichParagraphEditor::CurrentParagraph() const
{
    // Reads at the cursor's position alone, whereas the setters below pass on the whole cursor,
    // including any selection it has.
    return Document.ParagraphAt(Cursor.position());
}

void TRichParagraphEditor::SetSpacing(int before, int after, int lineHeight)
{
    TRichDocument::SetSpacing(Cursor, before, after, lineHeight);
}

void TRichParagraphEditor::SetIndents(int first, int left, int right)
{
    TRichDocument::SetIndents(Cursor, first, left, right);
}

// ---- the dialog ----

TParagraphPropDlg::TParagraphPropDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("ParagraphPropDlg");
    setWindowTitle("Paragraph Properties");
    setModal(true);

    Label2 = new QLabel("Left Indent", this);
    LeftIndent = MakeEdit(this, "LeftIndent");
    LeftIndent->setProperty("Tag", 2);
    Label3 = new QLabel("Right Indent", this);
    RightIndent = MakeEdit(this, "RightIndent");
    RightIndent->setProperty("Tag", 3);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1 = new QLabel("First Indent", Bevel1);
    FirstIndentCombo = new QComboBox(Bevel1);
    FirstIndentCombo->setObjectName("FirstIndentCombo");
    FirstIndentCombo->addItems({kSameAsLeft, kIndentedBy});
    FirstIndentCombo->setToolTip("Specify special handling for first line indent");
    FirstIndent = MakeEdit(Bevel1, "FirstIndent");
    FirstIndent->setProperty("Tag", 1);
    // The items are longer than the room the form has for them.
    FirstIndentCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FirstIndentCombo->setMinimumContentsLength(7);
    FirstIndent->setMinimumWidth(56);
    auto* bevelLayout = new QGridLayout(Bevel1);
    bevelLayout->setContentsMargins(4, 2, 4, 2);
    bevelLayout->setSpacing(4);
    bevelLayout->addWidget(Label1, 0, 0, 1, 2);
    bevelLayout->addWidget(FirstIndentCombo, 1, 0);
    bevelLayout->addWidget(FirstIndent, 1, 1);

    Label8 = new QLabel("Space before (pts)", this);
    SpaceBeforePts = MakeEdit(this, "SpaceBeforePts");
    SpaceBeforePts->setToolTip("Specify spacing before paragraph in points (1 point=1/72 inch)");
    Label10 = new QLabel("Space after (pts)", this);
    SpaceAfterPts = MakeEdit(this, "SpaceAfterPts");
    SpaceAfterPts->setToolTip("Specify spacing after paragraph in points (1 point=1/72 inch)");
    Label9 = new QLabel("Line Height (pts)", this);
    LineHeightPts = MakeEdit(this, "LineHeightPts");
    LineHeightPts->setToolTip("Specify spacing between lines of paragraph in points (1 point=1/72 inch)");
    Label7 = new QLabel("Units", this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItems({kInch, kCm});
    ComboBox1->setToolTip("Change unit of measurement to inches or centimeters");

    Okbutton = new QPushButton("OK", this);
    Okbutton->setObjectName("Okbutton");
    Okbutton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(4);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(LeftIndent, 1, 0);
    grid->addWidget(Label3, 0, 1);
    grid->addWidget(RightIndent, 1, 1);
    grid->addWidget(Bevel1, 0, 2, 2, 1);
    grid->addWidget(Okbutton, 0, 3);
    grid->addWidget(CancelButton, 1, 3);
    grid->addWidget(Label8, 2, 0);
    grid->addWidget(SpaceBeforePts, 3, 0);
    grid->addWidget(Label10, 2, 1);
    grid->addWidget(SpaceAfterPts, 3, 1);
    grid->addWidget(Label9, 2, 2);
    grid->addWidget(LineHeightPts, 3, 2);
    grid->addWidget(Label7, 2, 3);
    grid->addWidget(ComboBox1, 3, 3);
    // expandedTo takes the larger value in each direction: a minimum hint of 510 by 120 would give
    // 510 by 137, so large fonts do not get cut off.
    setFixedSize(QSize(494, 137).expandedTo(minimumSizeHint()));
    SetHints();

    // Connected only after the widgets are built, so filling them above runs no handler. Each edit
    // passes itself along, which lets one EditChange serve them all.
    for (QLineEdit* e : {FirstIndent, LeftIndent, RightIndent, SpaceBeforePts, SpaceAfterPts, LineHeightPts})
        connect(e, &QLineEdit::textChanged, this, [this, e] { EditChange(e); });
    // activated() comes from the user's choice and not from setCurrentIndex(), so FormShow can
    // preset both boxes without running these handlers.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(FirstIndentCombo, &QComboBox::activated, this, [this] { FirstIndentComboClick(); });
    connect(Okbutton, &QPushButton::clicked, this, [this] { OkbuttonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TParagraphPropDlg::showEvent(QShowEvent* event)
{
    // The values are loaded here and not in the constructor, because the caller assigns Editor
    // after construction.
    FormShow();
    // The dialog always opens in the middle of the screen, whatever its
    // caller's centring said.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(CenteredTopLeft(frameGeometry().size(), s->geometry()));
    QDialog::showEvent(event);
}

// QDialog calls this for Escape and for the title bar's close button, so both end with the same
// result as the Cancel button.
void TParagraphPropDlg::reject()
{
    done(mrCancel);
}

bool TParagraphPropDlg::IsSpacing(const QLineEdit* edit) const
{
    // The unit of an edit follows from its object name: "SpaceBeforePts" contains PTS and is in
    // points, "LeftIndent" does not and follows the Units box. Renaming an edit can therefore
    // change how its number is read.
    return edit->objectName().toUpper().contains("PTS");
}

// Pairs each edit with the field that holds its twips. Gives null for any other edit; EditChange
// checks for that, but ShowValues does not, so an edit added to its list needs a branch here too.
int* TParagraphPropDlg::ValueOf(QLineEdit* edit)
{
    if (edit == FirstIndent)
        return &FirstIndentTwips;
    if (edit == LeftIndent)
        return &LeftIndentTwips;
    if (edit == RightIndent)
        return &RightIndentTwips;
    if (edit == SpaceBeforePts)
        return &SpaceBeforeTwips;
    if (edit == SpaceAfterPts)
        return &SpaceAfterTwips;
    if (edit == LineHeightPts)
        return &LineHeightTwips;
    return nullptr;
}

QString TParagraphPropDlg::UnitWord() const
{
    return ComboBox1->currentText() == kCm ? "centimeters" : "inches";
}

void TParagraphPropDlg::FormShow()
{
    // Without an Editor the fields keep what they hold and are shown as they are.
    if (Editor) {
        const TParagraphProps p = Editor->CurrentParagraph();
        FirstIndentTwips = p.FirstIndent;
        LeftIndentTwips = p.LeftIndent;
        RightIndentTwips = p.RightIndent;
        SpaceBeforeTwips = p.SpaceBefore;
        SpaceAfterTwips = p.SpaceAfter;
        LineHeightTwips = p.LineHeight;
    }
    // The unit and the first-indent choice must be set before ShowValues, since the text changes
    // it causes make EditChange read both boxes.
    ComboBox1->setCurrentIndex(ComboBox1->findText(kInch));
    // Both indents are full values, not one relative to the other. With 720 and 720 the box says
    // "Same as Left Indent" and the edit is disabled; with 1080 against 720 it says "Indented by"
    // and shows 0.75 inch, not the difference.
    const bool indented = FirstIndentTwips != LeftIndentTwips;
    FirstIndentCombo->setCurrentIndex(FirstIndentCombo->findText(indented ? kIndentedBy : kSameAsLeft));
    FirstIndent->setEnabled(indented);
    ShowValues();
    SetHints();
}

void TParagraphPropDlg::ShowValues()
{
    const QLocale locale = NumberLocale();
    const QString unit = ComboBox1->currentText();
    for (QLineEdit* e : {FirstIndent, LeftIndent, RightIndent, SpaceBeforePts, SpaceAfterPts, LineHeightPts}) {
        const int twips = *ValueOf(e);
        QString text;
        if (IsSpacing(e))
            text = locale.toString(qlonglong(std::nearbyint(twips / kTwipsPerPoint)));
        else if (unit == kInch)
            text = locale.toString(twips / kTwipsPerInch, 'f', 2);
        else if (unit == kCm)
            text = locale.toString(twips / kTwipsPerCm, 'f', 2);
        else
            text = locale.toString(twips);
        // A changed text fires textChanged, so EditChange stores what the text says: 100 twips
        // show as 0.07 inch and are stored as 101.
        e->setText(text);
    }
}

void TParagraphPropDlg::EditChange(QLineEdit* edit)
{
    int* value = ValueOf(edit);
    if (!value)
        return;
    const QString text = edit->text();
    // An empty edit counts as 0. Otherwise the number is scaled by its unit and rounded: 1.5
    // inches give 2160 twips, 2.54 cm give 1440, and 12 points give 240.
    std::optional<int> twips = 0;
    if (!text.isEmpty()) {
        bool ok = false;
        const double number = NumberLocale().toDouble(text, &ok);
        const QString unit = ComboBox1->currentText();
        if (ok) {
            if (IsSpacing(edit))
                twips = RoundToTwips(number * kTwipsPerPoint);
            else if (unit == kCm)
                twips = RoundToTwips(number * kTwipsPerCm);
            else if (unit == kInch)
                twips = RoundToTwips(number * kTwipsPerInch);
            else
                twips = RoundToTwips(number);
        }
        // A number too large for a length is as unusable as no number.
        if (!ok || !twips) {
            // Leaves before the assignment below, so the field keeps its last usable value while
            // the text stays as typed.
            ShowMessageBox(QString("'%1' is not a valid floating point value").arg(text), kErrorCaption,
                           mfOk | mfIconError);
            return;
        }
    }
    *value = *twips;
    // Setting the text runs EditChange again, this time for FirstIndent, which stores its twips.
    // It stops there, because only LeftIndent is copied on. This works while FirstIndent is
    // disabled, as that blocks only the user.
    if (edit == LeftIndent && FirstIndentCombo->currentText() == kSameAsLeft)
        FirstIndent->setText(LeftIndent->text());
}

void TParagraphPropDlg::ComboBox1Change()
{
    // The box already holds the new unit, so the stored twips are written in it and read back in
    // it.
    ShowValues();
    SetHints();
}

void TParagraphPropDlg::SetHints()
{
    const QString unit = UnitWord();
    LeftIndent->setToolTip("Specify left indent for the paragraph in " + unit);
    RightIndent->setToolTip("Specify right indent for the paragraph in " + unit);
    FirstIndent->setToolTip("Specify first line indent for the paragraph in " + unit);
}

void TParagraphPropDlg::FirstIndentComboClick()
{
    const bool same = FirstIndentCombo->currentText() == kSameAsLeft;
    // Copying the text is enough, since EditChange then updates the stored first indent. Going
    // back to "Indented by" keeps the copied number as a starting point and opens the edit for
    // typing.
    if (same)
        FirstIndent->setText(LeftIndent->text());
    FirstIndent->setEnabled(!same);
}

void TParagraphPropDlg::OkbuttonClick()
{
    if (Editor) {
        // All the values are passed on, including those the user did not touch. Without an Editor
        // the dialog just closes with mrOk.
        Editor->SetSpacing(SpaceBeforeTwips, SpaceAfterTwips, LineHeightTwips);
        Editor->SetIndents(FirstIndentTwips, LeftIndentTwips, RightIndentTwips);
    }
    done(mrOk);
}
