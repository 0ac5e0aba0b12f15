#include "platform/richtext/tabstops.h"

#include "platform/richtext/richformat.h"

#include <QTextOption>

#include <algorithm>

namespace richtext {

namespace {

// Where the first line starts, in layout units from the text area's left edge.
double FirstLineStart(const QTextBlockFormat& f)
{
    return f.leftMargin() + f.textIndent();
}

QTextOption::TabType QtType(TTabKind kind)
{
    switch (kind) {
    case TTabKind::tkRight: return QTextOption::RightTab;
    case TTabKind::tkCenter: return QTextOption::CenterTab;
    case TTabKind::tkDecimal: return QTextOption::DelimiterTab;
    case TTabKind::tkLeft: break;
    }
    return QTextOption::LeftTab;
}

TTabKind KindOf(const QTextOption::Tab& tab)
{
    switch (tab.type) {
    case QTextOption::RightTab: return TTabKind::tkRight;
    case QTextOption::CenterTab: return TTabKind::tkCenter;
    case QTextOption::DelimiterTab: return TTabKind::tkDecimal;
    case QTextOption::LeftTab: break;
    }
    return TTabKind::tkLeft;
}

} // namespace

std::vector<TTabStop> TabStops(const QTextBlockFormat& format)
{
    const double origin = FirstLineStart(format);
    std::vector<TTabStop> stops;
    for (const QTextOption::Tab& tab : format.tabPositions())
        stops.push_back({UnitsToTwips(tab.position + origin), KindOf(tab)});
    std::stable_sort(stops.begin(), stops.end(),
                     [](const TTabStop& a, const TTabStop& b) { return a.Position < b.Position; });
    return stops;
}

void SetTabStops(QTextBlockFormat& format, std::vector<TTabStop> stops)
{
    std::stable_sort(stops.begin(), stops.end(),
                     [](const TTabStop& a, const TTabStop& b) { return a.Position < b.Position; });
    std::vector<TTabStop> unique;
    for (const TTabStop& s : stops) {
        if (!unique.empty() && unique.back().Position == s.Position)
            unique.back() = s;
        else
            unique.push_back(s);
    }
    if (unique.size() > static_cast<size_t>(kMaxTabStops))
        unique.resize(kMaxTabStops);
    if (unique.empty()) {
        format.clearProperty(QTextFormat::TabPositions);
        return;
    }
    // Stops left of where a line starts are kept although Qt passes over them: they are
    // written back as they came.
    const double origin = FirstLineStart(format);
    QList<QTextOption::Tab> tabs;
    for (const TTabStop& s : unique) {
        // A decimal stop aligns on the decimal point of the documents' code page.
        tabs.append(QTextOption::Tab(TwipsToUnits(s.Position) - origin, QtType(s.Kind),
                                     s.Kind == TTabKind::tkDecimal ? QChar('.') : QChar()));
    }
    format.setTabPositions(tabs);
}

void KeepTabStops(QTextBlockFormat& format, const QTextBlockFormat& before)
{
    if (before.tabPositions().isEmpty())
        return;
    SetTabStops(format, TabStops(before));
}

} // namespace richtext
