/*
 * Builds a toolbar of grouped buttons and two combo boxes and keeps it in step with one editor at
 * a time. The constructor makes the actions and wires them once, while SetEditor swaps the editor
 * beneath them, so handlers look up editor_ when they run. Data flows both ways: a handler merges
 * a format into the editor or calls one of its commands, and the editor's signals lead back to
 * UpdateFromEditor, which redraws checks, combos and enabled states. That refresh must not start
 * commands itself, so the handlers hang on triggered and textActivated, which Qt does not emit
 * when code sets a state.
 */
#include "platform/richtext/view/richtoolbar.h"

#include "platform/richtext/view/flowlayout.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/toolicons.h"

#include <QActionGroup>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using richtext::ToolIcon;
using richtext::TToolIcon;

namespace {

// Sizes offered in the list (others may be typed), and the range a typed one may have.
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr double kMinFontSize = 1;
constexpr double kMaxFontSize = 1638;

// The text is also the source of the button's object name (see Button), so rewording it renames
// the widget.
struct TButtonText {
    const char* text;
    const char* tip;
};
const TButtonText kNormal = {"Normal", "Normal text: no bold, italic or underline"};
const TButtonText kBold = {"Bold", "Bold (Ctrl+B)"};
const TButtonText kItalic = {"Italic", "Italic (Ctrl+I)"};
const TButtonText kUnderline = {"Underline", "Underline (Ctrl+U)"};
const TButtonText kLeft = {"Align Left", "Align left (Ctrl+L)"};
const TButtonText kRight = {"Align Right", "Align right (Ctrl+R)"};
const TButtonText kJustify = {"Justify", "Justify: align both edges (Ctrl+J)"};
const TButtonText kCenter = {"Centre", "Centre (Ctrl+E)"};
const TButtonText kColour = {"Text Colour", "Text colour"};
const TButtonText kUndo = {"Undo", "Undo (Ctrl+Z)"};
const TButtonText kRedo = {"Redo", "Redo (Ctrl+Y)"};
const TButtonText kCopy = {"Copy", "Copy (Ctrl+C)"};
const TButtonText kCut = {"Cut", "Cut (Ctrl+X)"};
const TButtonText kPaste = {"Paste", "Paste (Ctrl+V)"};
const TButtonText kSpell = {"Spell Check", "Check the spelling"};
constexpr char kFontTip[] = "Font";
constexpr char kSizeTip[] = "Font size in points";
constexpr char kOtherColour[] = "Other colour...";
// Room between groups of buttons, and between rows when they run on.
constexpr int kGroupSpacing = 10;
constexpr int kRowSpacing = 2;
constexpr int kIconSize = 16;
constexpr int kFontNameChars = 14;

// The parent owns the action. The keys named in the tips are plain text here: no shortcut is set
// on the action, and the editor handles those keys itself.
QAction* MakeAction(QObject* parent, TToolIcon icon, const TButtonText& t, bool checkable = false)
{
    auto* a = new QAction(ToolIcon(icon), QString::fromLatin1(t.text), parent);
    a->setToolTip(QString::fromLatin1(t.tip));
    a->setCheckable(checkable);
    return a;
}

// Four significant digits without trailing zeros: 12 gives "12", 10.5 gives "10.5", and the
// largest size, 1638, still fits whole.
QString SizeText(double size)
{
    return QString::number(size, 'g', 4);
}

} // namespace

// The order matters: the colour menu is filled in this order, and a test picks red as entry 3,
// counting from 0.
QList<QPair<QString, QColor>> TRichToolBar::StandardColours()
{
    return {{"Black", Qt::black},
            {"Dark Grey", QColor(0x40, 0x40, 0x40)},
            {"Grey", QColor(0x80, 0x80, 0x80)},
            {"Red", QColor(0xc0, 0, 0)},
            {"Dark Red", QColor(0x80, 0, 0)},
            {"Blue", QColor(0, 0, 0xc0)},
            {"Navy", QColor(0, 0, 0x80)},
            {"Green", QColor(0, 0x80, 0)}};
}

TRichToolBar::TRichToolBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("RichToolBar");
    flow_ = new TFlowLayout(this, kGroupSpacing, kRowSpacing);
    flow_->setContentsMargins(4, 2, 4, 2);

    FontName = new QFontComboBox(this);
    FontName->setObjectName("FontName");
    FontName->setToolTip(kFontTip);
    // Both combos take the focus by click but not by Tab. Their handlers hand it back to the
    // editor once a value is chosen.
    FontName->setFocusPolicy(Qt::ClickFocus);
    FontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FontName->setMinimumContentsLength(kFontNameChars);
    FontSize = new QComboBox(this);
    FontSize->setObjectName("FontSize");
    FontSize->setToolTip(kSizeTip);
    FontSize->setEditable(true);
    // A typed size such as 13 is applied but does not join the list.
    FontSize->setInsertPolicy(QComboBox::NoInsert);
    FontSize->setFocusPolicy(Qt::ClickFocus);
    for (int s : kSizes)
        FontSize->addItem(QString::number(s));
    // The combo box owns the validator, which guards what is typed. ApplyFontSize checks the range
    // again because code can set the text too.
    FontSize->setValidator(new QDoubleValidator(kMinFontSize, kMaxFontSize, 1, FontSize));
    FontSize->setMinimumContentsLength(3);
    FontSize->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddGroup({FontName, FontSize});

    NormalAction = MakeAction(this, TToolIcon::tiNormal, kNormal);
    BoldAction = MakeAction(this, TToolIcon::tiBold, kBold, true);
    ItalicAction = MakeAction(this, TToolIcon::tiItalic, kItalic, true);
    UnderlineAction = MakeAction(this, TToolIcon::tiUnderline, kUnderline, true);

    ColourAction = MakeAction(this, TToolIcon::tiColour, kColour);
    ColourMenu = new QMenu(this);
    for (const auto& [name, colour] : StandardColours()) {
        QAction* a = ColourMenu->addAction(ToolIcon(TToolIcon::tiColour, colour), name);
        // The entry keeps its own copy of the colour, since the list being walked is a temporary
        // that is gone when the user picks.
        connect(a, &QAction::triggered, this, [this, c = colour] { SetColour(c); });
    }
    ColourMenu->addSeparator();
    connect(ColourMenu->addAction(kOtherColour), &QAction::triggered, this, [this] {
        // Cancelling the dialog returns an invalid colour, which leaves the text as it was.
        const QColor c = QColorDialog::getColor(Qt::black, this);
        if (c.isValid())
            SetColour(c);
    });
    ColourAction->setMenu(ColourMenu);
    QToolButton* colour = Button(ColourAction);
    // A click opens the menu at once, so ColourAction needs no triggered handler; the menu's
    // entries do the work.
    colour->setPopupMode(QToolButton::InstantPopup);
    AddGroup({Button(NormalAction), Button(BoldAction), Button(ItalicAction), Button(UnderlineAction), colour});

    // A QActionGroup is exclusive by default: checking one alignment unchecks the others, which
    // lets UpdateFromEditor set just the one that applies.
    alignments_ = new QActionGroup(this);
    AlignLeftAction = MakeAction(this, TToolIcon::tiAlignLeft, kLeft, true);
    AlignRightAction = MakeAction(this, TToolIcon::tiAlignRight, kRight, true);
    AlignJustifyAction = MakeAction(this, TToolIcon::tiAlignJustify, kJustify, true);
    AlignCenterAction = MakeAction(this, TToolIcon::tiAlignCenter, kCenter, true);
    for (QAction* a : {AlignLeftAction, AlignRightAction, AlignJustifyAction, AlignCenterAction})
        alignments_->addAction(a);
    AddGroup(
        {Button(AlignLeftAction), Button(AlignRightAction), Button(AlignJustifyAction), Button(AlignCenterAction)});

    UndoAction = MakeAction(this, TToolIcon::tiUndo, kUndo);
    RedoAction = MakeAction(this, TToolIcon::tiRedo, kRedo);
    AddGroup({Button(UndoAction), Button(RedoAction)});
    CopyAction = MakeAction(this, TToolIcon::tiCopy, kCopy);
    CutAction = MakeAction(this, TToolIcon::tiCut, kCut);
    PasteAction = MakeAction(this, TToolIcon::tiPaste, kPaste);
    SpellCheckAction = MakeAction(this, TToolIcon::tiSpellCheck, kSpell);
    AddGroup({Button(CopyAction), Button(CutAction), Button(PasteAction), Button(SpellCheckAction)});

    // Every command acts on the editor of the moment and gives it the focus back.
    auto on = [this](QAction* a, auto fn) {
        // It must be triggered and not toggled: UpdateFromEditor calls setChecked, which emits
        // toggled, and the refresh would then format the text. fn is copied because the connection
        // outlives the constructor.
        connect(a, &QAction::triggered, this, [this, fn](bool checked) {
            if (!editor_)
                return;
            fn(editor_.data(), checked);
            editor_->setFocus();
        });
    };
    // Merging touches just the properties set in f, so family, size and colour survive.
    on(NormalAction, [](TRichEdit* e, bool) {
        QTextCharFormat f;
        f.setFontWeight(QFont::Normal);
        f.setFontItalic(false);
        f.setFontUnderline(false);
        e->MergeCurrentCharFormat(f);
    });
    // The flag is the state after the click, so a second click on bold text sends the normal
    // weight.
    on(BoldAction, [](TRichEdit* e, bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        e->MergeCurrentCharFormat(f);
    });
    on(ItalicAction, [](TRichEdit* e, bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        e->MergeCurrentCharFormat(f);
    });
    on(UnderlineAction, [](TRichEdit* e, bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        e->MergeCurrentCharFormat(f);
    });
    on(AlignLeftAction, [](TRichEdit* e, bool) { e->SetAlignment(Qt::AlignLeft); });
    on(AlignRightAction, [](TRichEdit* e, bool) { e->SetAlignment(Qt::AlignRight); });
    on(AlignJustifyAction, [](TRichEdit* e, bool) { e->SetAlignment(Qt::AlignJustify); });
    on(AlignCenterAction, [](TRichEdit* e, bool) { e->SetAlignment(Qt::AlignHCenter); });
    on(UndoAction, [](TRichEdit* e, bool) { e->Undo(); });
    on(RedoAction, [](TRichEdit* e, bool) { e->Redo(); });
    on(CopyAction, [](TRichEdit* e, bool) { e->Copy(); });
    on(CutAction, [](TRichEdit* e, bool) { e->Cut(); });
    on(PasteAction, [](TRichEdit* e, bool) { e->Paste(); });
    on(SpellCheckAction, [](TRichEdit* e, bool) { e->RequestSpellCheck(); });

    // textActivated reports a user's choice and not a text set by code. The chosen family replaces
    // the whole family list of the format.
    connect(FontName, &QFontComboBox::textActivated, this, [this](const QString& family) {
        if (!editor_)
            return;
        QTextCharFormat f;
        f.setFontFamilies(QStringList{family});
        editor_->MergeCurrentCharFormat(f);
        editor_->setFocus();
    });
    connect(FontSize, &QComboBox::textActivated, this, [this] { ApplyFontSize(); });
    // Another program can change the clipboard without the editor raising a signal, so Paste has
    // to listen for itself.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateClipboard(); });
    // This must stay last, because SetEditor touches the actions and both combos made above. It
    // starts the toolbar disabled.
    SetEditor(nullptr);
}

// The default action gives the button its icon, tip, checked and enabled state, so the rest of the
// class deals with actions alone. Without focus by click, the caret stays in the editor.
QToolButton* TRichToolBar::Button(QAction* action)
{
    auto* b = new QToolButton(this);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(kIconSize, kIconSize));
    // text() returns a copy, so removing the spaces leaves the action alone: "Align Left" gives
    // "AlignLeftButton".
    b->setObjectName(action->text().remove(' ') + "Button");
    return b;
}

// The flow layout sees one widget per group, so a row can break between groups but not inside one.
// The group becomes the parent, and so the owner, of its widgets.
void TRichToolBar::AddGroup(std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(this);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (QWidget* w : widgets) {
        w->setParent(group);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    flow_->addWidget(group);
}

// When this returns false the control has not been touched, and the caller still owns it.
bool TRichToolBar::AddControl(QWidget* control)
{
    if (!control || added_ >= kMaxAddedControls)
        return false;
    // The window's controls stay together after the toolbar's own, spaced as the window spaces
    // them.
    if (!added_) {
        addedGroup_ = new QWidget(this);
        auto* row = new QHBoxLayout(addedGroup_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        flow_->addWidget(addedGroup_);
    }
    control->setParent(addedGroup_);
    addedGroup_->layout()->addWidget(control);
    // Qt hides a widget when its parent changes, so a control added to a visible toolbar would
    // stay hidden without this.
    control->show();
    ++added_;
    return true;
}

// The old links go first, so that the previous editor can no longer drive the toolbar. Then
// everything is enabled, and the refresh at the end narrows that to what the editor can do now.
// With no editor the refresh returns at once and everything stays disabled.
void TRichToolBar::SetEditor(TRichEdit* editor)
{
    for (const QMetaObject::Connection& c : links_)
        disconnect(c);
    links_.clear();
    editor_ = editor;
    if (editor) {
        auto update = [this] { UpdateFromEditor(); };
        // One key may raise several of these signals; the refresh just copies state, so repeating
        // it changes nothing. By the time destroyed arrives the TRichEdit part is gone, so its
        // handler passes null and makes no call on the editor.
        links_ << connect(editor, &TRichEdit::CurrentCharFormatChanged, this, update)
               << connect(editor, &TRichEdit::CursorPositionChanged, this, update)
               << connect(editor, &TRichEdit::SelectionChanged, this, update)
               << connect(editor, &TRichEdit::Changed, this, update)
               << connect(editor, &TRichEdit::UndoAvailable, this, update)
               << connect(editor, &TRichEdit::RedoAvailable, this, update)
               << connect(editor, &QObject::destroyed, this, [this] { SetEditor(nullptr); });
    }
    const bool on = editor != nullptr;
    for (QAction* a : {NormalAction, BoldAction, ItalicAction, UnderlineAction, AlignLeftAction, AlignRightAction,
                       AlignJustifyAction, AlignCenterAction, ColourAction, UndoAction, RedoAction, CopyAction,
                       CutAction, PasteAction, SpellCheckAction})
        a->setEnabled(on);
    FontName->setEnabled(on);
    FontSize->setEnabled(on);
    UpdateFromEditor();
}

void TRichToolBar::UpdateFromEditor()
{
    if (!editor_)
        return;
    const QTextCharFormat f = editor_->CurrentCharFormat();
    // Listeners on the public combos must not take this refresh for a change. The blockers hold
    // until the method returns.
    const QSignalBlocker a(FontName), b(FontSize);
    // A format without families yields an empty list, and value() then falls back to the
    // document's default font. The size below does the same when the format's is 0.
    const QString family = f.fontFamilies().toStringList().value(0, editor_->Document()->defaultFont().family());
    FontName->setCurrentFont(QFont(family));
    // A font the desktop lacks is still named as the document names it.
    FontName->setEditText(family);
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : editor_->Document()->defaultFont().pointSizeF();
    FontSize->setEditText(SizeText(size));
    // Semi-bold text counts as bold too, so the next click on the button makes it normal.
    BoldAction->setChecked(f.fontWeight() >= QFont::DemiBold);
    ItalicAction->setChecked(f.fontItalic());
    UnderlineAction->setChecked(f.fontUnderline());
    // An alignment that matches none of the three tests, such as one with just vertical flags,
    // shows as left.
    const Qt::Alignment al = editor_->Alignment();
    if (al & Qt::AlignJustify)
        AlignJustifyAction->setChecked(true);
    else if (al & Qt::AlignHCenter)
        AlignCenterAction->setChecked(true);
    else if (al & Qt::AlignRight)
        AlignRightAction->setChecked(true);
    else
        AlignLeftAction->setChecked(true);
    ColourAction->setIcon(ToolIcon(TToolIcon::tiColour,
                                   f.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : f.foreground().color()));
    UndoAction->setEnabled(editor_->CanUndo());
    RedoAction->setEnabled(editor_->CanRedo());
    const bool selection = editor_->SelLength() > 0;
    CopyAction->setEnabled(selection);
    CutAction->setEnabled(selection);
    UpdateClipboard();
}

// The clipboard's signal can arrive with no editor bound, hence the null test here as well.
void TRichToolBar::UpdateClipboard()
{
    PasteAction->setEnabled(editor_ && editor_->CanPaste());
}

// Text that is no number or out of range, such as 0.5 or 2000, changes no format; the refresh then
// puts the editor's own size back in the box.
void TRichToolBar::ApplyFontSize()
{
    if (!editor_)
        return;
    bool ok = false;
    const double size = QLocale().toDouble(FontSize->currentText(), &ok);
    if (ok && size >= kMinFontSize && size <= kMaxFontSize) {
        QTextCharFormat f;
        f.setFontPointSize(size);
        editor_->MergeCurrentCharFormat(f);
    }
    UpdateFromEditor();
    editor_->setFocus();
}

void TRichToolBar::SetColour(const QColor& colour)
{
    // The editor may have gone away while the colour dialog was open.
    if (!editor_)
        return;
    QTextCharFormat f;
    f.setForeground(colour);
    editor_->MergeCurrentCharFormat(f);
    editor_->setFocus();
}
