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
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace richtext {

namespace {

// Beyond this nesting, groups are skipped whole: a hostile file cannot grow the state stack.
constexpr int kMaxDepth = 256;
// Lengths in twips are kept within 22 inches either way, font sizes within Qt's range.
constexpr int kMaxTwips = 31680;

struct CharState {
    int font = -1; // -1: the document's default font
    int halfPoints = 24;
    int color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false;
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
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool pageBreak = false;
    std::vector<TTabStop> tabs;
    TTabKind nextTab = TTabKind::tkLeft; // the kind that the next \tx gets
};

enum class Dest { Text, FontTable, ColorTable, Skip };

struct Group {
    CharState chr;
    ParState par;
    Dest dest = Dest::Text;
    int unicodeSkip = 1;
};

// Destinations that hold no body text although they carry no "\*".
bool IsSkippedDestination(const char* word)
{
    static const char* const kSkip[] = {
        "info",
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
        "bkmkend",
    };
    // Every control word of a file is looked up here: a hash set, not a walk through the names.
    static const std::unordered_set<std::string_view> skip(std::begin(kSkip), std::end(kSkip));
    return skip.count(word) > 0;
}

int ClampTwips(int v)
{
    return std::clamp(v, -kMaxTwips, kMaxTwips);
}

class Reader {
public:
    Reader(const QByteArray& data, QTextDocument* doc, TPageLayout* layout)
        : data_(data), doc_(doc), layout_(layout), cursor_(doc)
    {
    }

    void Run();

private:
    Group& Top() { return stack_.back(); }
    void Control(const char* word, bool hasArg, int arg);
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
    QTextCharFormat CharFormat(const CharState& s) const;

    const QByteArray& data_;
    QTextDocument* doc_;
    TPageLayout* layout_;
    QTextCursor cursor_;
    std::vector<Group> stack_;
    int overflow_ = 0; // groups opened beyond kMaxDepth
    int pos_ = 0;
    bool starNext_ = false;
    bool firstInGroup_ = false;
    int skipChars_ = 0;

    QHash<int, QString> fonts_;
    int defaultFont_ = 0;
    int fontNumber_ = 0;
    QString fontName_;
    std::vector<QColor> colors_; // invalid: the automatic colour
    int red_ = -1, green_ = -1, blue_ = -1;

    QString pending_;
    CharState pendingState_;
    bool pendingBreak_ = false;   // a \par was read; its successor starts with the next content
    bool blockPageBreak_ = false; // the current block starts a page
    bool nextPageBreak_ = false;  // the next block starts a page
    bool blockHasContent_ = false;
};

void Reader::OpenGroup()
{
    if (overflow_ > 0 || static_cast<int>(stack_.size()) >= kMaxDepth) {
        ++overflow_;
        return;
    }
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
    if (Top().dest == Dest::FontTable && !fontName_.trimmed().isEmpty()) {
        fonts_.insert(fontNumber_, fontName_.trimmed());
        fontName_.clear();
    }
    if (stack_.size() > 1)
        stack_.pop_back();
    skipChars_ = 0;
    firstInGroup_ = false;
}

QTextCharFormat Reader::CharFormat(const CharState& s) const
{
    QTextCharFormat f;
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
    if (s.color > 0 && s.color < static_cast<int>(colors_.size()) && colors_[s.color].isValid())
        f.setForeground(QBrush(colors_[s.color]));
    if (s.autoText)
        f.setProperty(kInsertPointAutoText, true);
    return f;
}

void Reader::EnsureBlock()
{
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
    EnsureBlock();
    QTextCharFormat f = CharFormat(pendingState_);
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
        } else {
            fontName_.append(QChar(c));
        }
        return;
    case Dest::ColorTable:
        if (c == ';') {
            if (red_ < 0 && green_ < 0 && blue_ < 0)
                colors_.emplace_back();
            else
                colors_.emplace_back(std::clamp(red_, 0, 255), std::clamp(green_, 0, 255), std::clamp(blue_, 0, 255));
            red_ = green_ = blue_ = -1;
        }
        return;
    case Dest::Text: AddText(c); return;
    }
}

void Reader::ApplyBlockFormat()
{
    const ParState& p = Top().par;
    QTextBlockFormat f;
    f.setAlignment(p.align);
    f.setLeftMargin(TwipsToUnits(p.left));
    f.setRightMargin(TwipsToUnits(p.right));
    f.setTextIndent(TwipsToUnits(p.first));
    f.setTopMargin(TwipsToUnits(p.before));
    f.setBottomMargin(TwipsToUnits(p.after));
    if (p.lineSpacing != 0) {
        if (p.lineMultiple && p.lineSpacing > 0)
            f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(TwipsToUnits(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(TwipsToUnits(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    SetTabStops(f, p.tabs);
    if (p.pageBreak || blockPageBreak_)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor_.setBlockFormat(f);
}

void Reader::EndParagraph()
{
    Flush();
    EnsureBlock();
    ApplyBlockFormat();
    // The state at the paragraph mark formats the mark itself (the height of an empty paragraph).
    CharState mark = Top().chr;
    mark.insertPoint = 0;
    mark.autoText = false;
    cursor_.setBlockCharFormat(CharFormat(mark));
    pendingBreak_ = true;
}

void Reader::PageBreak()
{
    Flush();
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
        if (Top().dest == Dest::Text)
            EndParagraph();
        break;
    default: // "\-" optional hyphen, "\|", "\:" and unknown symbols
        break;
    }
    firstInGroup_ = false;
}

void Reader::Control(const char* w, bool hasArg, int arg)
{
    const bool destinationStart = firstInGroup_;
    const bool starred = starNext_;
    firstInGroup_ = false;
    starNext_ = false;
    Group& g = Top();
    // The first letters are compared before the words: most words are told
    // apart by them, and a word is compared against a hundred names.
    auto is = [w](const char* s) { return w[0] == s[0] && std::strcmp(w, s) == 0; };
    const int on = hasArg ? arg : 1;

    if (is("bin")) {
        // Binary data: its bytes follow the word and are never text, nor braces.
        pos_ = std::min<qsizetype>(data_.size(), pos_ + std::max(0, arg));
        return;
    }
    if (g.dest == Dest::Skip)
        return;
    if (starred && destinationStart) {
        g.dest = Dest::Skip;
        return;
    }
    if (is("fonttbl")) {
        g.dest = Dest::FontTable;
        return;
    }
    if (is("colortbl")) {
        g.dest = Dest::ColorTable;
        return;
    }
    if (IsSkippedDestination(w)) {
        if (destinationStart || g.dest != Dest::Text)
            g.dest = Dest::Skip;
        return;
    }
    if (g.dest == Dest::FontTable) {
        if (is("f"))
            fontNumber_ = arg;
        return;
    }
    if (g.dest == Dest::ColorTable) {
        if (is("red"))
            red_ = arg;
        else if (is("green"))
            green_ = arg;
        else if (is("blue"))
            blue_ = arg;
        return;
    }

    CharState& c = g.chr;
    ParState& p = g.par;
    if (is("par") || is("row")) {
        EndParagraph();
    } else if (is("sect")) {
        EndParagraph();
    } else if (is("page")) {
        PageBreak();
    } else if (is("tab") || is("cell")) {
        AddChar('\t');
    } else if (is("line")) {
        AddChar(0x2028);
    } else if (is("emdash")) {
        AddChar(0x2014);
    } else if (is("endash")) {
        AddChar(0x2013);
    } else if (is("bullet")) {
        AddChar(0x2022);
    } else if (is("lquote")) {
        AddChar(0x2018);
    } else if (is("rquote")) {
        AddChar(0x2019);
    } else if (is("ldblquote")) {
        AddChar(0x201C);
    } else if (is("rdblquote")) {
        AddChar(0x201D);
    } else if (is("emspace") || is("enspace") || is("qmspace")) {
        AddChar(' ');
    } else if (is("u")) {
        int v = arg;
        if (v < 0)
            v += 65536;
        if (v > 0 && v <= 0xFFFF)
            AddChar(static_cast<char16_t>(v));
        skipChars_ = g.unicodeSkip;
    } else if (is("uc")) {
        g.unicodeSkip = std::clamp(arg, 0, 16);
    } else if (is("pard")) {
        p = ParState();
    } else if (is("plain")) {
        c = CharState();
    } else if (is("ql")) {
        p.align = Qt::AlignLeft;
    } else if (is("qr")) {
        p.align = Qt::AlignRight;
    } else if (is("qc")) {
        p.align = Qt::AlignHCenter;
    } else if (is("qj")) {
        p.align = Qt::AlignJustify;
    } else if (is("li")) {
        p.left = ClampTwips(arg);
    } else if (is("ri")) {
        p.right = ClampTwips(arg);
    } else if (is("fi")) {
        p.first = ClampTwips(arg);
    } else if (is("sb")) {
        p.before = std::clamp(arg, 0, kMaxTwips);
    } else if (is("sa")) {
        p.after = std::clamp(arg, 0, kMaxTwips);
    } else if (is("sl")) {
        p.lineSpacing = ClampTwips(arg);
    } else if (is("slmult")) {
        p.lineMultiple = on != 0;
    } else if (is("tqr")) {
        p.nextTab = TTabKind::tkRight;
    } else if (is("tqc")) {
        p.nextTab = TTabKind::tkCenter;
    } else if (is("tqdec")) {
        p.nextTab = TTabKind::tkDecimal;
    } else if (is("tx")) {
        if (static_cast<int>(p.tabs.size()) < kMaxTabStops)
            p.tabs.push_back({std::clamp(arg, 0, kMaxTwips), p.nextTab});
        p.nextTab = TTabKind::tkLeft;
    } else if (is("tb")) {
        p.nextTab = TTabKind::tkLeft; // a bar is drawn, not aligned on: we have none
    } else if (is("pagebb")) {
        p.pageBreak = on != 0;
    } else if (is("f")) {
        c.font = arg;
    } else if (is("fs")) {
        c.halfPoints = std::clamp(arg, 2, 3276);
    } else if (is("cf")) {
        c.color = arg;
    } else if (is("b")) {
        c.bold = on != 0;
    } else if (is("i")) {
        c.italic = on != 0;
    } else if (is("ulnone")) {
        c.underline = false;
    } else if (is("ul") || is("uld") || is("uldash") || is("uldb") || is("ulw") || is("ulth") || is("ulwave") ||
               is("uldashd") || is("uldashdd") || is("ulhwave") || is("ulldash")) {
        c.underline = on != 0;
    } else if (is("v")) {
        c.hidden = on != 0;
    } else if (is("inspnt")) {
        c.insertPoint = std::max(0, arg);
    } else if (is("inaut")) {
        c.autoText = on != 0;
    } else if (is("deff")) {
        defaultFont_ = arg;
    } else if (is("deftab")) {
        if (arg > 0) {
            QTextOption o = doc_->defaultTextOption();
            o.setTabStopDistance(TwipsToUnits(std::min(arg, kMaxTwips)));
            doc_->setDefaultTextOption(o);
        }
    } else if (layout_ && hasArg) {
        // Page size and margins: the document's own words and the first section's.
        const int v = std::clamp(arg, 0, 2 * kMaxTwips);
        if (is("paperw") || is("pgwsxn"))
            layout_->PageWidth = v;
        else if (is("paperh") || is("pghsxn"))
            layout_->PageHeight = v;
        else if (is("margl") || is("marglsxn"))
            layout_->MarginLeft = v;
        else if (is("margr") || is("margrsxn"))
            layout_->MarginRight = v;
        else if (is("margt") || is("margtsxn"))
            layout_->MarginTop = v;
        else if (is("margb") || is("margbsxn"))
            layout_->MarginBottom = v;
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
    const qsizetype n = data_.size();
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
                char word[33];
                int len = 0;
                while (pos_ < n && IsLetter(data_[pos_])) {
                    if (len < 32)
                        word[len++] = data_[pos_];
                    ++pos_;
                }
                word[len] = 0;
                bool neg = false;
                bool hasArg = false;
                int64_t value = 0;
                if (pos_ < n && data_[pos_] == '-' && pos_ + 1 < n && IsDigit(data_[pos_ + 1])) {
                    neg = true;
                    ++pos_;
                }
                while (pos_ < n && IsDigit(data_[pos_])) {
                    hasArg = true;
                    if (value < 10'000'000'000LL)
                        value = value * 10 + (data_[pos_] - '0');
                    ++pos_;
                }
                if (pos_ < n && data_[pos_] == ' ')
                    ++pos_;
                value = std::min<int64_t>(value, INT32_MAX);
                Control(word, hasArg, static_cast<int>(neg ? -value : value));
            } else if (c == '\'') {
                ++pos_;
                int hi = pos_ < n ? HexValue(data_[pos_]) : -1;
                int lo = pos_ + 1 < n ? HexValue(data_[pos_ + 1]) : -1;
                firstInGroup_ = false;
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
    if (!pendingBreak_)
        ApplyBlockFormat();
    cursor_.endEditBlock();
}

} // namespace

bool LooksLikeRtf(const QByteArray& data)
{
    int i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n' || data[i] == '\t'))
        ++i;
    return data.mid(i, 5) == "{\\rtf";
}

bool ReadRtf(const QByteArray& data, QTextDocument* doc, TPageLayout* layout)
{
    if (!LooksLikeRtf(data))
        return false;
    if (layout)
        *layout = TPageLayout();
    Reader(data, doc, layout).Run();
    return true;
}

} // namespace richtext
