#pragma once

// The text input of the converter and the fax font's row renderer.  Every
// text line becomes as many raster lines as a glyph has rows; a form feed or
// the line count ends a page.  The send session uses the same state only for
// its glyph table: LoadGlyphTable, then RenderTextRow and EncodeRasterLine.
//
// Line ends: CR LF, LF and a lone CR each end a line.

#include <cstdint>
#include <string>

#include "faximage/converter.h"
#include "faximage/inputfile.h"

constexpr uint32_t kTextBufferSize = 8192;
constexpr uint32_t kGlyphTableSize = 24576; // 256 glyphs of the largest size (standard font, fine)
constexpr std::size_t kMaxTextLine = 144;

struct GlyphMetrics {
    uint8_t BytesPerGlyph = 0;
    uint8_t GlyphWidth = 0;
    uint8_t BytesPerRow = 0;
    uint8_t RowsPerGlyph = 0;
};

struct TextReaderState {
    bool FontLoaded = false;
    uint8_t* GlyphTable = nullptr; // kGlyphTableSize bytes, owned
    uint8_t* TextBuffer = nullptr; // kTextBufferSize bytes, owned: the read buffer of the text file
    uint16_t TabStop = 4;
    uint16_t LinesPerPage = 0; // 0 = no limit
    InputFile TextFile;
    uint32_t BufCount = 0;
    uint32_t BufPos = 0;
    GlyphMetrics Metrics;
    uint32_t LineOnPage = 0;
    uint16_t GlyphRow = 0;   // next glyph row of the held line; 0 = take a new line
    std::string LineText;    // the held line: tabs expanded, cut to the page width
    std::string PendingText; // what followed a form feed
    bool Pending = false;
};

int CreateTextReader(ConverterState*& State);
void FreeTextReader(ConverterState*& State);

void SetTextTabStop(ConverterState* State, uint16_t N); // 0 leaves it unchanged
void SetTextLinesPerPage(ConverterState* State, uint16_t N);

// Loads the small font (BytesPerGlyph other than 48) or the standard one
// (48) from the built-in table, every row doubled when Fine.  FontFile is
// accepted and not used.  0, or -8052 when the font cannot be had.
int LoadGlyphTable(ConverterState* State, const std::string& FontFile, int BytesPerGlyph, bool Fine);

// ORs glyph row Row (1 .. RowsPerGlyph) of every character of Text into
// RasterLine (4096 bytes) from pixel 0, GlyphWidth pixels per character.
// Characters that would pass the end of the line are not drawn.
void RenderTextRow(ConverterState* State, const std::string& Text, int Row, uint8_t* RasterLine);

// Tabs become spaces up to the next multiple of TabStop (at most kMaxTextLine
// characters come out).
std::string ExpandTabs(const std::string& Line, uint16_t TabStop);

int OpenTextInput(ConverterState* State, const std::string& Name);
int ReadTextLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void CloseTextInput(ConverterState* State);
