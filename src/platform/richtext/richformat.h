// Units and format properties shared by the rich-text document, its RTF reader and writer and its
// page painter.
#pragma once

#include <QTextFormat>
#include <cmath>

namespace richtext {

// Documents are laid out on a 96-dpi device, so one layout unit is 15 twips. Qt takes every length
// of a block format (margins, indents, line heights, tab positions) in these units only at 96 dpi;
// on other devices it scales some of them and not others. Pages are drawn at other resolutions by
// scaling the painter, never by laying out again, so line and page breaks do not depend on the zoom.
constexpr double kLayoutDpi = 96.0;
constexpr double kTwipsPerUnit = 1440.0 / kLayoutDpi;

inline double TwipsToUnits(int twips)
{
    return twips / kTwipsPerUnit;
}
inline int UnitsToTwips(double units)
{
    return static_cast<int>(std::lround(units * kTwipsPerUnit));
}

// The inline object that stands for the marker of an insert point.
constexpr int kInsertPointObject = QTextFormat::UserObject + 1;

enum Property : int {
    // On the marker object: the tag (1..), whether the marker is hidden, and the marker text.
    kInsertPointTag = QTextFormat::UserProperty + 1,
    kInsertPointHidden,
    kInsertPointMarker,
    // On the characters of an insert point's automatic text: true.
    kInsertPointAutoText,
};

} // namespace richtext

// Page size and margins in twips; a new document is a US Letter page with half-inch margins.
struct TPageLayout {
    int PageWidth = 12240;
    int PageHeight = 15840;
    int MarginLeft = 720;
    int MarginRight = 720;
    int MarginTop = 720;
    int MarginBottom = 720;

    int TextWidth() const { return PageWidth - MarginLeft - MarginRight; }
    int TextHeight() const { return PageHeight - MarginTop - MarginBottom; }
    bool operator==(const TPageLayout&) const = default;
};
