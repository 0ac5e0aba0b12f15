#pragma once

// Helpers of the reader tests: fixtures, PBM pictures, scratch files and a
// page walk that drives a reader the way the converter's page loop does.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "faximage/converter.h"
#include "testing/image/fxitiff.h"

namespace readertest {

using Row = std::vector<uint8_t>;
using Page = std::vector<Row>;

inline std::string Fixture(const std::string& name)
{
    return std::string(MORVANE_SOURCE_DIR) + "/src/faximage/tests/fixtures/" + name;
}

// A scratch file name in the test program's scratch folder (removed when the program ends).
inline std::string Scratch(const std::string& name)
{
    return testing_fx::ScratchDir() + "/" + name;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Open file descriptors of the process: a refused file must leave none behind.
inline int OpenFdCount()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++n;
    return n;
}

// A raw PBM (P4): rows of (width + 7) / 8 bytes, 1 = black, padding bits 0.
struct Pbm {
    int Width = 0;
    int Height = 0;
    std::vector<Row> Rows;
};

inline Pbm ParsePbm(const std::vector<uint8_t>& b)
{
    Pbm p;
    std::size_t i = 2;
    auto number = [&] {
        while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t' || b[i] == '#')) {
            if (b[i] == '#')
                while (i < b.size() && b[i] != '\n')
                    ++i;
            ++i;
        }
        int v = 0;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9')
            v = v * 10 + (b[i++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || b[1] != '4')
        return p;
    p.Width = number();
    p.Height = number();
    ++i; // the single whitespace before the bits
    const std::size_t rb = (static_cast<std::size_t>(p.Width) + 7) / 8;
    for (int y = 0; y < p.Height && i + rb <= b.size(); ++y, i += rb)
        p.Rows.emplace_back(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + rb));
    return p;
}

inline Pbm LoadPbm(const std::string& path)
{
    return ParsePbm(ReadBytes(path));
}

// The raster line a reader should deliver for one picture row shifted right
// by shift bytes, as the first width / 8 bytes of the line.
inline Row Placed(const Row& row, int shift, int width = 1728)
{
    Row line(static_cast<std::size_t>(width / 8), 0);
    for (std::size_t i = 0; i < row.size() && shift + i < line.size(); ++i)
        line[shift + i] = row[i];
    return line;
}

struct Walk {
    int Code = 0;
    std::vector<Page> Pages;
};

// Opens Name through the reader's callbacks and reads every page as the
// page loop does (CurrentPage and CurrentLine kept, the first Width / 8 bytes
// of the raster line zeroed before each read), then closes the input and
// deletes a dithered copy.  Rows are the first Width / 8 bytes of each line.
inline Walk ReadAllPages(ConverterState* S, const std::string& Name, std::size_t maxLines = 200000)
{
    Walk w;
    S->CurrentPage = 0;
    S->CurrentLine = 0;
    w.Code = S->OpenInput ? S->OpenInput(S, Name) : 0;
    if (w.Code < 0)
        return w;
    bool more = true;
    std::size_t lines = 0;
    while (more && w.Code == 0) {
        S->CurrentPage += 1;
        S->CurrentLine = 0;
        Page page;
        for (;;) {
            std::fill(S->RasterLine, S->RasterLine + S->Width / 8, 0);
            int32_t len = 0;
            bool end = false;
            S->CurrentLine += 1;
            w.Code = S->ReadLine(S, S->RasterLine, len, end, more);
            if (w.Code < 0 || end)
                break;
            page.emplace_back(S->RasterLine, S->RasterLine + S->Width / 8);
            if (++lines > maxLines) {
                w.Code = -99999; // an endless page
                break;
            }
        }
        w.Pages.push_back(std::move(page));
    }
    if (S->CloseInput)
        S->CloseInput(S);
    if (DitherFileMade) {
        std::remove(DitherFileName.c_str());
        DitherFileMade = false;
    }
    return w;
}

// Little builders for hand-made files.
inline void Put16(std::vector<uint8_t>& v, uint32_t x, bool big = false)
{
    if (big) {
        v.push_back(static_cast<uint8_t>(x >> 8));
        v.push_back(static_cast<uint8_t>(x));
    } else {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
}

inline void Put32(std::vector<uint8_t>& v, uint32_t x, bool big = false)
{
    if (big) {
        Put16(v, x >> 16, true);
        Put16(v, x & 0xFFFF, true);
    } else {
        Put16(v, x & 0xFFFF);
        Put16(v, x >> 16);
    }
}

} // namespace readertest
