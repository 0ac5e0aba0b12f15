// A readable dump of a document's structure, for comparing documents in tests.
#pragma once

#include "platform/richtext/richformat.h"
#include "platform/richtext/tabstops.h"

#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace richtext::test {

// Turns a document into plain text that a test can compare as one string. Dump walks the
// paragraphs and their fragments, sending paragraph formats through DumpBlock and character
// formats through DumpChar, which also serves an empty paragraph and each insert point marker.
// Lengths are printed in twips, and flags that are off leave no text, so expected strings stay
// short.
inline QString DumpChar(const QTextCharFormat& f)
{
    QString s = f.fontFamilies().toStringList().value(0) + QStringLiteral("/") + QString::number(f.fontPointSize());
    if (f.fontWeight() >= QFont::DemiBold)
        s += QStringLiteral(" b");
    if (f.fontItalic())
        s += QStringLiteral(" i");
    if (f.fontUnderline())
        s += QStringLiteral(" u");
    // The colour is printed only if the format sets a foreground, so text set to black differs
    // from text with no colour of its own.
    if (f.foreground().style() != Qt::NoBrush)
        s += QStringLiteral(" ") + f.foreground().color().name();
    if (f.boolProperty(kInsertPointAutoText))
        s += QStringLiteral(" auto");
    return s;
}

inline QString DumpBlock(const QTextBlockFormat& f)
{
    QString s;
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    s += (a & Qt::AlignJustify) ? "J" : (a & Qt::AlignHCenter) ? "C" : (a & Qt::AlignRight) ? "R" : "L";
    s += QString(" li%1 ri%2 fi%3 sb%4 sa%5")
             .arg(UnitsToTwips(f.leftMargin()))
             .arg(UnitsToTwips(f.rightMargin()))
             .arg(UnitsToTwips(f.textIndent()))
             .arg(UnitsToTwips(f.topMargin()))
             .arg(UnitsToTwips(f.bottomMargin()));
    switch (f.lineHeightType()) {
    case QTextBlockFormat::MinimumHeight: s += QString(" min%1").arg(UnitsToTwips(f.lineHeight())); break;
    case QTextBlockFormat::FixedHeight: s += QString(" fix%1").arg(UnitsToTwips(f.lineHeight())); break;
    case QTextBlockFormat::ProportionalHeight: s += QString(" prop%1").arg(std::lround(f.lineHeight())); break;
    default: break;
    }
    // The letter is picked by the enumerator's value, so "LRCD" must follow the order of TTabKind:
    // a right stop at 10080 gives " tabR10080".
    for (const TTabStop& t : TabStops(f))
        s += QString(" tab%1%2").arg("LRCD"[static_cast<int>(t.Kind)]).arg(t.Position);
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        s += " pagebreak";
    return s;
}

// One line per paragraph: its format, then its runs as [text|format] and markers as <tag marker>.
inline QString Dump(const QTextDocument* doc)
{
    QString out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += DumpBlock(b.blockFormat()) + " :";
        // A block of length 1 holds only its separator and has no fragments, so its font would
        // otherwise not show.
        if (b.length() == 1)
            out += " (" + DumpChar(b.charFormat()) + ")";
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            if (f.objectType() == kInsertPointObject) {
                // Neighbouring markers of equal format share one fragment, and its length says how
                // many there are.
                for (int i = 0; i < frag.length(); ++i)
                    out += QString(" <%1 %2%3 %4>")
                               .arg(f.intProperty(kInsertPointTag))
                               .arg(f.stringProperty(kInsertPointMarker))
                               .arg(f.boolProperty(kInsertPointHidden) ? " hidden" : "")
                               .arg(DumpChar(f));
            } else {
                out += " [" + frag.text() + "|" + DumpChar(f) + "]";
            }
        }
        out += "\n";
    }
    return out;
}

} // namespace richtext::test
