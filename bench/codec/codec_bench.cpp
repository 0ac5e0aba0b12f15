// Encodes whole 1728-pixel fax pages with our line encoder and with libtiff's
// Group 3 one-dimensional encoder (an in-memory TIFF, one strip per page) and
// prints microseconds per page for each and the ratio ours / libtiff.  Then
// decodes the same coded pages with our decoder (from a fax image file) and
// with libtiff's (a TIFF file holding the same bytes), likewise.
//
// Four page kinds: all white, dense text, alternating pixels (the worst case:
// a code per pixel) and a mixed page of text, a ruled table and a dithered
// picture, as users fax them.  With repetitions the ratio table is made of
// the medians, and the repetitions of all benchmarks are run in a random
// order (unless --benchmark_enable_random_interleaving says otherwise), so
// that both sides of a ratio meet the same load on a busy machine.
//
//   cmake --preset release && cmake --build --preset release --target codec_bench
//   build/release/bench/codec/codec_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QPainter>

#include <algorithm>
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
constexpr int kLines = 2200; // an A4 page at fine resolution

using Page = std::vector<uint8_t>; // kLines rows of kRowBytes, 1 = black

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

// A grey picture (0 = black .. 255 = white) drawn at fax resolution becomes
// a page: below half grey is black.
Page PageOfImage(const QImage& image)
{
    Page p = WhitePage();
    for (int y = 0; y < kLines; ++y) {
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < kWidth; ++x)
            if (src[x] < 128)
                p[static_cast<size_t>(y) * kRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return p;
}

QFont TypewriterFont()
{
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(26);
    return font;
}

// Lines of pseudo-random words, each about `chars` characters long, from the
// top line's baseline down to `bottom`, every 30 pixels.
void DrawTextLines(QPainter& painter, int left, int top, int bottom, size_t chars, unsigned& seed)
{
    static const char* words[] = {"facsimile", "transmission", "of",       "the",     "quarterly",  "report,",
                                  "page",      "received",     "station",  "modem",   "resolution", "Invoice",
                                  "No.",       "4711:",        "Dear",     "Sir",     "or",         "Madam,",
                                  "please",    "find",         "enclosed", "1234.56", "EUR"};
    for (int y = top; y < bottom; y += 30) {
        std::string line;
        while (line.size() < chars) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % std::size(words)];
            line += ' ';
        }
        painter.drawText(left, y, QString::fromLatin1(line.c_str()));
    }
}

// A page of dense typed text, drawn with a real font at fax resolution.
Page TextPage()
{
    QImage image(kWidth, kLines, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setFont(TypewriterFont());
        painter.setPen(Qt::black);
        unsigned seed = 7;
        DrawTextLines(painter, 100, 80, kLines - 80, 100, seed);
    }
    return PageOfImage(image);
}

// Error diffusion (Floyd and Steinberg) of the grey pixels inside r to pure
// black and white, as a photograph is sent.
void DitherBlock(QImage& image, const QRect& r)
{
    std::vector<int> err(static_cast<size_t>(r.width() + 2) * 2, 0);
    int* cur = err.data() + 1;
    int* next = cur + r.width() + 2;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* row = image.scanLine(y);
        std::fill(next - 1, next + r.width() + 1, 0);
        for (int i = 0; i < r.width(); ++i) {
            const int x = r.left() + i;
            const int want = row[x] + cur[i] / 16;
            const int got = want < 128 ? 0 : 255;
            row[x] = static_cast<uchar>(got);
            const int e = want - got;
            cur[i + 1] += e * 7;
            next[i - 1] += e * 3;
            next[i] += e * 5;
            next[i + 1] += e;
        }
        std::swap(cur, next);
    }
}

// A page as users fax it: a letter head and text, a ruled table of figures,
// a dithered photograph (soft shading and round shapes) and more text.
Page MixedPage()
{
    QImage image(kWidth, kLines, QImage::Format_Grayscale8);
    image.fill(255);
    const QRect picture(260, 1240, 1200, 560);
    {
        QPainter painter(&image);
        painter.setFont(TypewriterFont());
        painter.setPen(Qt::black);
        unsigned seed = 11;
        DrawTextLines(painter, 100, 90, 480, 88, seed);

        // The table: 8 columns by 16 rows, a heavier frame and header rule.
        const int left = 100, top = 520, colWidth = 190, rowHeight = 40, cols = 8, rows = 16;
        painter.setPen(QPen(Qt::black, 2));
        for (int r = 0; r <= rows; ++r)
            painter.drawLine(left, top + r * rowHeight, left + cols * colWidth, top + r * rowHeight);
        for (int c = 0; c <= cols; ++c)
            painter.drawLine(left + c * colWidth, top, left + c * colWidth, top + rows * rowHeight);
        painter.setPen(QPen(Qt::black, 5));
        painter.drawRect(left, top, cols * colWidth, rows * rowHeight);
        painter.drawLine(left, top + rowHeight, left + cols * colWidth, top + rowHeight);
        painter.setPen(Qt::black);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                seed = seed * 1103515245u + 12345u;
                const QString cell =
                    r == 0 ? QString("Item %1").arg(c + 1) : QString::number((seed >> 8) % 100000 / 100.0, 'f', 2);
                painter.drawText(left + c * colWidth + 12, top + r * rowHeight + 30, cell);
            }

        // The photograph: shading from dark to light with a few soft discs.
        QLinearGradient shade(picture.topLeft(), picture.bottomRight());
        shade.setColorAt(0, QColor(40, 40, 40));
        shade.setColorAt(1, QColor(235, 235, 235));
        painter.fillRect(picture, shade);
        painter.setPen(Qt::NoPen);
        const struct {
            int x, y, r, grey;
        } discs[] = {{520, 1450, 170, 210}, {900, 1560, 220, 70}, {1250, 1400, 140, 150}, {700, 1700, 90, 20}};
        for (const auto& d : discs) {
            QRadialGradient g(d.x, d.y, d.r);
            g.setColorAt(0, QColor(d.grey, d.grey, d.grey));
            g.setColorAt(1, QColor(d.grey / 2 + 60, d.grey / 2 + 60, d.grey / 2 + 60));
            painter.setBrush(g);
            painter.drawEllipse(QPoint(d.x, d.y), d.r, d.r);
        }
        painter.setPen(QPen(Qt::black, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(picture.adjusted(-4, -4, 4, 4));

        painter.setPen(Qt::black);
        DrawTextLines(painter, 100, 1880, kLines - 80, 88, seed);
    }
    DitherBlock(image, picture);
    return PageOfImage(image);
}

const Page& PageOf(int kind)
{
    static const Page pages[] = {WhitePage(), TextPage(), AlternatingPage(), MixedPage()};
    return pages[kind];
}

const char* kKindNames[] = {"white", "text", "alternating", "mixed"};
constexpr int kKinds = static_cast<int>(std::size(kKindNames));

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
int MemClose(thandle_t)
{
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return static_cast<MemFile*>(h)->data.size();
}
int MemMap(thandle_t, void**, toff_t*)
{
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

void BM_Libtiff(benchmark::State& st)
{
    const Page& page = PageOf(static_cast<int>(st.range(0)));
    Page copy = page; // libtiff may scribble on the buffer it encodes
    MemFile file;
    file.data.reserve(4u << 20);
    size_t fileBytes = 0;
    for (auto _ : st) {
        file.data.clear();
        file.pos = 0;
        TIFF* tif =
            TIFFClientOpen("bench", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kLines));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS); // one-dimensional, EOLs byte-aligned
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kLines));
        std::memcpy(copy.data(), page.data(), page.size());
        TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
        TIFFClose(tif);
        fileBytes = file.data.size();
        benchmark::DoNotOptimize(file.data.data());
    }
    st.counters["bytes_per_page"] = static_cast<double>(fileBytes); // the coded strip and a small directory
    st.SetLabel(kKindNames[st.range(0)]);
}

// ---- decoding ----------------------------------------------------------------

// A page coded by our encoder as the converter stores it: one record per line.
struct CodedPage {
    std::vector<uint8_t> stream; // the records' bytes joined (valid MH: every line starts with an EOL)
    std::string fxiPath;         // a fax image file holding the page as line records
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

BENCHMARK(BM_OursDecode)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffDecode)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Ours)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libtiff)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMicrosecond);

// Keeps the per-page times so that the ratios can be printed at the end: the
// median of the repetitions where there are several, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                times_[name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        for (const char* what : {"", "Decode"}) {
            std::printf("\n%-6s %-12s %14s %15s %12s\n", *what ? "decode" : "encode", "page", "ours us/page",
                        "libtiff us/page", "ours/libtiff");
            for (int k = 0; k < kKinds; ++k) {
                const std::string arg = std::string(what) + "/" + std::to_string(k);
                const double ours = Time("BM_Ours" + arg);
                const double theirs = Time("BM_Libtiff" + arg);
                if (ours <= 0 || theirs <= 0)
                    continue;
                std::printf("%-6s %-12s %14.1f %15.1f %12.2f\n", "", kKindNames[k], ours, theirs, ours / theirs);
            }
        }
    }

private:
    double Time(const std::string& name) const
    {
        if (auto m = medians_.find(name); m != medians_.end())
            return m->second;
        auto t = times_.find(name);
        if (t == times_.end() || t->second.empty())
            return 0;
        std::vector<double> v = t->second;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    // Text is drawn without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    InitFaxEngineUnit();
    TIFFSetWarningHandler(nullptr);

    // Repetitions interleaved at random by default (see the top).
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(),
                     [](const char* a) { return std::strstr(a, "--benchmark_enable_random_interleaving") == a; }))
        args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
