// Encodes whole 1728-pixel fax pages with our line encoder and with libtiff's
// Group 3 one-dimensional encoder (an in-memory TIFF, one strip per page) and
// prints microseconds per page for each and the ratio ours / libtiff.  Then
// decodes the same coded pages with our decoder (from a fax image file) and
// with libtiff's (a TIFF file holding the same bytes), likewise.
//
//   cmake --preset release && cmake --build --preset release --target codec_bench
//   build/release/bench/codec/codec_bench

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "faximage/converter.h"
#include "faximage/faxcodes.h"
#include "faximage/faxencoder.h"
#include "faximage/fxiformat.h"
#include "faximage/unpacker.h"

#include <unistd.h>

namespace {

constexpr int kWidth = 1728;
constexpr int kRowBytes = kWidth / 8;
constexpr int kLines = 2200;  // an A4 page at fine resolution

using Page = std::vector<uint8_t>;  // kLines rows of kRowBytes, 1 = black

Page WhitePage()
{
    return Page(static_cast<size_t>(kLines) * kRowBytes, 0);
}

Page AlternatingPage()
{
    Page p = WhitePage();
    for (int y = 0; y < kLines; ++y)
        std::memset(p.data() + static_cast<size_t>(y) * kRowBytes, (y & 1) ? 0x55 : 0xAA, kRowBytes);
    return p;
}

// A page of dense typed text, drawn with a real font at fax resolution.
Page TextPage()
{
    QImage image(kWidth, kLines, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(26);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const char* words[] = {"facsimile", "transmission", "of", "the", "quarterly", "report,", "page",
                               "received", "station", "modem", "resolution", "Invoice", "No.", "4711:",
                               "Dear", "Sir", "or", "Madam,", "please", "find", "enclosed", "1234.56", "EUR"};
        unsigned seed = 7;
        for (int y = 80; y < kLines - 80; y += 30) {
            std::string line;
            while (line.size() < 100) {
                seed = seed * 1103515245u + 12345u;
                line += words[(seed >> 16) % std::size(words)];
                line += ' ';
            }
            painter.drawText(100, y, QString::fromLatin1(line.c_str()));
        }
    }
    Page p = WhitePage();
    for (int y = 0; y < kLines; ++y) {
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < kWidth; ++x)
            if (src[x] < 128)
                p[static_cast<size_t>(y) * kRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return p;
}

const Page& PageOf(int kind)
{
    static const Page pages[] = {WhitePage(), TextPage(), AlternatingPage()};
    return pages[kind];
}

const char* kKindNames[] = {"white", "text", "alternating"};

// Ours: every raster line coded and its bytes appended to the page's output.
void BM_Ours(benchmark::State& st)
{
    const Page& page = PageOf(static_cast<int>(st.range(0)));
    ConverterState* cs = nullptr;
    CreateConverter(cs, nullptr, nullptr, nullptr, nullptr, "");
    cs->LeftMargin = 0;
    std::vector<uint8_t> out(4u << 20);
    size_t used = 0;
    for (auto _ : st) {
        used = 0;
        for (int y = 0; y < kLines; ++y) {
            // The encoder reads Width div 8 bytes of a line, so the page's rows are coded in place.
            EncodeRasterLine(cs, page.data() + static_cast<size_t>(y) * kRowBytes);
            std::memcpy(out.data() + used, cs->CodeBuffer, cs->CodeBytePos);
            used += cs->CodeBytePos;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["bytes_per_page"] = static_cast<double>(used);
    st.SetLabel(kKindNames[st.range(0)]);
    FreeConverter(cs);
}

// An in-memory file for libtiff, so no file system time is measured.
struct MemFile {
    std::vector<uint8_t> data;
    toff_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemFile*>(h);
    const tmsize_t avail = static_cast<tmsize_t>(f->data.size()) - static_cast<tmsize_t>(f->pos);
    const tmsize_t k = n < avail ? n : (avail > 0 ? avail : 0);
    std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(k));
    f->pos += static_cast<toff_t>(k);
    return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemFile*>(h);
    if (f->pos + static_cast<toff_t>(n) > f->data.size())
        f->data.resize(f->pos + static_cast<toff_t>(n));
    std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemFile*>(h);
    if (whence == SEEK_SET)
        f->pos = off;
    else if (whence == SEEK_CUR)
        f->pos += off;
    else
        f->pos = f->data.size() + off;
    return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

void BM_Libtiff(benchmark::State& st)
{
    const Page& page = PageOf(static_cast<int>(st.range(0)));
    Page copy = page;  // libtiff may scribble on the buffer it encodes
    MemFile file;
    file.data.reserve(4u << 20);
    size_t fileBytes = 0;
    for (auto _ : st) {
        file.data.clear();
        file.pos = 0;
        TIFF* tif = TIFFClientOpen("bench", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                   MemUnmap);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kLines));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);  // one-dimensional, EOLs byte-aligned
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kLines));
        std::memcpy(copy.data(), page.data(), page.size());
        TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
        TIFFClose(tif);
        fileBytes = file.data.size();
        benchmark::DoNotOptimize(file.data.data());
    }
    st.counters["bytes_per_page"] = static_cast<double>(fileBytes);  // the coded strip and a small directory
    st.SetLabel(kKindNames[st.range(0)]);
}

// ---- decoding ----------------------------------------------------------------

// A page coded by our encoder as the converter stores it: one record per line.
struct CodedPage {
    std::vector<uint8_t> stream;  // the records' bytes joined (valid MH: every line starts with an EOL)
    std::string fxiPath;          // a fax image file holding the page as line records
};

const CodedPage& CodedPageOf(int kind)
{
    static std::map<int, CodedPage> pages;
    // The fax files go when the program ends.
    static struct Cleanup {
        ~Cleanup()
        {
            for (const auto& [kind, page] : pages)
                unlink(page.fxiPath.c_str());
        }
    } cleanup;
    auto it = pages.find(kind);
    if (it != pages.end())
        return it->second;
    const Page& page = PageOf(kind);
    ConverterState* cs = nullptr;
    CreateConverter(cs, nullptr, nullptr, nullptr, nullptr, "");
    // Converted pages have the left margin; it also keeps the alternating
    // page within libtiff's limit of runs per line.
    cs->LeftMargin = 50;
    CodedPage cp;
    std::vector<uint8_t> records;
    for (int y = 0; y < kLines; ++y) {
        EncodeRasterLine(cs, page.data() + static_cast<size_t>(y) * kRowBytes);
        cp.stream.insert(cp.stream.end(), cs->CodeBuffer, cs->CodeBuffer + cs->CodeBytePos);
        records.push_back(static_cast<uint8_t>(cs->CodeBytePos));
        records.push_back(static_cast<uint8_t>(cs->CodeBytePos >> 8));
        records.insert(records.end(), cs->CodeBuffer, cs->CodeBuffer + cs->CodeBytePos);
    }
    FreeConverter(cs);
    records.push_back(sizeof kEndOfPageRecord);
    records.push_back(0);
    records.insert(records.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));

    char path[] = "/tmp/codec-bench-XXXXXX";
    const int fd = mkstemp(path);
    FxiFileHeader fh;
    fh.PageCount = 1;
    FxiPageHeader ph;
    ph.Flags = pfFine | pfLineRecords;
    ph.DataLength = static_cast<uint32_t>(records.size());
    uint8_t h[kFxiFileHeaderSize], p[kFxiPageHeaderSize];
    fh.Serialize(h);
    ph.Serialize(p);
    bool ok = write(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h) &&
              write(fd, p, sizeof p) == static_cast<ssize_t>(sizeof p) &&
              write(fd, records.data(), records.size()) == static_cast<ssize_t>(records.size());
    close(fd);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path);
    cp.fxiPath = path;
    return pages.emplace(kind, std::move(cp)).first->second;
}

int CountDecodedLine(UnpackerState* e, EngineStatusKind, const uint8_t* data, int32_t, int32_t len)
{
    *static_cast<uint64_t*>(e->Owner) += static_cast<uint64_t>(len) + (len > 0 ? data[0] : 0);
    return 0;
}

void BM_OursDecode(benchmark::State& st)
{
    const CodedPage& cp = CodedPageOf(static_cast<int>(st.range(0)));
    uint64_t sum = 0;
    UnpackerState* e = nullptr;
    CreateUnpacker(e, &sum, CountDecodedLine);
    ClearUnpackerFlags(e, ufYield);
    for (auto _ : st) {
        if (DecodeFxiPage(e, cp.fxiPath, 1) != 0)
            st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(sum);
    }
    FreeUnpacker(e);
    st.SetLabel(kKindNames[st.range(0)]);
}

// libtiff reads the same coded bytes from a TIFF file, as ours reads its fax
// file, so that both pay for opening and reading a file.
void BM_LibtiffDecode(benchmark::State& st)
{
    const CodedPage& cp = CodedPageOf(static_cast<int>(st.range(0)));
    const std::string path = cp.fxiPath + ".tif";
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kLines));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kLines));
        std::vector<uint8_t> raw = cp.stream;
        TIFFWriteRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
        TIFFClose(tif);
    }
    Page out = WhitePage();
    for (auto _ : st) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (!tif || TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0)
            st.SkipWithError("libtiff decode failed");
        if (tif)
            TIFFClose(tif);
        benchmark::DoNotOptimize(out.data());
    }
    unlink(path.c_str());
    st.SetLabel(kKindNames[st.range(0)]);
}

BENCHMARK(BM_OursDecode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffDecode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libtiff)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Keeps the per-page times so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.error_occurred == false)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        for (const char* what : {"", "Decode"}) {
            std::printf("\n%-6s %-12s %14s %14s %10s\n", *what ? "decode" : "encode", "page", "ours us/page",
                        "libtiff us/page", "ours/libtiff");
            for (int k = 0; k < 3; ++k) {
                const std::string arg = std::string(what) + "/" + std::to_string(k);
                auto ours = times_.find("BM_Ours" + arg);
                auto theirs = times_.find("BM_Libtiff" + arg);
                if (ours == times_.end() || theirs == times_.end())
                    continue;
                std::printf("%-6s %-12s %14.1f %14.1f %10.2f\n", "", kKindNames[k], ours->second, theirs->second,
                            ours->second / theirs->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Text is drawn without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    InitFaxEngineUnit();
    TIFFSetWarningHandler(nullptr);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
