/*
 * Turns RTF bytes into a QTextDocument in one pass. Run splits the data into braces, control
 * words, escapes and characters; Control changes the state on top of the group stack, and AddChar
 * sends each character to the font table, the colour table or the pending text by the group's
 * destination. Pending text shares one character state and goes into the document when that state
 * changes, a group opens or closes, or a paragraph ends. A \par formats the block it ends but only
 * notes that another is due, so that a final \par leaves no empty paragraph behind.
 */
#include "platform/richtext/rtfreader.h"

#include "platform/richtext/tabstops.h"
#include "platform/text/cp1252.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace richtext {

namespace {

// Beyond this nesting, groups are skipped whole: a hostile file cannot grow the state stack.
constexpr int kMaxDepth = 256;
// Lengths in twips are kept within 22 inches either way, font sizes within Qt's range.
constexpr int kMaxTwips = 31680;

// Compared as a whole to decide whether text joins the pending run and whether a made format can
// be used again, so a new field that affects the format belongs here.
struct CharState {
    int font = -1; // -1: the document's default font
    // 24 half-points are 12 points, the size that \plain returns to.
    int halfPoints = 24;
    int color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false;
    // Above 0, the text read is the marker of an insert point with this tag, not body text.
    int insertPoint = 0;
    bool autoText = false;
    bool operator==(const CharState&) const = default;
};

struct ParState {
    Qt::Alignment align = Qt::AlignLeft;
    int left = 0;
    int right = 0;
    int first = 0; // relative to the left indent, as RTF has it
    int before = 0;
    int after = 0;
    // 0 leaves the height to the font; above 0 is a minimum, below 0 an exact height, both in
    // twips. With lineMultiple a positive value counts 240ths of a line.
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool pageBreak = false;
    std::vector<TTabStop> tabs;
    TTabKind nextTab = TTabKind::tkLeft; // the kind that the next \tx gets
    bool operator==(const ParState&) const = default;
};

enum class Dest { Text, FontTable, ColorTable, Skip };

// The state a brace opens with and restores: OpenGroup pushes a copy and CloseGroup drops it, so
// changes inside a group end with it.
struct Group {
    CharState chr;
    ParState par;
    Dest dest = Dest::Text;
    int unicodeSkip = 1;
};

// The control words the reader acts on. Every control word of a file is
// looked up once, in a hash table, and then dispatched on its kind.
enum class Word : uint8_t {
    Unknown,
    Bin,
    FontTable,
    ColorTable,
    Skipped, // a destination that holds no body text although it carries no "\*"
    Red,
    Green,
    Blue,
    Par,
    Page,
    Character, // stands for the character in WordInfo::ch
    Unicode,
    UnicodeSkip,
    Pard,
    Plain,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    LineSpacing,
    LineMultiple,
    TabRight,
    TabCenter,
    TabDecimal,
    TabPosition,
    TabBar,
    PageBreakBefore,
    Font,
    FontSize,
    Color,
    Bold,
    Italic,
    UnderlineNone,
    Underline,
    Hidden,
    InsertPoint,
    AutoText,
    DefaultFont,
    DefaultTab,
    PaperWidth,
    PaperHeight,
    MarginLeft,
    MarginRight,
    MarginTop,
    MarginBottom,
};

struct WordInfo {
    Word kind = Word::Unknown;
    char16_t ch = 0;
};

// The table is built at the first call and kept. Its keys are views of string literals, which live
// as long as the program; a word that is not in it gives Unknown.
WordInfo LookUp(std::string_view word)
{
    static const std::unordered_map<std::string_view, WordInfo> words = [] {
        std::unordered_map<std::string_view, WordInfo> m;
        auto add = [&m](std::initializer_list<std::string_view> names, Word kind, char16_t ch = 0) {
            for (std::string_view n : names)
                m.emplace(n, WordInfo{kind, ch});
        };
        add({"bin"}, Word::Bin);
        add({"fonttbl"}, Word::FontTable);
        add({"colortbl"}, Word::ColorTable);
        add({"info",
             "stylesheet",
             "pict",
             "header",
             "headerl",
             "headerr",
             "headerf",
             "footer",
             "footerl",
             "footerr",
             "footerf",
             "footnote",
             "annotation",
             "listtable",
             "listoverridetable",
             "revtbl",
             "rsidtbl",
             "fldinst",
             "object",
             "shp",
             "shpinst",
             "nonshppict",
             "xe",
             "tc",
             "txe",
             "rxe",
             "filetbl",
             "private",
             "pntxta",
             "pntxtb",
             "falt",
             "panose",
             "template",
             "userprops",
             "docvar",
             "atnid",
             "atnauthor",
             "xmlnstbl",
             "generator",
             "themedata",
             "colorschememapping",
             "datastore",
             "latentstyles",
             "pgdsctbl",
             "bkmkstart",
             "bkmkend"},
            Word::Skipped);
        add({"red"}, Word::Red);
        add({"green"}, Word::Green);
        add({"blue"}, Word::Blue);
        // Tables are flattened: \cell becomes a tab and \row ends the paragraph, so a row of two
        // cells reads as one line with tabs.
        add({"par", "row", "sect"}, Word::Par);
        add({"page"}, Word::Page);
        add({"tab", "cell"}, Word::Character, '\t');
        add({"line"}, Word::Character, 0x2028);
        add({"emdash"}, Word::Character, 0x2014);
        add({"endash"}, Word::Character, 0x2013);
        add({"bullet"}, Word::Character, 0x2022);
        add({"lquote"}, Word::Character, 0x2018);
        add({"rquote"}, Word::Character, 0x2019);
        add({"ldblquote"}, Word::Character, 0x201C);
        add({"rdblquote"}, Word::Character, 0x201D);
        add({"emspace", "enspace", "qmspace"}, Word::Character, ' ');
        add({"u"}, Word::Unicode);
        add({"uc"}, Word::UnicodeSkip);
        add({"pard"}, Word::Pard);
        add({"plain"}, Word::Plain);
        add({"ql"}, Word::AlignLeft);
        add({"qr"}, Word::AlignRight);
        add({"qc"}, Word::AlignCenter);
        add({"qj"}, Word::AlignJustify);
        add({"li"}, Word::LeftIndent);
        add({"ri"}, Word::RightIndent);
        add({"fi"}, Word::FirstIndent);
        add({"sb"}, Word::SpaceBefore);
        add({"sa"}, Word::SpaceAfter);
        add({"sl"}, Word::LineSpacing);
        add({"slmult"}, Word::LineMultiple);
        add({"tqr"}, Word::TabRight);
        add({"tqc"}, Word::TabCenter);
        add({"tqdec"}, Word::TabDecimal);
        add({"tx"}, Word::TabPosition);
        add({"tb"}, Word::TabBar);
        add({"pagebb"}, Word::PageBreakBefore);
        add({"f"}, Word::Font);
        add({"fs"}, Word::FontSize);
        add({"cf"}, Word::Color);
        add({"b"}, Word::Bold);
        add({"i"}, Word::Italic);
        add({"ulnone"}, Word::UnderlineNone);
        add({"ul", "uld", "uldash", "uldb", "ulw", "ulth", "ulwave", "uldashd", "uldashdd", "ulhwave", "ulldash"},
            Word::Underline);
        add({"v"}, Word::Hidden);
        add({"inspnt"}, Word::InsertPoint);
        add({"inaut"}, Word::AutoText);
        add({"deff"}, Word::DefaultFont);
        add({"deftab"}, Word::DefaultTab);
        add({"paperw", "pgwsxn"}, Word::PaperWidth);
        add({"paperh", "pghsxn"}, Word::PaperHeight);
        add({"margl", "marglsxn"}, Word::MarginLeft);
        add({"margr", "margrsxn"}, Word::MarginRight);
        add({"margt", "margtsxn"}, Word::MarginTop);
        add({"margb", "margbsxn"}, Word::MarginBottom);
        return m;
    }();
    const auto it = words.find(word);
    return it == words.end() ? WordInfo{} : it->second;
}

int ClampTwips(int v)
{
    return std::clamp(v, -kMaxTwips, kMaxTwips);
}

// Reads the caller's bytes in place, so the QByteArray must outlive the reader.
class Reader {
public:
    Reader(const QByteArray& data, QTextDocument* doc, TPageLayout* layout)
        : data_(data.constData()), size_(data.size()), doc_(doc), layout_(layout), cursor_(doc)
    {
    }

    void Run();

private:
    // Valid throughout Run, which starts with one base group that CloseGroup does not pop.
    Group& Top() { return stack_.back(); }
    void Control(std::string_view word, bool hasArg, int arg);
    void Symbol(char c);
    void AddChar(char16_t c);
    void AddText(char16_t c);
    void Flush();
    void EnsureBlock();
    void EndParagraph();
    void PageBreak();
    void ApplyBlockFormat();
    void OpenGroup();
    void CloseGroup();
    QTextCharFormat CharFormat(const CharState& s);
    QTextCharFormat MakeCharFormat(const CharState& s) const;

    const char* data_;
    qsizetype size_;
    QTextDocument* doc_;
    TPageLayout* layout_;
    QTextCursor cursor_;
    std::vector<Group> stack_;
    int overflow_ = 0; // groups opened beyond kMaxDepth
    qsizetype pos_ = 0;
    bool starNext_ = false;
    // Tells Control whether a word comes right after its group's opening brace, where destinations
    // stand.
    bool firstInGroup_ = false;
    int skipChars_ = 0;

    QHash<int, QString> fonts_;
    int defaultFont_ = 0;
    int fontNumber_ = 0;
    QString fontName_;
    std::vector<QColor> colors_; // invalid: the automatic colour
    // -1 means the component was not given; three of them at a semicolon make the automatic
    // colour.
    int red_ = -1, green_ = -1, blue_ = -1;

    QString pending_;
    CharState pendingState_;
    bool pendingBreak_ = false;   // a \par was read; its successor starts with the next content
    bool blockPageBreak_ = false; // the current block starts a page
    bool nextPageBreak_ = false;  // the next block starts a page
    bool blockHasContent_ = false;

    // Formats made so far and the states they were made from: a text has few
    // of them, and Qt stores a format it has seen at once. The character
    // formats depend on the font and colour tables too.
    std::vector<std::pair<CharState, QTextCharFormat>> formats_;
    // This and blockBreak_ are what blockFormat_ was made from; while both still match,
    // ApplyBlockFormat uses it again.
    ParState blockState_;
    bool blockBreak_ = false;
    std::optional<QTextBlockFormat> blockFormat_;
};

void Reader::OpenGroup()
{
    // Excess groups are only counted, so that their closing braces are matched off before the
    // stack is popped again.
    if (overflow_ > 0 || static_cast<int>(stack_.size()) >= kMaxDepth) {
        ++overflow_;
        return;
    }
    // Groups end a run even if the state is equal: two adjoining marker groups with the same tag
    // stay two markers.
    Flush();
    Group g = stack_.back();
    stack_.push_back(g);
    firstInGroup_ = true;
    skipChars_ = 0;
}

void Reader::CloseGroup()
{
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    Flush();
    // A font entry whose name lacks the closing semicolon is stored at the end of its group.
    if (Top().dest == Dest::FontTable && !fontName_.trimmed().isEmpty()) {
        fonts_.insert(fontNumber_, fontName_.trimmed());
        fontName_.clear();
        // Kept formats hold family names and may be out of date now.
        formats_.clear();
    }
    // A surplus closing brace must not empty the stack, since Top needs an entry.
    if (stack_.size() > 1)
        stack_.pop_back();
    skipChars_ = 0;
    firstInGroup_ = false;
}

QTextCharFormat Reader::CharFormat(const CharState& s)
{
    constexpr size_t kMaxKept = 32;
    // Returns a copy, so Flush can add marker properties without changing the kept format. The
    // list stays at 32 entries at most, which keeps the linear search short.
    for (const auto& [state, format] : formats_) {
        if (state == s)
            return format;
    }
    if (formats_.size() >= kMaxKept)
        formats_.clear();
    formats_.emplace_back(s, MakeCharFormat(s));
    return formats_.back().second;
}

QTextCharFormat Reader::MakeCharFormat(const CharState& s) const
{
    QTextCharFormat f;
    // A font number missing from the table falls back to the default font, and that one to Arial.
    QString family = fonts_.value(s.font < 0 ? defaultFont_ : s.font);
    if (family.isEmpty())
        family = fonts_.value(defaultFont_, QStringLiteral("Arial"));
    f.setFontFamilies({family});
    f.setFontPointSize(std::clamp(s.halfPoints, 2, 3276) / 2.0);
    if (s.bold)
        f.setFontWeight(QFont::Bold);
    if (s.italic)
        f.setFontItalic(true);
    if (s.underline)
        f.setFontUnderline(true);
    // Index 0, an index beyond the table and the automatic colour all leave the foreground unset.
    if (s.color > 0 && s.color < static_cast<int>(colors_.size()) && colors_[s.color].isValid())
        f.setForeground(QBrush(colors_[s.color]));
    if (s.autoText)
        f.setProperty(kInsertPointAutoText, true);
    return f;
}

void Reader::EnsureBlock()
{
    // Puts in the block that an earlier \par only announced, and hands the page break asked for
    // meanwhile over to it.
    if (pendingBreak_) {
        cursor_.insertBlock();
        pendingBreak_ = false;
        blockPageBreak_ = nextPageBreak_;
        nextPageBreak_ = false;
        blockHasContent_ = false;
    }
}

void Reader::Flush()
{
    if (pending_.isEmpty())
        return;
    // Has to come first, or the text would land in the paragraph that the last \par ended.
    EnsureBlock();
    QTextCharFormat f = CharFormat(pendingState_);
    // A marker becomes a single object character whatever its length; its text moves into a
    // property. Hidden markers are kept with their flag, unlike hidden body text.
    if (pendingState_.insertPoint > 0) {
        f.setObjectType(kInsertPointObject);
        f.setProperty(kInsertPointTag, pendingState_.insertPoint);
        f.setProperty(kInsertPointHidden, pendingState_.hidden);
        f.setProperty(kInsertPointMarker, pending_);
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
    } else {
        cursor_.insertText(pending_, f);
    }
    blockHasContent_ = true;
    pending_.clear();
}

void Reader::AddText(char16_t c)
{
    const CharState& s = Top().chr;
    if (s.hidden && s.insertPoint == 0)
        return; // hidden text is not part of what the document shows
    if (!pending_.isEmpty() && !(pendingState_ == s))
        Flush();
    if (pending_.isEmpty())
        pendingState_ = s;
    pending_.append(QChar(c));
}

void Reader::AddChar(char16_t c)
{
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    switch (Top().dest) {
    case Dest::Skip: return;
    case Dest::FontTable:
        if (c == ';') {
            fonts_.insert(fontNumber_, fontName_.trimmed());
            fontName_.clear();
            formats_.clear();
        } else {
            fontName_.append(QChar(c));
        }
        return;
    case Dest::ColorTable:
        if (c == ';') {
            // The automatic colour takes a place as well, so that \cf numbers match the index: in
            // ";\red255\green0\blue0;" entry 0 is automatic and entry 1 is red.
            if (red_ < 0 && green_ < 0 && blue_ < 0)
                colors_.emplace_back();
            else
                colors_.emplace_back(std::clamp(red_, 0, 255), std::clamp(green_, 0, 255), std::clamp(blue_, 0, 255));
            red_ = green_ = blue_ = -1;
            formats_.clear();
        }
        return;
    case Dest::Text: AddText(c); return;
    }
}

void Reader::ApplyBlockFormat()
{
    const ParState& p = Top().par;
    const bool pageBreak = p.pageBreak || blockPageBreak_;
    if (!blockFormat_ || !(blockState_ == p) || blockBreak_ != pageBreak) {
        QTextBlockFormat f;
        f.setAlignment(p.align);
        f.setLeftMargin(TwipsToUnits(p.left));
        f.setRightMargin(TwipsToUnits(p.right));
        f.setTextIndent(TwipsToUnits(p.first));
        f.setTopMargin(TwipsToUnits(p.before));
        f.setBottomMargin(TwipsToUnits(p.after));
        if (p.lineSpacing != 0) {
            // \sl360\slmult1 gives 360 / 240 = 150 percent; \sl360 alone gives at least 24 units;
            // \sl-360 gives exactly 24.
            if (p.lineMultiple && p.lineSpacing > 0)
                f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
            else if (p.lineSpacing > 0)
                f.setLineHeight(TwipsToUnits(p.lineSpacing), QTextBlockFormat::MinimumHeight);
            else
                f.setLineHeight(TwipsToUnits(-p.lineSpacing), QTextBlockFormat::FixedHeight);
        }
        SetTabStops(f, p.tabs);
        if (pageBreak)
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        blockState_ = p;
        blockBreak_ = pageBreak;
        blockFormat_ = f;
    }
    // A new block starts with the formats of the one before it: most need no change.
    if (cursor_.blockFormat() != *blockFormat_)
        cursor_.setBlockFormat(*blockFormat_);
}

void Reader::EndParagraph()
{
    Flush();
    // Flush does nothing for an empty paragraph, so the block has to be made here: \par\par gives
    // an empty paragraph.
    EnsureBlock();
    ApplyBlockFormat();
    // The state at the paragraph mark formats the mark itself (the height of an empty paragraph).
    CharState mark = Top().chr;
    mark.insertPoint = 0;
    mark.autoText = false;
    const QTextCharFormat markFormat = CharFormat(mark);
    if (cursor_.blockCharFormat() != markFormat)
        cursor_.setBlockCharFormat(markFormat);
    pendingBreak_ = true;
}

void Reader::PageBreak()
{
    Flush();
    // Three cases: after a \par the coming block starts the page; in a paragraph with text, that
    // paragraph ends and the next starts it; in an empty one, the block itself does. "ab\page cd"
    // gives "ab" and, on a new page, "cd".
    if (pendingBreak_) {
        nextPageBreak_ = true;
    } else if (blockHasContent_) {
        EndParagraph();
        nextPageBreak_ = true;
    } else {
        blockPageBreak_ = true;
    }
}

void Reader::Symbol(char c)
{
    switch (c) {
    case '\\':
    case '{':
    case '}': AddChar(static_cast<unsigned char>(c)); break;
    case '~': AddChar(0x00A0); break;
    case '_': AddChar(0x2011); break;
    case '*': starNext_ = true; return; // keeps firstInGroup_
    case '\n':
    case '\r':
        // A backslash before a line end means \par.
        if (Top().dest == Dest::Text)
            EndParagraph();
        break;
    default: // "\-" optional hyphen, "\|", "\:" and unknown symbols
        break;
    }
    firstInGroup_ = false;
}

void Reader::Control(std::string_view w, bool hasArg, int arg)
{
    // Both flags are taken and reset here, so they hold for the first word after the brace or the
    // star only.
    const bool destinationStart = firstInGroup_;
    const bool starred = starNext_;
    firstInGroup_ = false;
    starNext_ = false;
    Group& g = Top();
    const WordInfo word = LookUp(w);
    // A switch without a number turns on: \b and \b1 set bold, \b0 clears it.
    const int on = hasArg ? arg : 1;

    // Comes before the test for Skip: pictures are skipped groups, and braces among their bytes
    // would upset the group count.
    if (word.kind == Word::Bin) {
        // Binary data: its bytes follow the word and are never text, nor braces.
        pos_ += std::min<qsizetype>(size_ - pos_, std::max(0, arg));
        return;
    }
    if (g.dest == Dest::Skip)
        return;
    // \* marks a destination that a reader may ignore; the whole group goes, whatever the word.
    if (starred && destinationStart) {
        g.dest = Dest::Skip;
        return;
    }
    switch (word.kind) {
    case Word::FontTable: g.dest = Dest::FontTable; return;
    case Word::ColorTable: g.dest = Dest::ColorTable; return;
    case Word::Skipped:
        // In body text such a word counts only at the start of a group; further on it is ignored
        // and the text around it stays.
        if (destinationStart || g.dest != Dest::Text)
            g.dest = Dest::Skip;
        return;
    default: break;
    }
    if (g.dest == Dest::FontTable) {
        // Other words of a font entry, such as its family and character set, have no use here.
        if (word.kind == Word::Font)
            fontNumber_ = arg;
        return;
    }
    if (g.dest == Dest::ColorTable) {
        if (word.kind == Word::Red)
            red_ = arg;
        else if (word.kind == Word::Green)
            green_ = arg;
        else if (word.kind == Word::Blue)
            blue_ = arg;
        return;
    }

    CharState& c = g.chr;
    ParState& p = g.par;
    // Page size and margins: the document's own words and the first section's.
    auto pageValue = [&](int TPageLayout::*field) {
        // A word without its number changes nothing. The range is rough; TRichDocument checks
        // afterwards that the values fit together.
        if (layout_ && hasArg)
            layout_->*field = std::clamp(arg, 0, 2 * kMaxTwips);
    };
    switch (word.kind) {
    case Word::Par: EndParagraph(); break;
    case Word::Page: PageBreak(); break;
    case Word::Character: AddChar(word.ch); break;
    case Word::Unicode: {
        int v = arg;
        if (v < 0)
            v += 65536;
        if (v > 0 && v <= 0xFFFF)
            AddChar(static_cast<char16_t>(v));
        // Set after AddChar, which would otherwise drop the character itself as fallback.
        skipChars_ = g.unicodeSkip;
        break;
    }
    case Word::UnicodeSkip: g.unicodeSkip = std::clamp(arg, 0, 16); break;
    case Word::Pard: p = ParState(); break;
    case Word::Plain: c = CharState(); break;
    case Word::AlignLeft: p.align = Qt::AlignLeft; break;
    case Word::AlignRight: p.align = Qt::AlignRight; break;
    case Word::AlignCenter: p.align = Qt::AlignHCenter; break;
    case Word::AlignJustify: p.align = Qt::AlignJustify; break;
    case Word::LeftIndent: p.left = ClampTwips(arg); break;
    case Word::RightIndent: p.right = ClampTwips(arg); break;
    case Word::FirstIndent: p.first = ClampTwips(arg); break;
    case Word::SpaceBefore: p.before = std::clamp(arg, 0, kMaxTwips); break;
    case Word::SpaceAfter: p.after = std::clamp(arg, 0, kMaxTwips); break;
    case Word::LineSpacing: p.lineSpacing = ClampTwips(arg); break;
    case Word::LineMultiple: p.lineMultiple = on != 0; break;
    case Word::TabRight: p.nextTab = TTabKind::tkRight; break;
    case Word::TabCenter: p.nextTab = TTabKind::tkCenter; break;
    case Word::TabDecimal: p.nextTab = TTabKind::tkDecimal; break;
    // The kind applies to one stop: \tqr\tx2880\tx4320 gives a right stop at 2880 and a left one
    // at 4320. Stops beyond kMaxTabStops are dropped.
    case Word::TabPosition:
        if (static_cast<int>(p.tabs.size()) < kMaxTabStops)
            p.tabs.push_back({std::clamp(arg, 0, kMaxTwips), p.nextTab});
        p.nextTab = TTabKind::tkLeft;
        break;
    case Word::TabBar: p.nextTab = TTabKind::tkLeft; break; // a bar is drawn, not aligned on: we have none
    case Word::PageBreakBefore: p.pageBreak = on != 0; break;
    case Word::Font: c.font = arg; break;
    case Word::FontSize: c.halfPoints = std::clamp(arg, 2, 3276); break;
    case Word::Color: c.color = arg; break;
    case Word::Bold: c.bold = on != 0; break;
    case Word::Italic: c.italic = on != 0; break;
    case Word::UnderlineNone: c.underline = false; break;
    case Word::Underline: c.underline = on != 0; break;
    case Word::Hidden: c.hidden = on != 0; break;
    case Word::InsertPoint: c.insertPoint = std::max(0, arg); break;
    case Word::AutoText: c.autoText = on != 0; break;
    case Word::DefaultFont:
        defaultFont_ = arg;
        // Text without a font number is formatted with the default font, so kept formats may be
        // out of date.
        formats_.clear();
        break;
    case Word::DefaultTab:
        if (arg > 0) {
            QTextOption o = doc_->defaultTextOption();
            o.setTabStopDistance(TwipsToUnits(std::min(arg, kMaxTwips)));
            doc_->setDefaultTextOption(o);
        }
        break;
    case Word::PaperWidth: pageValue(&TPageLayout::PageWidth); break;
    case Word::PaperHeight: pageValue(&TPageLayout::PageHeight); break;
    case Word::MarginLeft: pageValue(&TPageLayout::MarginLeft); break;
    case Word::MarginRight: pageValue(&TPageLayout::MarginRight); break;
    case Word::MarginTop: pageValue(&TPageLayout::MarginTop); break;
    case Word::MarginBottom: pageValue(&TPageLayout::MarginBottom); break;
    default: break;
    }
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void Reader::Run()
{
    doc_->clear();
    cursor_ = QTextCursor(doc_);
    // One edit block for the whole text: the document is laid out once when
    // it is read, not again after every insertion.
    cursor_.beginEditBlock();
    stack_.assign(1, Group());
    const qsizetype n = size_;
    pos_ = 0;
    while (pos_ < n) {
        const char ch = data_[pos_++];
        if (ch == '{') {
            OpenGroup();
            continue;
        }
        if (ch == '}') {
            CloseGroup();
            continue;
        }
        if (overflow_ > 0)
            continue;
        if (ch == '\\') {
            if (pos_ >= n)
                break;
            const char c = data_[pos_];
            if (IsLetter(c)) {
                char word[32];
                int len = 0;
                while (pos_ < n && IsLetter(data_[pos_])) {
                    // Letters beyond 32 are read over but not kept; no known word is that long.
                    if (len < 32)
                        word[len++] = data_[pos_];
                    ++pos_;
                }
                bool neg = false;
                bool hasArg = false;
                int64_t value = 0;
                // A minus belongs to the number only before a digit; in "\tab-x" it is text.
                if (pos_ < n && data_[pos_] == '-' && pos_ + 1 < n && IsDigit(data_[pos_ + 1])) {
                    neg = true;
                    ++pos_;
                }
                while (pos_ < n && IsDigit(data_[pos_])) {
                    hasArg = true;
                    // Stops growing long before int64_t overflows; the later cap at INT32_MAX also
                    // lets the value be negated as an int.
                    if (value < 10'000'000'000LL)
                        value = value * 10 + (data_[pos_] - '0');
                    ++pos_;
                }
                // One space ends the word and is not text; a second one is.
                if (pos_ < n && data_[pos_] == ' ')
                    ++pos_;
                value = std::min<int64_t>(value, INT32_MAX);
                Control(std::string_view(word, len), hasArg, static_cast<int>(neg ? -value : value));
            } else if (c == '\'') {
                ++pos_;
                int hi = pos_ < n ? HexValue(data_[pos_]) : -1;
                int lo = pos_ + 1 < n ? HexValue(data_[pos_ + 1]) : -1;
                firstInGroup_ = false;
                // \'e9 gives 14 * 16 + 9 = 233. With no valid first digit nothing more is skipped,
                // and what follows is read as text.
                if (hi >= 0 && lo >= 0) {
                    pos_ += 2;
                    AddChar(Cp1252ToUnicode(static_cast<uint8_t>(hi * 16 + lo)));
                } else if (hi >= 0) {
                    ++pos_; // a cut escape is dropped
                }
            } else {
                ++pos_;
                Symbol(c);
            }
            continue;
        }
        // Line ends in the file only wrap the RTF source; they are not text.
        if (ch == '\r' || ch == '\n')
            continue;
        firstInGroup_ = false;
        starNext_ = false;
        if (ch == '\t')
            AddChar('\t');
        else if (static_cast<unsigned char>(ch) >= 0x20)
            AddChar(Cp1252ToUnicode(static_cast<uint8_t>(ch)));
    }
    Flush();
    // With a break pending, the current block already has its format from EndParagraph, and the
    // state at the end of the file must not replace it.
    if (!pendingBreak_)
        ApplyBlockFormat();
    cursor_.endEditBlock();
}

} // namespace

// Leading white space is allowed. Data that is empty or shorter than the five characters compared
// gives false.
bool LooksLikeRtf(const QByteArray& data)
{
    int i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n' || data[i] == '\t'))
        ++i;
    return data.mid(i, 5) == "{\\rtf";
}

bool ReadRtf(const QByteArray& data, QTextDocument* doc, TPageLayout* layout)
{
    // A refusal leaves the document and the layout untouched.
    if (!LooksLikeRtf(data))
        return false;
    // Starts from the default page, so that values the file does not give are not left from an
    // earlier one.
    if (layout)
        *layout = TPageLayout();
    Reader(data, doc, layout).Run();
    return true;
}

} // namespace richtext
