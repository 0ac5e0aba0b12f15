/*
 * Builds the rasters, expected lines and decodes with which tests check coded fax data, and feeds
 * the converter from memory instead of an image file. A scripted input travels as the converter's
 * reader state, so the open, read and close callbacks find it there, count themselves and keep the
 * page and line position. On the output side, the records of a stored page are read, joined into
 * one stream, wrapped as a TIFF and decoded by libtiff, whose rows can be compared with the
 * modelled ones.
 */
#include "codec_fixtures.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "faximage/fxiformat.h"
#include "testing/image/fxitiff.h"

namespace codec_test {

Row WhiteRow(int width)
{
    // The division drops a remainder, so widths should be multiples of 8: 1728 gives 216 bytes.
    return Row(static_cast<size_t>(width / 8), 0);
}

bool Pixel(const Row& row, int x)
{
    return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

void SetPixel(Row& row, int x, bool black)
{
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    if (black)
        row[static_cast<size_t>(x / 8)] |= bit;
    else
        row[static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~bit);
}

Row ExpectedCodedRow(const Row& raster, int width, int margin, bool doubled)
{
    Row out = WhiteRow(width);
    for (int x = margin; x < width; ++x) {
        // With margin 50 and doubling, columns 50 and 51 both show raster pixel 0, and column 52
        // shows pixel 1. Columns whose source lies past the raster's last byte stay white.
        const int r = doubled ? (x - margin) / 2 : x - margin;
        if (r / 8 < static_cast<int>(raster.size()) && Pixel(raster, r))
            SetPixel(out, x);
    }
    return out;
}

namespace {

std::string g_problem;

void Capture(const char* module, const char* fmt, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    // Only the first message is kept, since later ones are often consequences of it. An empty
    // g_problem means nothing has been reported, so it must be cleared before each decode.
    if (g_problem.empty())
        g_problem = std::string(module ? module : "") + ": " + buf;
}

} // namespace

bool StrictDecode(const std::vector<uint8_t>& stream, int width, int rows, std::vector<Row>& out, std::string& problem)
{
    out.clear();
    problem.clear();
    const std::string path = ScratchFile("strict-" + std::to_string(::getpid()) + ".tif");
    if (!testing_fx::WriteMhAsTiff(path, stream, width, false, rows)) {
        problem = "cannot write the TIFF wrapper";
        return false;
    }
    g_problem.clear();
    TIFFErrorHandler oldError = TIFFSetErrorHandler(Capture);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(Capture);
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        Row row(static_cast<size_t>(width / 8));
        for (int y = 0; y < rows; ++y) {
            // A failed read ends the loop early. The row count check below still reports the loss
            // if libtiff gave no message.
            if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y)) < 0)
                break;
            out.push_back(row);
        }
        TIFFClose(tif);
    }
    // The handlers are global to the process, so the earlier ones go back before returning.
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    std::remove(path.c_str());
    problem = g_problem;
    if (problem.empty() && static_cast<int>(out.size()) != rows)
        problem = "libtiff delivered " + std::to_string(out.size()) + " rows";
    return problem.empty();
}

PageRecords ReadPageRecords(const std::string& path, unsigned page)
{
    PageRecords result;
    FxiPageReader reader;
    FxiPageHeader header;
    if (reader.Open(path) != 0 || reader.SeekPage(page, &header) != 0)
        return result;
    result.flags = header.Flags;
    result.dataLength = header.DataLength;
    std::vector<uint8_t> rec;
    while (reader.DataRemaining() > 0) {
        const int n = reader.ReadRecord(rec);
        // A bad record returns with ok still false, but flags, length and the records read so far
        // remain filled in.
        if (n < 0)
            return result;
        result.records.push_back(rec);
    }
    result.ok = true;
    return result;
}

std::vector<uint8_t> JoinRecords(const PageRecords& page)
{
    std::vector<uint8_t> stream;
    for (const auto& r : page.records)
        stream.insert(stream.end(), r.begin(), r.end());
    return stream;
}

namespace {

int ScriptedOpen(ConverterState* State, const std::string& Name)
{
    auto* in = static_cast<ScriptedInput*>(State->ReaderState);
    ++in->opens;
    in->openedName = Name;
    in->page = 0;
    in->line = 0;
    return in->openResult;
}

void ScriptedClose(ConverterState* State)
{
    ++static_cast<ScriptedInput*>(State->ReaderState)->closes;
}

int ScriptedRead(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages)
{
    auto* in = static_cast<ScriptedInput*>(State->ReaderState);
    // The counter rises before the comparison, so the first read is number 1 and a failOnRead of 0
    // matches no read.
    if (++in->reads == in->failOnRead)
        return in->readFailure;
    const auto& rows = in->pages.at(in->page);
    if (in->line < rows.size()) {
        const Row& row = rows[in->line++];
        std::copy(row.begin(), row.end(), RasterLine);
        Len = static_cast<int32_t>(row.size());
        EndOfPage = false;
        MorePages = true; // read only at the end of a page: must not matter here
        return 0;
    }
    // The end of a page takes a read of its own that delivers no row, so a page of 5 rows needs 6
    // reads. The position moves to the next page here; reading on after the last page would make
    // at() throw.
    EndOfPage = true;
    ++in->page;
    in->line = 0;
    MorePages = in->page < in->pages.size();
    return 0;
}

} // namespace

ConverterState* CreateScriptedConverter(ScriptedInput& input, const std::string& defaultExtension)
{
    ConverterState* state = nullptr;
    // The converter holds only a pointer to the input, which must outlive it.
    if (CreateConverter(state, &input, ScriptedRead, ScriptedOpen, ScriptedClose, defaultExtension) != 0)
        return nullptr;
    return state;
}

std::string ScratchFile(const std::string& name)
{
    return testing_fx::ScratchDir() + "/" + name;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace codec_test
