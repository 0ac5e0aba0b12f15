// The rich-text editor control: the page a fax or a cover template is typed on. It shows its
// TRichDocument as sheets at the page layout's real size (lines and pages break where they will
// on the fax), zoomed as a whole, explicit font sizes included, with caret, selection, keyboard
// and mouse editing, undo and redo, input methods, the clipboard (with our own RTF), a context
// menu and drag and drop. What the windows call on it:
//
//   view       Zooming / SetZooming (percent), WordWrap / SetWordWrap (on: lines break at the
//              window's width; the page layout stays), SetPageLayout (twips, -1000 unchanged),
//              Reformat, Repaint, CaretToStart, Clear
//   writing    CurrentCharFormat / SetCurrentCharFormat / MergeCurrentCharFormat (font, size,
//              bold, italic, underline, colour: of the selection, or of what is typed next),
//              Alignment / SetAlignment; ApplyDefaultFont of the settings goes through these
//   paragraphs InsertParagraph (a page break with the caret's attributes: InsertPageBreak),
//              CurrentParagraph, SetSpacing, SetIndents (the paragraph dialog), TabStops,
//              SetTabStops
//   placeholders InsertInsertPoint (at the caret; a word around it is split), MergeInsertPoints,
//              SetInsertPointMarkersHidden
//   spelling   SetWordLetters, RestartWordWalk, NextWord, SelectWalkWord, ReplaceSelection,
//              SelStart / SelLength / SetSelection, NotifyChanged; the toolbar's spell-check
//              button raises StartSpellCheck
//   signals    Changed (any change of text or format), StartSpellCheck, caret and format changes
#pragma once

#include "platform/richtext/richdocument.h"
#include "platform/richtext/view/pagegeometry.h"
#include "platform/richtext/view/wordwalk.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextCursor>

#include <functional>
#include <vector>

class QMenu;
class QMimeData;

class TRichEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);
    ~TRichEdit() override;

    // The document shown. Load and save it here (LoadRtf, SaveRtf and their file forms).
    TRichDocument& RichDocument() { return doc_; }
    const TRichDocument& RichDocument() const { return doc_; }
    QTextDocument* Document() { return doc_.Document(); }

    // ---- view ----
    static constexpr int kMinZoom = 10;
    static constexpr int kMaxZoom = 500;
    int Zooming() const { return zoom_; }
    void SetZooming(int percent);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    void SetPageLayout(int width, int height, int left, int right, int top, int bottom);
    void Reformat();
    void Repaint();
    void CaretToStart();
    // Empties the document (nothing is left to undo); the page layout stays.
    void Clear();
    // Pixels per layout unit at the present zoom.
    double Scale() const;

    // ---- caret and selection ----
    QTextCursor TextCursor() const { return cursor_; }
    void SetTextCursor(const QTextCursor& cursor);
    int SelStart() const { return cursor_.selectionStart(); }
    int SelLength() const { return cursor_.selectionEnd() - cursor_.selectionStart(); }
    // Selects length characters from start (0: only the caret, at start); scrolls it into view.
    void SetSelection(int start, int length);
    QString SelectedText() const { return cursor_.selectedText(); }
    // Replaces the selection (or inserts at the caret) in the format of the selection's first
    // character, and selects nothing afterwards.
    void ReplaceSelection(const QString& text);

    // ---- writing attributes ----
    QTextCharFormat CurrentCharFormat() const;
    void SetCurrentCharFormat(const QTextCharFormat& format);
    void MergeCurrentCharFormat(const QTextCharFormat& format);
    Qt::Alignment Alignment() const;
    void SetAlignment(Qt::Alignment alignment);

    // ---- paragraphs ----
    // A paragraph with the given character attributes at the caret; startsPage: it begins a new
    // page (an empty paragraph in front of the caret's).
    void InsertParagraph(const QTextCharFormat& format, bool startsPage);
    void InsertPageBreak() { InsertParagraph(CurrentCharFormat(), true); }
    TParagraphProps CurrentParagraph() const;
    void SetSpacing(int before, int after, int lineHeight);
    void SetIndents(int first, int left, int right);
    std::vector<TTabStop> TabStops() const;
    void SetTabStops(const std::vector<TTabStop>& stops);

    // ---- insert points ----
    void InsertInsertPoint(int tag, const QString& marker, const QString& text);
    void MergeInsertPoints(const TInsertPointText& text);
    void SetInsertPointMarkersHidden(bool hidden);

    // ---- editing commands ----
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void SelectAll();
    bool CanUndo() const;
    bool CanRedo() const;
    bool CanPaste() const;
    void ToggleBold();
    void ToggleItalic();
    void ToggleUnderline();
    // The menu the right mouse button opens; the caller owns it.
    QMenu* CreateContextMenu();

    // ---- word walk ----
    void SetWordLetters(richtext::TWordWalk::TLetters letters);
    void RestartWordWalk();
    // The next word of the walk, or "" at the end of the document.
    QString NextWord();
    // Selects the word NextWord found and scrolls it into view.
    void SelectWalkWord();

    // Raises Changed, as an edit does.
    void NotifyChanged() { emit Changed(); }
    // Raises StartSpellCheck (the toolbar's spell-check button).
    void RequestSpellCheck() { emit StartSpellCheck(); }

    // ---- where things are on the screen (viewport pixels) ----
    int PageCount();
    QRectF SheetRect(int page);
    QRectF CaretRect();
    QPointF DocumentToViewport(QPointF doc);

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void Changed();
    void StartSpellCheck();
    void CursorPositionChanged();
    void SelectionChanged();
    void CurrentCharFormatChanged(const QTextCharFormat& format);
    void CopyAvailable(bool yes);
    void UndoAvailable(bool yes);
    void RedoAvailable(bool yes);
    void ZoomingChanged(int percent);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    // Layout and geometry.
    void OnContentsChanged();
    void EnsureGeometry();
    void UpdateScrollBars();
    QPointF ContentOffset() const;
    QPointF ViewportToDocument(QPointF p);
    int HitTest(QPointF viewportPoint);
    QRectF DocumentCaretRect(int position);
    void EnsureVisible(const QRectF& viewportRect);
    void EnsureCaretVisible();
    double WrapWidthUnits() const;
    void ApplyWrapWidth();

    // Caret.
    void SetCursor(const QTextCursor& cursor, bool ensureVisible = true);
    void CursorMoved(int oldPos, int oldAnchor, const QTextCharFormat& oldFormat);
    void RestartBlink();
    QTextCharFormat TypingFormat() const;

    // Editing.
    bool HandleMove(QKeyEvent* e);
    void InsertTyped(const QString& text);
    void PageMove(int direction, QTextCursor::MoveMode mode);
    bool InsertFromMime(const QMimeData* data, QTextCursor& at);
    void ClearPreedit();

    void PaintPageBreakMarks(QPainter& p, const QRect& exposed);

    TRichDocument doc_;
    QTextCursor cursor_;
    richtext::TPageGeometry geometry_;
    richtext::TWordWalk walk_;
    QTextCursor walkWord_;
    int zoom_ = 100;
    bool wordWrap_ = false;
    bool geometryDirty_ = true;

    QBasicTimer blink_;
    bool caretOn_ = true;
    QBasicTimer autoScroll_;
    QPoint lastMouse_;
    bool selecting_ = false;
    bool maybeDrag_ = false;
    QPoint pressPos_;
    QBasicTimer tripleClick_;
    QPoint tripleClickPos_;
    int dropPosition_ = -1;
    QString preedit_;
    int preeditCursor_ = 0;
};
