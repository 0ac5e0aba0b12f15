// Where a document's pages lie in the editing view, and the mapping between the document's layout
// units and the view's pixels. Pages are drawn as sheets one below the other, each showing the
// lines that the document's layout put on that page, so the screen breaks lines and pages exactly
// where the fax does. With word wrap on there is one sheet as wide as the window.
#pragma once

#include "platform/richtext/richformat.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace richtext {

// Grey space around and between the sheets, and inside the sheet when word wrap is on, in pixels.
constexpr double kPageGap = 16;
constexpr double kWrapPadding = 12;

class TPageGeometry {
public:
    // Pages: the page layout, pixels per layout unit and the number of pages.
    void SetPages(const TPageLayout& layout, double scale, int pageCount);
    // Word wrap: one sheet of the given width in pixels, the text pageHeight units tall.
    void SetSheet(double widthPixels, double textHeight, double scale);

    bool Paged() const { return paged_; }
    double Scale() const { return scale_; }
    int PageCount() const { return paged_ ? pages_ : 1; }
    // The size of everything the view scrolls over, in pixels.
    QSizeF ContentSize() const;
    // A page's sheet and the top-left corner of its text area, in content pixels.
    QRectF SheetRect(int page) const;
    QPointF TextOrigin(int page) const;
    // The page a layout y belongs to, and the page a content point is on or nearest to.
    int PageOfDocumentY(double y) const;
    int PageAtContent(QPointF p) const;
    // Layout units <-> content pixels. A content point off the text area maps to the nearest
    // point of its page's text area in y (a click in a margin goes to the page's first or last
    // line); x is not clamped.
    QPointF DocumentToContent(QPointF doc) const;
    QPointF ContentToDocument(QPointF content) const;
    // The part of the document that lies on a page, in layout units: the text area's height
    // and, across, the whole sheet (text may run on into the right margin, as on paper).
    QRectF PageClip(int page) const;

private:
    bool paged_ = true;
    double scale_ = 1;
    int pages_ = 1;
    QSizeF sheet_;              // pixels
    QPointF margin_;            // left and top margin, pixels
    double textHeight_ = 1;     // layout units
    double sheetLeftUnits_ = 0; // the sheet's left edge left of the text area, layout units
};

} // namespace richtext
