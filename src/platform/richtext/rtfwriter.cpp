/*
 * Turns a QTextDocument and a page layout into one RTF byte string. The document is walked twice:
 * the first pass gathers the font families and colours in use, because the tables that list them
 * stand in the header, ahead of the text. The second pass writes the blocks and their fragments,
 * naming fonts and colours by their place in those tables. The passes share the lists and the
 * output buffer, so a format must be collected before its words are written. The words of a
 * character format are built once and then copied by format index.
 */
#include "platform/richtext/rtfwriter.h"

#include "platform/richtext/tabstops.h"
#include "platform/text/cp1252.h"

#include <QBrush>
#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace richtext {

namespace {

// Collecting and index lookup both go through here, so a format without a family of its own finds
// the same table entry each time.
QString FamilyOf(const QTextCharFormat& f, const QTextDocument* doc)
{
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    return doc->defaultFont().family();
}

// RTF counts font sizes in half points, so 10.5 pt gives 21. A default font sized in pixels
// reports -1 points, which is why a second fallback of 10 pt follows.
int HalfPointsOf(const QTextCharFormat& f, const QTextDocument* doc)
{
    double pt = f.fontPointSize();
    if (pt <= 0)
        pt = doc->defaultFont().pointSizeF();
    if (pt <= 0)
        pt = 10;
    return static_cast<int>(std::lround(pt * 2));
}

class Writer {
public:
    Writer(const QTextDocument* doc, const TPageLayout& layout) : doc_(doc), layout_(layout) {}
    QByteArray Run();

private:
    void Collect(int index, const QTextCharFormat& f);
    // The list position is the RTF font number. A family that was never collected would give -1.
    int FontIndex(const QTextCharFormat& f) const { return fonts_.indexOf(FamilyOf(f, doc_)); }
    int ColorIndex(const QTextCharFormat& f) const;
    void CharWords(int index, const QTextCharFormat& f);
    void ParagraphWords(const QTextBlockFormat& f);
    void Text(const QString& s);
    void Word(const char* w) { out_ += w; }
    void Word(const char* w, int v)
    {
        out_ += w;
        // Twelve characters hold any 32-bit int, the longest being the 11 of -2147483648. to_chars
        // writes no terminator, so the length is passed on explicitly.
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out_.append(digits, end - digits);
    }

    // Not owned; it must outlive the writer and stay unchanged during Run, since the format
    // indexes used as keys belong to it.
    const QTextDocument* doc_;
    TPageLayout layout_;
    QStringList fonts_;
    std::vector<QRgb> colors_;
    QByteArray out_;
    // By the document's format index: the formats already collected, and the
    // words written for each (a text has few formats and many runs).
    std::unordered_set<int> collected_;
    std::unordered_map<int, QByteArray> charWords_;
};

void Writer::Collect(int index, const QTextCharFormat& f)
{
    if (!collected_.insert(index).second)
        return;
    const QString family = FamilyOf(f, doc_);
    if (!fonts_.contains(family))
        fonts_.append(family);
    if (f.foreground().style() != Qt::NoBrush) {
        // rgb() drops the alpha, so colours that differ only in opacity share one entry.
        const QRgb c = f.foreground().color().rgb();
        if (std::find(colors_.begin(), colors_.end(), c) == colors_.end())
            colors_.push_back(c);
    }
}

// Numbers start at 1 because the written table opens with an empty entry for the automatic colour:
// colors_[0] is \cf1, and a format without a foreground brush gets \cf0.
int Writer::ColorIndex(const QTextCharFormat& f) const
{
    if (f.foreground().style() == Qt::NoBrush)
        return 0;
    const auto it = std::find(colors_.begin(), colors_.end(), f.foreground().color().rgb());
    return it == colors_.end() ? 0 : static_cast<int>(it - colors_.begin()) + 1;
}

// The words end without a delimiter. The caller must follow them with a space or another control
// word, or the text would run into the last one.
void Writer::CharWords(int index, const QTextCharFormat& f)
{
    if (const auto it = charWords_.find(index); it != charWords_.end()) {
        out_ += it->second;
        return;
    }
    const qsizetype start = out_.size();
    // \plain resets the character formatting, so bold, italic and underline need writing only when
    // they are on.
    Word("\\plain");
    Word("\\f", FontIndex(f));
    Word("\\fs", HalfPointsOf(f, doc_));
    Word("\\cf", ColorIndex(f));
    if (f.fontWeight() >= QFont::DemiBold)
        Word("\\b");
    if (f.fontItalic())
        Word("\\i");
    if (f.fontUnderline())
        Word("\\ul");
    charWords_.emplace(index, out_.mid(start));
}

void Writer::ParagraphWords(const QTextBlockFormat& f)
{
    Word("\\pard");
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignJustify)
        Word("\\qj");
    else if (a & Qt::AlignHCenter)
        Word("\\qc");
    else if (a & Qt::AlignRight)
        Word("\\qr");
    else
        Word("\\ql");
    // Zero lengths can be left out because \pard has just reset them.
    auto length = [this](const char* w, double units) {
        const int twips = UnitsToTwips(units);
        if (twips != 0)
            Word(w, twips);
    };
    length("\\li", f.leftMargin());
    length("\\ri", f.rightMargin());
    length("\\fi", f.textIndent());
    length("\\sb", f.topMargin());
    length("\\sa", f.bottomMargin());
    // The kind word applies to the \tx after it, so it must come first: a centred stop at 1440
    // becomes \tqc\tx1440. A left stop is the default and needs no word.
    for (const TTabStop& stop : TabStops(f)) {
        switch (stop.Kind) {
        case TTabKind::tkRight: Word("\\tqr"); break;
        case TTabKind::tkCenter: Word("\\tqc"); break;
        case TTabKind::tkDecimal: Word("\\tqdec"); break;
        case TTabKind::tkLeft: break;
        }
        Word("\\tx", stop.Position);
    }
    switch (f.lineHeightType()) {
    // The sign carries the meaning: a negative \sl is an exact height, a positive one a minimum.
    case QTextBlockFormat::FixedHeight: Word("\\sl", -UnitsToTwips(f.lineHeight())); break;
    case QTextBlockFormat::MinimumHeight: Word("\\sl", UnitsToTwips(f.lineHeight())); break;
    case QTextBlockFormat::ProportionalHeight:
        // With \slmult1 the value is a multiple of single spacing, where 240 is one line: 150
        // percent gives 360.
        Word("\\sl", static_cast<int>(std::lround(f.lineHeight() * 240.0 / 100.0)));
        Word("\\slmult1");
        break;
    default: break;
    }
}

void Writer::Text(const QString& s)
{
    // The loop sees UTF-16 units, not whole characters, so a surrogate pair is handled as two
    // separate units.
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c == '\t') {
            out_ += "\\tab ";
        } else if (c == 0x2028 || c == '\n') {
            out_ += "\\line ";
        } else if (c == 0x00A0) {
            out_ += "\\~";
        } else if (c < 0x20) {
            // control characters have no place in the text
        } else if (c < 0x80) {
            out_ += static_cast<char>(c);
        } else if (const int b = UnicodeToCp1252(c); b >= 0) {
            static constexpr char kHex[] = "0123456789abcdef";
            // Two hex digits, high half first: 0xE9 becomes \'e9.
            out_ += "\\'";
            out_ += kHex[b >> 4];
            out_ += kHex[b & 15];
        } else {
            // RTF's \u takes a signed 16-bit number. The fallback for readers without \u is a '?',
            // written as an escape: some readers skip more than the one character after a bare '?'.
            Word("\\u", c > 32767 ? static_cast<int>(c) - 65536 : static_cast<int>(c));
            out_ += "\\'3f";
        }
    }
}

QByteArray Writer::Run()
{
    // The default family goes in first so that it is font 0, the one \deff0 names.
    fonts_.append(doc_->defaultFont().family());
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        // The paragraph mark's format is collected too, as it may use a font or colour that no
        // fragment has.
        Collect(b.charFormatIndex(), b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            Collect(it.fragment().charFormatIndex(), it.fragment().charFormat());
    }

    out_ = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0";
    const double tab = doc_->defaultTextOption().tabStopDistance();
    Word("\\deftab", tab > 0 ? UnitsToTwips(tab) : 720);
    out_ += "\r\n{\\fonttbl";
    for (int i = 0; i < fonts_.size(); ++i) {
        Word("{\\f", i);
        out_ += "\\fnil\\fcharset0 ";
        Text(fonts_[i]);
        out_ += ";}";
    }
    // The lone semicolon is the empty entry 0 that ColorIndex counts past.
    out_ += "}\r\n{\\colortbl;";
    for (QRgb c : colors_) {
        Word("\\red", qRed(c));
        Word("\\green", qGreen(c));
        Word("\\blue", qBlue(c));
        out_ += ';';
    }
    out_ += "}\r\n";
    Word("\\paperw", layout_.PageWidth);
    Word("\\paperh", layout_.PageHeight);
    Word("\\margl", layout_.MarginLeft);
    Word("\\margr", layout_.MarginRight);
    Word("\\margt", layout_.MarginTop);
    Word("\\margb", layout_.MarginBottom);
    out_ += "\r\n";

    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        // A page break goes in as \page in front of its paragraph rather than \pagebb: every
        // reader knows \page, some ignore \pagebb.
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            out_ += "\\page\r\n";
        ParagraphWords(b.blockFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            if (f.objectType() == kInsertPointObject) {
                // One group per marker: adjacent markers of one format share a fragment.
                for (int i = 0; i < frag.length(); ++i) {
                    out_ += '{';
                    // Must come before \v, since its \plain would switch hidden text off again. \v
                    // also stays out of the stored words this way.
                    CharWords(frag.charFormatIndex(), f);
                    if (f.boolProperty(kInsertPointHidden))
                        Word("\\v");
                    Word("\\inspnt", f.intProperty(kInsertPointTag));
                    // The space ends the control word; without it a marker starting with a digit
                    // would extend the tag number.
                    out_ += ' ';
                    Text(f.stringProperty(kInsertPointMarker));
                    out_ += '}';
                }
                continue;
            }
            QString text = frag.text();
            // Embedded objects other than insert points are dropped here, and a fragment made of
            // nothing else writes no group.
            text.remove(QChar::ObjectReplacementCharacter);
            if (text.isEmpty())
                continue;
            out_ += '{';
            CharWords(frag.charFormatIndex(), f);
            if (f.boolProperty(kInsertPointAutoText))
                Word("\\inaut");
            out_ += ' ';
            Text(text);
            out_ += '}';
        }
        // The paragraph mark's own formatting gives an empty paragraph its height.
        CharWords(b.charFormatIndex(), b.charFormat());
        out_ += "\\par\r\n";
    }
    out_ += "}\r\n";
    return out_;
}

} // namespace

QByteArray WriteRtf(const QTextDocument* doc, const TPageLayout& layout)
{
    return Writer(doc, layout).Run();
}

} // namespace richtext
