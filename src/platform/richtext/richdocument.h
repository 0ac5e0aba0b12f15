// A rich-text document without a window: what the editors load, store, merge and draw.
#pragma once

#include "platform/richtext/richformat.h"
#include "platform/richtext/tabstops.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTextCursor;

// Paragraph indents and spacing in twips, as the paragraph dialog edits them. FirstIndent is where
// the first line starts, measured like LeftIndent from the left margin (not relative to it).
// LineHeight 0 means single spacing; otherwise lines are at least that high.
struct TParagraphProps {
    int FirstIndent = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    int LineHeight = 0;
    bool operator==(const TParagraphProps&) const = default;
};

// Gives the text for the insert point with this tag and present automatic text; nullopt keeps it.
using TInsertPointText = std::function<std::optional<QString>(int tag, const QString& present)>;

class TRichDocument {
public:
    TRichDocument();
    ~TRichDocument();
    TRichDocument(const TRichDocument&) = delete;
    TRichDocument& operator=(const TRichDocument&) = delete;

    QTextDocument* Document() { return doc_.get(); }
    const QTextDocument* Document() const { return doc_.get(); }

    // Empties the document; the page layout stays.
    void Clear();

    // RTF in and out. Data that is not RTF is taken as plain Windows-1252 text.
    void LoadRtf(const QByteArray& data);
    QByteArray SaveRtf() const;
    // The same through a file; false when the file cannot be read or written.
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path) const;

    // Page size and margins in twips. SetPageLayout leaves every value given as -1000 unchanged.
    const TPageLayout& PageLayout() const { return layout_; }
    void SetPageLayout(int width, int height, int left, int right, int top, int bottom);

    // The paragraph at position pos; setting applies to every paragraph the cursor's selection
    // touches (the cursor's paragraph when nothing is selected).
    TParagraphProps ParagraphAt(int pos) const;
    static void SetSpacing(QTextCursor& cursor, int before, int after, int lineHeight);
    static void SetIndents(QTextCursor& cursor, int first, int left, int right);
    // Tab stops of the paragraph at pos, and set on the paragraphs the cursor touches. Changing
    // the indents keeps every stop where it is on the page.
    std::vector<TTabStop> TabStopsAt(int pos) const;
    static void SetTabStops(QTextCursor& cursor, const std::vector<TTabStop>& stops);
    // An empty paragraph at the cursor that starts a new page and has the given character format.
    static void InsertPageBreak(QTextCursor& cursor, const QTextCharFormat& format);

    // Insert points. Merge calls text once per insert point in document order and puts a given
    // text in place of the automatic text; the markers stay.
    static void InsertInsertPoint(QTextCursor& cursor, int tag, const QString& marker, const QString& text);
    void MergeInsertPoints(const TInsertPointText& text);
    void SetInsertPointMarkersHidden(bool hidden);
    int InsertPointCount() const;

    // The blank test's view of the text: no characters at all, the number of characters (each
    // paragraph break counts one), and each paragraph's text (visible markers as their text).
    bool IsEmpty() const;
    int TextLength() const;
    QStringList ParagraphTexts() const;

    // Pages as laid out by the page layout. A page is named by its start line: the index, over the
    // whole document, of the first line on it (the first page is 0).
    int PageCount() const;

    // Draws the page that holds line startLine onto target, its text area's top-left corner at the
    // area's top-left corner and clipped to the area, at dotsPerInch x zoomPercent / 100. Black is
    // set, nothing is cleared; no antialiasing. Returns the next page's start line, or 0 after the
    // last page.
    int PaintPage(QImage& target, const QRect& area, int startLine, double dotsPerInch, int zoomPercent = 100) const;

private:
    // The tab stop distance of paragraphs without stops of their own.
    void ResetTextOption();
    void ApplyPageLayout();
    // The same when a view laid the text out at the width of its window meanwhile.
    void EnsurePageLayout() const;
    // The start line of every page that has lines on it, with that page's index.
    struct PageStart {
        int page;
        int line;
    };
    std::vector<PageStart> PageStarts() const;

    std::unique_ptr<QImage> layoutDevice_;
    std::unique_ptr<QTextDocument> doc_;
    TPageLayout layout_;
};
