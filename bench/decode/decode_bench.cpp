// Decoding the same MH pages with our decoder and with libtiff's, in one run:
// microseconds per page and the ratio ours / libtiff for each kind of page.

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "faximage/unpacker.h"
#include "src/faximage/tests/faxpages.h"

using namespace faxpages;

namespace {

// Paths of the files that hold one kind of page, and its row count. GetSample writes them once per
// kind. Ours then decodes one of the two fax files and Libtiff the TIFF, and RatioReporter keeps
// their times for main to compare.
struct Sample {
    std::string fxiRaw, fxiRecords, tiff;
    int rows = 0;
};

// Rows that look like typed text: bands of short runs between white gaps.
std::vector<Row> TextRows(unsigned seed)
{
    // The fixed seed repeats the same page on each run, so times can be compared between runs.
    std::mt19937 gen(seed);
    std::vector<Row> rows;
    for (int y = 0; y < 2200; ++y) {
        Row r = WhiteRow(1728);
        // Of every 40 rows, 10 to 33 carry text and the other 16 stay white.
        if (y % 40 >= 10 && y % 40 < 34) {
            int x = 100 + static_cast<int>(gen() % 20);
            // A run starts at 1599 at the latest and is at most 6 pixels long, so it ends by pixel
            // 1604 and needs no clipping to the row.
            while (x < 1600) {
                const int black = 1 + static_cast<int>(gen() % 6);
                // The leftmost pixel is the top bit of a byte: pixel 100 sets 0x08 in byte 12.
                for (int i = x; i < x + black; ++i)
                    r[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                x += black + 2 + static_cast<int>(gen() % 14);
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Rows of random runs: a busy picture.
std::vector<Row> DenseRows(unsigned seed)
{
    std::mt19937 gen(seed);
    std::geometric_distribution<int> len(0.08);
    std::vector<Row> rows;
    for (int y = 0; y < 2200; ++y) {
        Row r = WhiteRow(1728);
        bool black = false;
        for (int x = 0; x < 1728;) {
            // The distribution can give 0, so 1 is added to make x advance each time. The minimum
            // cuts the last run so that the row ends at exactly 1728.
            const int run = std::min(1728 - x, 1 + len(gen));
            if (black)
                for (int i = x; i < x + run; ++i)
                    r[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            x += run;
            black = !black;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Builds the files on the first request for a kind and answers from the map afterwards. The
// benchmarks call it ahead of their timed loops, so coding and writing the files is not measured.
// Any kind but "text" gives the dense page.
const Sample& GetSample(const std::string& kind)
{
    static std::map<std::string, Sample> samples;
    auto it = samples.find(kind);
    if (it != samples.end())
        return it->second;
    const std::vector<Row> rows = kind == "text" ? TextRows(1) : DenseRows(2);
    Sample s;
    s.rows = static_cast<int>(rows.size());
    // The raw fax file and the TIFF are both made from these coded bytes, so both decoders get the
    // same input.
    const Page raw = RawPage(rows, 1728, true);
    s.fxiRaw = WriteFxi("bench-" + kind + "-raw.fxi", {raw});
    s.fxiRecords = WriteFxi("bench-" + kind + "-rec.fxi", {RecordPage(rows, 1728, true)});
    s.tiff = ScratchFile("bench-" + kind + ".tif");
    testing_fx::WriteMhAsTiff(s.tiff, raw.Data, 1728, true, s.rows);
    // Map entries stay in place when others are added, so the reference remains good.
    return samples.emplace(kind, s).first->second;
}

// Takes the decoded lines for Ours. Owner is the address of the sum given to CreateUnpacker; the
// first byte is read only when the line has one.
int CountLine(UnpackerState* e, EngineStatusKind, const uint8_t* data, int32_t, int32_t len)
{
    auto* sum = static_cast<uint64_t*>(e->Owner);
    *sum += static_cast<uint64_t>(len) + (len > 0 ? data[0] : 0);
    return 0;
}

void Ours(benchmark::State& state, const std::string& kind, bool records)
{
    const Sample& s = GetSample(kind);
    uint64_t sum = 0;
    UnpackerState* e = nullptr;
    CreateUnpacker(e, &sum, CountLine);
    ClearUnpackerFlags(e, ufYield);
    for (auto _ : state) {
        if (DecodeFxiPage(e, records ? s.fxiRecords : s.fxiRaw, 1) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(sum);
    }
    FreeUnpacker(e);
}

void Libtiff(benchmark::State& state, const std::string& kind)
{
    const Sample& s = GetSample(kind);
    TIFFSetWarningHandler(nullptr);
    // One row of 1728 pixels at 8 to the byte.
    std::vector<uint8_t> row(216);
    for (auto _ : state) {
        // Opened anew in each iteration, so opening the file is part of the time, as it is for
        // DecodeFxiPage, which is given a path.
        TIFF* tif = TIFFOpen(s.tiff.c_str(), "r");
        uint64_t sum = 0;
        for (int y = 0; y < s.rows; ++y) {
            if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) != 1) {
                state.SkipWithError("libtiff failed");
                // Leaves only the row loop, so the file is still closed below.
                break;
            }
            sum += row[0];
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(sum);
    }
}

// Keeps the time per iteration of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregates such as means are passed over, and a later run of the same name replaces the
        // earlier one. The accumulated time is in seconds for all iterations: 2 s over 1000
        // iterations gives 2000 microseconds.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                perPage[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations) * 1e6;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perPage; // microseconds
};

} // namespace

int main(int argc, char** argv)
{
    // The names built here are the keys looked up after the run, so both places must change
    // together.
    for (const std::string kind : {"text", "dense"}) {
        benchmark::RegisterBenchmark(("Decode/ours_raw/" + kind).c_str(), Ours, kind, false)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Decode/ours_records/" + kind).c_str(), Ours, kind, true)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Decode/libtiff/" + kind).c_str(), Libtiff, kind)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string kind : {"text", "dense"}) {
        // A benchmark that was filtered out has no entry, and the lookup then gives 0; skipping it
        // also avoids a division by zero.
        const double theirs = reporter.perPage["Decode/libtiff/" + kind];
        if (theirs <= 0)
            continue;
        // The ratio uses the raw file's time, and the records time is only shown beside it. 300
        // against 400 us prints 0.75; below 1 ours is faster.
        std::printf("decode %-5s: ours %.0f us/page (records %.0f), libtiff %.0f us/page, ratio ours/libtiff %.2f\n",
                    kind.c_str(), reporter.perPage["Decode/ours_raw/" + kind],
                    reporter.perPage["Decode/ours_records/" + kind], theirs,
                    reporter.perPage["Decode/ours_raw/" + kind] / theirs);
    }
    benchmark::Shutdown();
    return 0;
}
