/*
 * Turns a text file into fax raster lines, one glyph row per call, and draws text with the
 * built-in fax font. CreateTextReader registers the open, read and close functions, which share
 * one TextReaderState reached through State->ReaderState. A glyph table has to be loaded before a
 * file is opened. ReadTextLine takes a line from the read buffer, splits it at a form feed,
 * expands its tabs and holds it in LineText while GlyphRow counts through the rows that
 * RenderTextRow draws.
 */
#include "faximage/textreader.h"

#include <cstring>
#include <new>

#include "faximage/faxfont.h"
#include "platform/base/fxerrors.h"

namespace {

constexpr char kTab = 9;
constexpr char kFormFeed = 12;
constexpr char kLineFeed = 10;
constexpr char kReturn = 13;

// The sizes must agree: 2 bytes by 8 rows make 16, and below 3 bytes by 16 rows make 48.
constexpr GlyphMetrics kSmallMetrics{16, 12, 2, 8};
constexpr GlyphMetrics kStandardMetrics{48, 20, 3, 16};

TextReaderState* Reader(ConverterState* State)
{
    return static_cast<TextReaderState*>(State->ReaderState);
}

void FreeTextState(TextReaderState* R)
{
    if (!R)
        return;
    delete[] R->GlyphTable;
    delete[] R->TextBuffer;
    delete R;
}

// Refills the read buffer when it is used up; false at the end of the file.
int FillTextBuffer(TextReaderState* R, bool& more)
{
    more = true;
    if (R->BufPos < R->BufCount)
        return 0;
    std::size_t got = 0;
    int rc = R->TextFile.ReadSome(R->TextBuffer, kTextBufferSize, got);
    if (rc < 0)
        return rc;
    // At the end of the file both counters become 0, so a further call asks the file again.
    R->BufCount = static_cast<uint32_t>(got);
    R->BufPos = 0;
    more = got > 0;
    return 0;
}

// Takes nothing out of the buffer, so ReadFileLine still sees every byte. After a read error atEnd
// is false, so rc has to be looked at first.
int TextAtEnd(TextReaderState* R, bool& atEnd)
{
    bool more;
    int rc = FillTextBuffer(R, more);
    atEnd = !more;
    return rc;
}

// The next line of the file without its line end, at most kMaxTextLine
// characters; the rest of a longer line is skipped with its line end.
int ReadFileLine(TextReaderState* R, std::string& line)
{
    line.clear();
    for (;;) {
        bool more;
        int rc = FillTextBuffer(R, more);
        if (rc < 0)
            return rc;
        // An empty result can be an empty line or the end of the file, which is why ReadTextLine
        // asks TextAtEnd first.
        if (!more)
            return 0;
        const char c = static_cast<char>(R->TextBuffer[R->BufPos++]);
        if (c == kLineFeed)
            return 0;
        if (c == kReturn) {
            // The CR may be the last byte in the buffer. Without this refill a CR LF split between
            // two reads would count as two lines.
            if ((rc = FillTextBuffer(R, more)) < 0)
                return rc;
            if (more && R->TextBuffer[R->BufPos] == kLineFeed)
                ++R->BufPos;
            return 0;
        }
        if (line.size() < kMaxTextLine)
            line.push_back(c);
    }
}

} // namespace

int CreateTextReader(ConverterState*& State)
{
    State = nullptr;
    auto* R = new (std::nothrow) TextReaderState;
    if (!R)
        return ecOutOfMemory;
    R->TextBuffer = new (std::nothrow) uint8_t[kTextBufferSize];
    R->GlyphTable = new (std::nothrow) uint8_t[kGlyphTableSize]();
    if (!R->TextBuffer || !R->GlyphTable) {
        FreeTextState(R);
        return ecOutOfMemory;
    }
    R->TabStop = 4;
    int rc = CreateConverter(State, R, ReadTextLine, OpenTextInput, CloseTextInput, "TXT");
    // The reader state is still owned here when CreateConverter fails, so it is freed and the
    // caller gets a null State.
    if (rc < 0) {
        FreeTextState(R);
        State = nullptr;
    }
    return rc;
}

void FreeTextReader(ConverterState*& State)
{
    if (!State)
        return;
    FreeTextState(Reader(State));
    State->ReaderState = nullptr;
    FreeConverter(State);
}

void SetTextTabStop(ConverterState* State, uint16_t N)
{
    // ExpandTabs divides by the tab stop, so 0 must not get into the state.
    if (N != 0)
        Reader(State)->TabStop = N;
}

void SetTextLinesPerPage(ConverterState* State, uint16_t N)
{
    Reader(State)->LinesPerPage = N;
}

int LoadGlyphTable(ConverterState* State, const std::string& /*FontFile*/, int BytesPerGlyph, bool Fine)
{
    TextReaderState* R = Reader(State);
    const bool standard = BytesPerGlyph == 48;
    GlyphMetrics m = standard ? kStandardMetrics : kSmallMetrics;
    const uint8_t* font = kFaxFontTable + (standard ? kFaxFontStandardOffset : 0);
    std::memcpy(R->GlyphTable, font, 256u * m.BytesPerGlyph);
    if (Fine) {
        // From glyph 255 down, so that no glyph is overwritten before it has moved.
        for (int n = 255; n >= 0; --n) {
            // The copy is needed for glyph 0, whose doubled rows are written over its own source
            // rows.
            uint8_t glyph[48];
            std::memcpy(glyph, R->GlyphTable + n * m.BytesPerGlyph, m.BytesPerGlyph);
            uint8_t* dst = R->GlyphTable + n * 2 * m.BytesPerGlyph;
            for (int r = 0; r < m.RowsPerGlyph; ++r) {
                std::memcpy(dst + (2 * r) * m.BytesPerRow, glyph + r * m.BytesPerRow, m.BytesPerRow);
                std::memcpy(dst + (2 * r + 1) * m.BytesPerRow, glyph + r * m.BytesPerRow, m.BytesPerRow);
            }
        }
        // The standard font grows from 48 to 96 bytes per glyph, and 256 * 96 = 24576 fills the
        // table exactly.
        m.BytesPerGlyph = static_cast<uint8_t>(m.BytesPerGlyph * 2);
        m.RowsPerGlyph = static_cast<uint8_t>(m.RowsPerGlyph * 2);
    }
    R->Metrics = m;
    R->FontLoaded = true;
    return 0;
}

void RenderTextRow(ConverterState* State, const std::string& Text, int Row, uint8_t* RasterLine)
{
    TextReaderState* R = Reader(State);
    const GlyphMetrics& m = R->Metrics;
    if (Row < 1 || Row > m.RowsPerGlyph)
        return;
    // Bits are only ever set, so RasterLine has to be zero where the text goes. With 12-pixel
    // glyphs the second character starts at pos 1, bit 4, and the third at pos 3, bit 0.
    uint32_t pos = 0; // byte of the line
    uint32_t bit = 0; // bit offset within it, 0 .. 7
    for (unsigned char c : Text) {
        if (c == 0)
            break;
        // The character's last byte and the one after it must lie inside the line.
        if ((pos * 8 + bit + m.GlyphWidth) / 8 + 1 >= kConverterBufferSize)
            break;
        const uint8_t* src = R->GlyphTable + c * m.BytesPerGlyph + (Row - 1) * m.BytesPerRow;
        uint32_t left = m.GlyphWidth;
        for (int i = 0; i < m.BytesPerRow && left > 0; ++i) {
            const uint8_t b = src[i];
            // At bit 4 the upper half of b lands in this byte and the lower half at the top of the
            // next; at bit 0 the second part adds nothing. The unused bits at the right of a glyph
            // row must be zero, as they fall on the next character's pixels.
            RasterLine[pos] |= static_cast<uint8_t>(b >> bit);
            RasterLine[pos + 1] |= static_cast<uint8_t>(b << (8 - bit));
            if (left >= 8) {
                pos += 1;
                left -= 8;
            } else {
                bit += left;
                pos += bit / 8;
                bit %= 8;
                left = 0;
            }
        }
    }
}

// A tab gives at least one space: with TabStop 4, a tab after 2 characters adds 2 spaces and a tab
// after 4 adds 4. TabStop must not be 0.
std::string ExpandTabs(const std::string& Line, uint16_t TabStop)
{
    std::string out;
    for (char c : Line) {
        if (c == kTab) {
            do
                out.push_back(' ');
            while (out.size() % TabStop != 0 && out.size() < kMaxTextLine);
        } else {
            out.push_back(c);
        }
        if (out.size() >= kMaxTextLine) {
            out.resize(kMaxTextLine);
            break;
        }
    }
    return out;
}

int OpenTextInput(ConverterState* State, const std::string& Name)
{
    TextReaderState* R = Reader(State);
    R->LineOnPage = 0;
    R->GlyphRow = 0;
    R->LineText.clear();
    R->PendingText.clear();
    R->Pending = false;
    R->BufCount = R->BufPos = 0;
    // Without glyphs there is nothing to draw the lines with.
    if (!R->FontLoaded)
        return ecFontNotFound;
    // Opened only after the font check, so that failure leaves no file open. ReadTextLine also
    // divides by the glyph width, which is 0 until a font is loaded.
    int rc = R->TextFile.Open(Name);
    if (rc < 0)
        return rc;
    uint64_t size = 0;
    if (R->TextFile.Size(size) < 0) {
        R->TextFile.Close();
        return ecReadPastEnd;
    }
    State->BytesTotal = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    return 0;
}

int ReadTextLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    TextReaderState* R = Reader(State);
    const GlyphMetrics& m = R->Metrics;
    int rc;
    if (R->GlyphRow == 0) {
        bool atEnd;
        if ((rc = TextAtEnd(R, atEnd)) < 0)
            return rc;
        // Text held back after a form feed still has to be drawn when the file is used up. A form
        // feed as the very last byte leaves PendingText empty and starts no further page.
        if (atEnd && R->PendingText.empty()) {
            // An empty page still gets one blank line.
            if (State->CurrentLine == 1) {
                std::memset(RasterLine, 0, static_cast<std::size_t>(State->Width / 8));
                Len = 0;
                EndOfPage = false;
            } else {
                EndOfPage = true;
            }
            MorePages = false;
            return 0;
        }
        std::string line;
        bool afterFormFeed = false;
        if (R->Pending) {
            line.swap(R->PendingText);
            R->PendingText.clear();
            R->Pending = false;
            afterFormFeed = true;
        } else {
            if ((rc = ReadFileLine(R, line)) < 0)
                return rc;
            // An estimate for progress: two bytes stand for the line end, whatever it was. This
            // can overshoot with LF files, hence the cap at BytesTotal.
            const uint64_t read = uint64_t(State->BytesRead) + line.size() + 2;
            State->BytesRead = read > State->BytesTotal ? State->BytesTotal : static_cast<uint32_t>(read);
        }
        const std::size_t ff = line.find(kFormFeed);
        if (ff != std::string::npos) {
            // The remainder comes back as a line of its own and is split again, so two form feeds
            // in a row end the page twice.
            R->PendingText = line.substr(ff + 1);
            R->Pending = true;
            line.resize(ff);
        }
        R->GlyphRow = 1;
        const std::size_t fit =
            static_cast<std::size_t>(State->Width / m.GlyphWidth - State->LeftMargin / m.GlyphWidth);
        R->LineText = ExpandTabs(line, R->TabStop);
        if (R->LineText.size() > fit)
            R->LineText.resize(fit);
        R->LineOnPage += 1;

        if (afterFormFeed || (R->LinesPerPage != 0 && R->LineOnPage > R->LinesPerPage)) {
            EndOfPage = true;
            R->LineOnPage = 1;
            const bool carried = !(afterFormFeed && R->LineText.empty());
            if (carried) {
                MorePages = true;
            } else {
                // Nothing followed the form feed on its line. The empty line is dropped instead of
                // being drawn at the top of the new page.
                R->GlyphRow = 0;
                if ((rc = TextAtEnd(R, atEnd)) < 0)
                    return rc;
                MorePages = !atEnd || !R->PendingText.empty();
            }
            return 0;
        }
    }
    // Rounded up to whole bytes: 3 characters of 12 pixels are 36 bits, so 5 bytes.
    Len = static_cast<int32_t>((R->LineText.size() * m.GlyphWidth + 7) / 8);
    RenderTextRow(State, R->LineText, R->GlyphRow, RasterLine);
    R->GlyphRow += 1;
    if (R->GlyphRow > m.RowsPerGlyph)
        R->GlyphRow = 0;
    EndOfPage = false;
    MorePages = true;
    return 0;
}

void CloseTextInput(ConverterState* State)
{
    Reader(State)->TextFile.Close();
}
