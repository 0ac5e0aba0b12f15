// Builds the fax font table (16384 bytes) from two BDF bitmap fonts and a
// code page 437 map, and writes it as a C++ source file.
//
//   faxfontgen cp437.txt small.bdf standard.bdf out.cpp [out.pbm]
//
// Table layout: the small font, 256 glyphs of 8 rows x 2 bytes (12 pixels
// wide), then the standard font, 256 glyphs of 16 rows x 3 bytes (20 pixels
// wide); glyph n pictures code page 437 character n; rows top to bottom, the
// most significant bit of a row's first byte leftmost, 1 = black.
//
// Fax pixels are about twice as tall as they are wide at normal resolution,
// so every source column becomes two: a 5 x 8 font fills 10 of the 12 small
// columns and a 9 x 15 font 18 of the 20 standard ones, plus a 16th row.  The
// spare columns and row stay blank between letters; the line-drawing and
// block characters (U+2500 .. U+259F) repeat their last column and row into
// them so that boxes join up from one character to the next.
//
// The optional PBM file shows every glyph of both fonts, for looking at.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Glyph {
    int w = 0, h = 0, xoff = 0, yoff = 0;
    std::vector<std::vector<bool>> rows; // h rows of w pixels, top first
};

struct Font {
    int cellW = 0, cellH = 0, ascent = 0;
    std::map<uint32_t, Glyph> glyphs;
};

[[noreturn]] void Fail(const std::string& why)
{
    std::cerr << "faxfontgen: " << why << "\n";
    std::exit(1);
}

Font ReadBdf(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        Fail("cannot read " + path);
    Font font;
    int descent = -1;
    std::string line;
    Glyph g;
    long enc = -1;
    bool inBitmap = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (inBitmap) {
            if (key == "ENDCHAR") {
                inBitmap = false;
                if (enc >= 0)
                    font.glyphs[static_cast<uint32_t>(enc)] = g;
                continue;
            }
            const unsigned long bits = std::stoul(key, nullptr, 16);
            const int nbits = static_cast<int>(key.size()) * 4;
            std::vector<bool> row(g.w);
            for (int x = 0; x < g.w; ++x)
                row[x] = (bits >> (nbits - 1 - x)) & 1;
            g.rows.push_back(row);
        } else if (key == "FONTBOUNDINGBOX") {
            int x, y;
            s >> font.cellW >> font.cellH >> x >> y;
        } else if (key == "FONT_ASCENT") {
            s >> font.ascent;
        } else if (key == "FONT_DESCENT") {
            s >> descent;
        } else if (key == "STARTCHAR") {
            g = Glyph{};
            enc = -1;
        } else if (key == "ENCODING") {
            s >> enc;
        } else if (key == "BBX") {
            s >> g.w >> g.h >> g.xoff >> g.yoff;
        } else if (key == "BITMAP") {
            inBitmap = true;
        }
    }
    if (font.cellW <= 0 || font.cellH <= 0 || font.ascent <= 0 || descent < 0)
        Fail(path + ": no usable font bounding box");
    return font;
}

// The glyph of code point u drawn into the font's cell (cellW x cellH).
std::vector<std::vector<bool>> Cell(const Font& font, uint32_t u)
{
    std::vector<std::vector<bool>> cell(font.cellH, std::vector<bool>(font.cellW, false));
    if (u == 0)
        return cell;
    auto it = font.glyphs.find(u);
    if (it == font.glyphs.end())
        Fail("the font has no glyph for U+" + std::to_string(u));
    const Glyph& g = it->second;
    for (int i = 0; i < g.h; ++i) {
        const int r = font.ascent - 1 - (g.yoff + g.h - 1 - i);
        for (int j = 0; j < g.w; ++j) {
            const int c = g.xoff + j;
            if (r >= 0 && r < font.cellH && c >= 0 && c < font.cellW && g.rows[i][j])
                cell[r][c] = true;
        }
    }
    return cell;
}

bool JoinsUp(uint32_t u)
{
    return u >= 0x2500 && u <= 0x259F;
}

// Source cell -> fax glyph of outW x outH: columns doubled, the rest padded.
std::vector<std::vector<bool>> FaxGlyph(const std::vector<std::vector<bool>>& cell, int outW, int outH, bool join)
{
    const int h = static_cast<int>(cell.size());
    const int w = static_cast<int>(cell[0].size());
    if (2 * w > outW || h > outH)
        Fail("source font too large for the fax cell");
    std::vector<std::vector<bool>> out(outH, std::vector<bool>(outW, false));
    for (int r = 0; r < outH; ++r) {
        if (r >= h && !join)
            break;
        const auto& src = cell[r < h ? r : h - 1];
        for (int c = 0; c < outW; ++c) {
            if (c >= 2 * w && !join)
                break;
            out[r][c] = src[c < 2 * w ? c / 2 : w - 1];
        }
    }
    return out;
}

void Pack(const std::vector<std::vector<bool>>& g, int bytesPerRow, std::vector<uint8_t>& table, std::size_t at)
{
    for (std::size_t r = 0; r < g.size(); ++r)
        for (std::size_t c = 0; c < g[r].size(); ++c)
            if (g[r][c])
                table[at + r * bytesPerRow + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        Fail("usage: faxfontgen cp437.txt small.bdf standard.bdf out.cpp [out.pbm]");
    std::vector<uint32_t> map(256, 0xFFFFFFFF);
    {
        std::ifstream in(argv[1]);
        if (!in)
            Fail(std::string("cannot read ") + argv[1]);
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            std::istringstream s(line);
            std::string code, uni;
            if (!(s >> code >> uni))
                continue;
            const unsigned long n = std::stoul(code, nullptr, 16);
            if (n > 255 || uni.size() < 3)
                Fail("bad line in the code page map: " + line);
            map[n] = static_cast<uint32_t>(std::stoul(uni.substr(2), nullptr, 16));
        }
        for (uint32_t u : map)
            if (u == 0xFFFFFFFF)
                Fail("the code page map does not cover all 256 codes");
    }
    const Font small = ReadBdf(argv[2]);
    const Font standard = ReadBdf(argv[3]);

    std::vector<uint8_t> table(16384, 0);
    std::vector<std::vector<std::vector<bool>>> smallGlyphs, standardGlyphs;
    for (int n = 0; n < 256; ++n) {
        const bool join = JoinsUp(map[n]);
        smallGlyphs.push_back(FaxGlyph(Cell(small, map[n]), 12, 8, join));
        standardGlyphs.push_back(FaxGlyph(Cell(standard, map[n]), 20, 16, join));
        Pack(smallGlyphs.back(), 2, table, static_cast<std::size_t>(n) * 16);
        Pack(standardGlyphs.back(), 3, table, 4096 + static_cast<std::size_t>(n) * 48);
    }

    std::ofstream out(argv[4]);
    out << "// Generated by tools/faxfont/faxfontgen from data/faxfont: do not edit.\n"
           "#include \"faximage/faxfont.h\"\n\n"
           "extern const uint8_t kFaxFontTable[kFaxFontTableSize] = {\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X,", table[i]);
        out << buf << ((i % 16 == 15) ? "\n" : "");
    }
    out << "};\n";
    if (!out)
        Fail(std::string("cannot write ") + argv[4]);

    if (argc > 5) {
        // 16 x 16 characters of each font, the small ones above the standard ones.
        const int W = 16 * 20, H = 16 * 8 + 4 + 16 * 16;
        std::vector<std::vector<bool>> img(H, std::vector<bool>(W, false));
        for (int n = 0; n < 256; ++n) {
            const int cx = n % 16, cy = n / 16;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 12; ++c)
                    img[cy * 8 + r][cx * 20 + c] = smallGlyphs[n][r][c];
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 20; ++c)
                    img[16 * 8 + 4 + cy * 16 + r][cx * 20 + c] = standardGlyphs[n][r][c];
        }
        std::ofstream pbm(argv[5]);
        pbm << "P1\n" << W << " " << H << "\n";
        for (const auto& row : img) {
            for (bool b : row)
                pbm << (b ? '1' : '0');
            pbm << "\n";
        }
    }
    return 0;
}
