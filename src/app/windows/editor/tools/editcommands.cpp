/*
 * Builds the page break, paragraph, word wrap and default font buttons of an editor's toolbar,
 * carries out their commands, and makes the zoom menu. AddEditorButtons ties each click to one of
 * the free functions here, which keep no state of their own: what they change lives in the
 * TRichEdit or the button they are given. The paragraph and spell-check dialogs are stack objects
 * that get their editor first and then run through ShowModal. The zoom menu hands the chosen
 * percentage to a callback, while CheckZoom sets its check marks from a given percentage.
 */
#include "app/windows/editor/tools/editcommands.h"

#include <exception>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "app/services/settings.h"
#include "app/windows/editor/tools/modal.h"
#include "app/windows/editor/tools/parprop.h"
#include "app/windows/spell/spellchk.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"
#include "platform/ui/uiservices.h"

namespace editcmd {

namespace {

constexpr char kPageBreakQuestion[] = "Add a page break here?";
constexpr char kPageBreakCaption[] = "Page Break";
constexpr char kErrorCaption[] = "Morvane";
// The gap after each of the window's buttons on the toolbar.
constexpr int kButtonGap = 2;
// In logical pixels, for the buttons' icons and for the pictures. Most drawing coordinates in
// Picture are written out for a 20 by 20 square, so they would not follow a change made here.
constexpr int kIconSize = 20;

enum class TPicture { PageBreak, Paragraph, WordWrap, DefaultFont };

// The pictures are drawn here, like the toolbar's own, so that they look the
// same whatever icon theme the desktop has.
QIcon Picture(TPicture which)
{
    // The pixmap has 40 by 40 real pixels, but the ratio of 2 lets the painter work in a 20 by 20
    // space, which keeps the lines sharp on high-density screens.
    QPixmap pm(kIconSize * 2, kIconSize * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(40, 40, 40), 1.2);
    p.setPen(pen);
    switch (which) {
    case TPicture::PageBreak: {
        // The foot of one page, a dashed cut, the head of the next.
        p.drawPolyline(QPolygonF({QPointF(4, 1), QPointF(4, 7), QPointF(16, 7), QPointF(16, 1)}));
        p.drawPolyline(QPolygonF({QPointF(4, 19), QPointF(4, 13), QPointF(16, 13), QPointF(16, 19)}));
        QPen dash(QColor(200, 0, 0), 1.2, Qt::DashLine);
        p.setPen(dash);
        p.drawLine(QPointF(1, 10), QPointF(19, 10));
        break;
    }
    case TPicture::Paragraph: {
        QFont f(QStringLiteral("Liberation Serif"));
        f.setPixelSize(17);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QString(QChar(0x00B6)));
        break;
    }
    case TPicture::WordWrap: {
        // A line that runs to the margin and turns back under itself.
        p.drawLine(QPointF(2, 4), QPointF(17, 4));
        QPainterPath path(QPointF(2, 9));
        path.lineTo(14, 9);
        // The arc starts at the top of its box, (14, 9), where the line has just ended, and sweeps
        // 180 degrees clockwise through (17, 12) to (14, 15), where the way back begins.
        path.arcTo(QRectF(11, 9, 6, 6), 90, -180);
        path.lineTo(7, 15);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(9, 12.5), QPointF(6.5, 15), QPointF(9, 17.5)}));
        p.setPen(QPen(QColor(0, 0, 160), 1.6));
        p.drawLine(QPointF(19, 1), QPointF(19, 19));
        break;
    }
    case TPicture::DefaultFont: {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, -1, 13, 17), Qt::AlignCenter, QStringLiteral("A"));
        f.setPixelSize(11);
        f.setBold(false);
        f.setItalic(true);
        p.setFont(f);
        p.drawText(QRectF(10, 7, 10, 13), Qt::AlignCenter, QStringLiteral("a"));
        p.drawLine(QPointF(1, 19), QPointF(19, 19));
        break;
    }
    }
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

QWidget* Gap(QWidget* parent)
{
    // The parent owns the spacer. A widget can sit in only one place, so every gap needs a new
    // one.
    auto* gap = new QWidget(parent);
    gap->setFixedWidth(kButtonGap);
    return gap;
}

void ShowError(const std::exception& e)
{
    ShowMessageBox(QString::fromLocal8Bit(e.what()), kErrorCaption, mfOk | mfIconError);
}

} // namespace

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& hint, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // Tab can reach the button, but a click does not move the keyboard focus to it, so the focus
    // stays where it was, such as in the text.
    b->setFocusPolicy(Qt::TabFocus);
    b->setIconSize(QSize(kIconSize, kIconSize));
    if (!text.isEmpty()) {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return b;
}

TEditorButtons AddEditorButtons(TRichToolBar* toolbar, TRichEdit* editor, const char* pageBreakName,
                                const char* paragraphName, const char* wordWrapName, const char* defaultFontName)
{
    TEditorButtons b;
    b.PageBreak = MakeToolButton(toolbar, pageBreakName, kPageBreakHint);
    b.PageBreak->setIcon(Picture(TPicture::PageBreak));
    b.Paragraph = MakeToolButton(toolbar, paragraphName, kParagraphHint);
    b.Paragraph->setIcon(Picture(TPicture::Paragraph));
    b.WordWrap = MakeToolButton(toolbar, wordWrapName, kWrapOnHint);
    b.WordWrap->setIcon(Picture(TPicture::WordWrap));
    b.WordWrap->setCheckable(true);
    // The toggle starts from the editor's present state; from then on ToggleWordWrap keeps the two
    // in step.
    b.WordWrap->setChecked(editor->WordWrap());
    b.DefaultFont = MakeToolButton(toolbar, defaultFontName, kDefaultFontHint);
    b.DefaultFont->setIcon(Picture(TPicture::DefaultFont));
    for (QToolButton* button : {b.PageBreak, b.Paragraph, b.WordWrap, b.DefaultFont}) {
        toolbar->AddControl(button);
        toolbar->AddControl(Gap(toolbar));
    }
    // Looked up once, now, so the toolbar should already be in its window: for a widget without a
    // parent, window() gives the widget itself.
    QWidget* window = toolbar->window();
    // The editor is the context object of these connections, so Qt drops them when it is destroyed
    // and the captured pointer is not used afterwards.
    QObject::connect(b.PageBreak, &QToolButton::clicked, editor, [editor] { PageBreak(editor); });
    QObject::connect(b.Paragraph, &QToolButton::clicked, editor, [editor] { ParagraphDialog(editor); });
    QToolButton* wrap = b.WordWrap;
    // clicked() comes after a toggle has flipped its state: the command sets it again from the
    // editor, so the two never differ.
    QObject::connect(wrap, &QToolButton::clicked, editor, [editor, wrap] { ToggleWordWrap(editor, wrap); });
    QObject::connect(b.DefaultFont, &QToolButton::clicked, editor, [window] { DefaultFont(window); });
    return b;
}

void PageBreak(TRichEdit* editor)
{
    if (!AskYesNoDefaultNo(kPageBreakQuestion, kPageBreakCaption))
        return;
    // Reached only after a Yes; any other answer leaves the text untouched. Reformat comes after
    // the insertion so that it takes in the new paragraph.
    editor->InsertParagraph(editor->CurrentCharFormat(), true);
    editor->Reformat();
}

void ToggleWordWrap(TRichEdit* editor, QToolButton* button)
{
    // The new state is read back from the editor for both hint and button. After a click the
    // button has usually flipped already, so setChecked changes nothing; it emits no clicked(), so
    // this cannot call itself again.
    editor->SetWordWrap(!editor->WordWrap());
    button->setToolTip(editor->WordWrap() ? kWrapOffHint : kWrapOnHint);
    editor->Repaint();
    button->setChecked(editor->WordWrap());
}

namespace {

// The paragraph dialog's view of the editor control.
class TEditParagraphs : public IParagraphEditor {
public:
    explicit TEditParagraphs(TRichEdit* editor) : Editor(editor) {}
    TParagraphProps CurrentParagraph() const override { return Editor->CurrentParagraph(); }
    void SetSpacing(int before, int after, int lineHeight) override { Editor->SetSpacing(before, after, lineHeight); }
    void SetIndents(int first, int left, int right) override { Editor->SetIndents(first, left, right); }

private:
    TRichEdit* Editor;
};

} // namespace

void ParagraphDialog(TRichEdit* editor)
{
    // Declared before the dialog, so it is destroyed after it: the dialog holds only a pointer to
    // it. That pointer must be set before ShowModal, because the dialog reads the paragraph when
    // it is shown.
    TEditParagraphs paragraphs(editor);
    TParagraphPropDlg dlg(editor->window());
    dlg.Editor = &paragraphs;
    CenterOnMainScreen(&dlg);
    ShowModal(dlg);
}

void SpellCheck(TRichEdit* editor)
{
    TSpellCheckDialog dlg(editor->window());
    dlg.SetEditor(editor);
    CenterOnMainScreen(&dlg);
    ShowModal(dlg);
}

void DefaultFont(QWidget* parent)
{
    // This runs from a button's click, and an exception must not pass through Qt's event loop, so
    // it ends here as a message box.
    try {
        ChooseDefaultFont(parent);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

QMenu* MakeZoomMenu(QWidget* parent, const std::function<void(int)>& zoom)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName("ZoomMenu");
    // An action group is exclusive by default, so choosing one zoom step unchecks the one before.
    auto* group = new QActionGroup(menu);
    for (int percent : kZoomSteps) {
        QAction* a = menu->addAction(ZoomCaption(percent));
        a->setObjectName(QStringLiteral("Zoom%1").arg(percent));
        a->setData(percent);
        a->setCheckable(true);
        group->addAction(a);
        // zoom is captured by value because the menu outlives this call. triggered() does not fire
        // on setChecked(), so CheckZoom may be called from the callback without starting it again.
        QObject::connect(a, &QAction::triggered, menu, [zoom, percent] { zoom(percent); });
    }
    return menu;
}

// Compares each item's stored percentage with percent: 80 checks only "80%", and a value that is
// not in the menu, such as 90, leaves nothing checked.
void CheckZoom(QMenu* menu, int percent)
{
    for (QAction* a : menu->actions())
        a->setChecked(a->data().toInt() == percent);
}

QString ZoomCaption(int percent)
{
    return QString::number(percent) + QLatin1Char('%');
}

} // namespace editcmd
