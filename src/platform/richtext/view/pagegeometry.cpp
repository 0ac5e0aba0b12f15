/*
 * Converts between a document's layout units and the pixels of the scrolled content, for a column
 * of page sheets or one wrapped sheet. SetPages or SetSheet fills the shared measurements, and the
 * other methods derive from them. Both directions first find the page, then work relative to that
 * page's text origin.
 */
#include "platform/richtext/view/pagegeometry.h"

#include <algorithm>
#include <cmath>

namespace richtext {

void TPageGeometry::SetPages(const TPageLayout& layout, double scale, int pageCount)
{
    paged_ = true;
    scale_ = scale;
    pages_ = std::max(1, pageCount);
    sheet_ = QSizeF(TwipsToUnits(layout.PageWidth) * scale, TwipsToUnits(layout.PageHeight) * scale);
    margin_ = QPointF(TwipsToUnits(layout.MarginLeft) * scale, TwipsToUnits(layout.MarginTop) * scale);
    textHeight_ = std::max(1.0, TwipsToUnits(layout.TextHeight()));
    sheetLeftUnits_ = TwipsToUnits(layout.MarginLeft);
}

void TPageGeometry::SetSheet(double widthPixels, double textHeight, double scale)
{
    paged_ = false;
    scale_ = scale;
    pages_ = 1;
    textHeight_ = std::max(1.0, textHeight);
    sheet_ = QSizeF(widthPixels, textHeight_ * scale + 2 * kWrapPadding);
    margin_ = QPointF(kWrapPadding, kWrapPadding);
    sheetLeftUnits_ = kWrapPadding / scale;
}

QSizeF TPageGeometry::ContentSize() const
{
    if (!paged_)
        return sheet_;
    // One gap above the first sheet and one below each: two sheets 800 high give 2 * 816 + 16 =
    // 1648.
    return QSizeF(sheet_.width() + 2 * kPageGap, pages_ * (sheet_.height() + kPageGap) + kPageGap);
}

QRectF TPageGeometry::SheetRect(int page) const
{
    if (!paged_)
        return QRectF(QPointF(0, 0), sheet_);
    return QRectF(QPointF(kPageGap, kPageGap + page * (sheet_.height() + kPageGap)), sheet_);
}

QPointF TPageGeometry::TextOrigin(int page) const
{
    return SheetRect(page).topLeft() + margin_;
}

int TPageGeometry::PageOfDocumentY(double y) const
{
    if (!paged_)
        return 0;
    // Lines never cross a page boundary; a little slack keeps a line that starts on the boundary
    // on the page below it.
    return std::clamp(static_cast<int>(std::floor((y + 0.1) / textHeight_)), 0, pages_ - 1);
}

int TPageGeometry::PageAtContent(QPointF p) const
{
    if (!paged_)
        return 0;
    // With sheets 800 high the pitch is 816. A point at y 820 gives 804 / 816 and stays on page 0;
    // y 832, the top of the second sheet, gives exactly 1.
    const double pitch = sheet_.height() + kPageGap;
    // The gap below a sheet still belongs to it.
    return std::clamp(static_cast<int>(std::floor((p.y() - kPageGap) / pitch)), 0, pages_ - 1);
}

QPointF TPageGeometry::DocumentToContent(QPointF doc) const
{
    const int page = PageOfDocumentY(doc.y());
    const double top = paged_ ? page * textHeight_ : 0;
    return TextOrigin(page) + QPointF(doc.x(), doc.y() - top) * scale_;
}

QPointF TPageGeometry::ContentToDocument(QPointF content) const
{
    const int page = PageAtContent(content);
    const QPointF rel = (content - TextOrigin(page)) / scale_;
    if (!paged_)
        return QPointF(rel.x(), std::max(0.0, rel.y()));
    // Stopping half a unit short of the end keeps the result on this page: for a text height of
    // 1000, 999.5 plus the slack of 0.1 in PageOfDocumentY is still page 0, while 1000 would be
    // page 1.
    const double y = std::clamp(rel.y(), 0.0, textHeight_ - 0.5);
    return QPointF(rel.x(), page * textHeight_ + y);
}

QRectF TPageGeometry::PageClip(int page) const
{
    const double width = sheet_.width() / scale_;
    if (!paged_)
        return QRectF(-sheetLeftUnits_, -kWrapPadding / scale_, width, sheet_.height() / scale_);
    return QRectF(-sheetLeftUnits_, page * textHeight_, width, textHeight_);
}

} // namespace richtext
