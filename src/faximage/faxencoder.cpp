#include "faximage/faxencoder.h"

#include <algorithm>
#include <cstring>

#include "faximage/faxcodes.h"

namespace {

constexpr uint32_t kMaxMakeupRun = 2560;

// First pixel in [pos, end) whose colour differs from the run's, or end.
// flip is 0 while a white run is measured (looking for a 1) and all ones
// while a black run is (looking for a 0).  Whole 64-pixel words are tested at
// once; nothing past pixel end - 1 is read, so a caller's line of exactly
// Width div 8 bytes is safe.
inline uint32_t FindRunEnd(const uint8_t* line, uint32_t pos, uint32_t end, uint64_t flip)
{
    while (pos < end) {
        const uint32_t bit = pos & 7;
        const uint8_t* p = line + (pos >> 3);
        if (bit == 0 && end - pos >= 64) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            w = __builtin_bswap64(w) ^ flip;
            if (w != 0)
                return pos + static_cast<uint32_t>(__builtin_clzll(w));
            pos += 64;
            continue;
        }
        const uint8_t b = static_cast<uint8_t>((*p ^ static_cast<uint8_t>(flip)) & (0xFFu >> bit));
        if (b != 0) {
            const uint32_t at = (pos & ~7u) + static_cast<uint32_t>(__builtin_clz(b) - 24);
            return std::min(at, end);
        }
        pos = (pos & ~7u) + 8;
    }
    return end;
}

// Every run of 0 .. 2623 pixels as one code word: the make-up code (for runs
// of 64 and more) followed by the terminating code, at most 25 bits.  Built
// once from the shared tables, so a run costs one table read and one append.
struct RunCode {
    uint32_t Code;
    uint32_t Length;
};
constexpr uint32_t kRunTableSize = kMaxMakeupRun + 64;

struct RunTables {
    RunCode White[kRunTableSize];
    RunCode Black[kRunTableSize];
};

RunCode Combine(const FaxCode* makeup, const FaxCode* term, uint32_t run)
{
    if (run < 64)
        return {term[run].Code, term[run].Length};
    const FaxCode& m = makeup[run / 64 - 1];
    const FaxCode& t = term[run & 63];
    return {static_cast<uint32_t>(m.Code) | (static_cast<uint32_t>(t.Code) << m.Length),
            static_cast<uint32_t>(m.Length + t.Length)};
}

const RunTables& Runs()
{
    static const RunTables* tables = [] {
        auto* t = new RunTables;
        for (uint32_t r = 0; r < kRunTableSize; ++r) {
            t->White[r] = Combine(WhiteMakeupCodes, WhiteTermCodes, r);
            t->Black[r] = Combine(BlackMakeupCodes, BlackTermCodes, r);
        }
        return t;
    }();
    return *tables;
}

// Appends codes to CodeBuffer through a 64-bit word: after each code the
// word goes to the buffer whole (past the position the buffer holds only
// zeros, and so do the word's bytes past the code) and its whole bytes are
// passed, so that at most 7 bits wait in it.  The position goes back into the
// state at the end.  The bytes come out as OR-ing each code into the zeroed
// buffer would make them.
class CodeSink {
public:
    explicit CodeSink(ConverterState* s)
        : state_(s), out_(s->CodeBuffer + s->CodeBytePos), last_(s->CodeBuffer + sizeof s->CodeBuffer - 8),
          bits_(s->CodeBitPos), acc_(*out_ & ((1u << s->CodeBitPos) - 1))
    {
    }
    // length: at most 56 bits.
    void Put(uint64_t code, uint32_t length)
    {
        acc_ |= code << bits_;
        bits_ += length;
        if (out_ <= last_) {
            std::memcpy(out_, &acc_, 8); // the buffer's byte order is the word's, first bit in bit 0
        } else {
            for (uint32_t b = 0; b < bits_; b += 8)
                out_[b / 8] = static_cast<uint8_t>(acc_ >> b);
        }
        const uint32_t whole = bits_ >> 3;
        out_ += whole;
        acc_ >>= whole * 8;
        bits_ &= 7;
    }
    void Run(const RunCode* table, uint32_t run)
    {
        while (run >= kRunTableSize) { // never for a line of at most 2048 pixels
            // The 2560 make-up code alone: the entry for 2560 without its terminating code.
            const uint32_t length = table[kMaxMakeupRun].Length - table[0].Length;
            Put(table[kMaxMakeupRun].Code & ((1u << length) - 1), length);
            run -= kMaxMakeupRun;
        }
        Put(table[run].Code, table[run].Length);
    }
    // A white run and the black run after it, as one code word.
    void Pair(const RunTables& runs, uint32_t white, uint32_t black)
    {
        if (white >= kRunTableSize || black >= kRunTableSize) {
            Run(runs.White, white);
            Run(runs.Black, black);
            return;
        }
        const RunCode w = runs.White[white];
        const RunCode b = runs.Black[black];
        Put(w.Code | (static_cast<uint64_t>(b.Code) << w.Length), w.Length + b.Length);
    }
    ~CodeSink()
    {
        state_->CodeBytePos = static_cast<uint32_t>(out_ - state_->CodeBuffer);
        state_->CodeBitPos = bits_;
    }

private:
    ConverterState* state_;
    uint8_t* out_;
    uint8_t* const last_; // the last place a whole word fits
    uint32_t bits_;
    uint64_t acc_;
};

// The usable margin: never at or past the line's end, so a coded line can
// never be longer than Width whatever order the setters ran in.
inline uint32_t EffectiveMargin(const ConverterState* State)
{
    const int32_t m = std::clamp(State->LeftMargin, 0, State->Width);
    return static_cast<uint32_t>(m);
}

// Only the bytes up to the previous line's end were touched (three bytes are
// OR-ed per code, but none past the last code's final bit is non-zero).
inline void ClearUsedCodeBytes(ConverterState* State)
{
    const uint32_t used = std::min<uint32_t>(State->CodeBytePos + 1, kConverterBufferSize);
    if (used <= 32) {
        // A short line (a blank one is 6 bytes): four words, a few bytes past
        // it included, which are 0 already.
        std::memset(State->CodeBuffer, 0, 32);
    } else {
        std::memset(State->CodeBuffer, 0, used);
    }
    State->CodeBytePos = 0;
    State->CodeBitPos = 0;
}

} // namespace

void ResetCodeBuffer(ConverterState* State)
{
    std::memset(State->CodeBuffer, 0, sizeof State->CodeBuffer);
    State->CodeBytePos = 0;
    State->CodeBitPos = 0;
}

void AppendCodeBits(ConverterState* State, uint16_t Code, uint16_t Length)
{
    const uint32_t v = static_cast<uint32_t>(Code) << State->CodeBitPos;
    uint8_t* p = State->CodeBuffer + State->CodeBytePos;
    p[0] |= static_cast<uint8_t>(v);
    p[1] |= static_cast<uint8_t>(v >> 8);
    p[2] |= static_cast<uint8_t>(v >> 16);
    const uint32_t n = State->CodeBitPos + Length;
    State->CodeBytePos += n >> 3;
    State->CodeBitPos = n & 7;
}

void EmitRunCode(ConverterState* State, uint32_t Run, bool White)
{
    const FaxCode* makeup = White ? WhiteMakeupCodes : BlackMakeupCodes;
    const FaxCode* term = White ? WhiteTermCodes : BlackTermCodes;
    // Lines are at most 2048 pixels, so this loop never runs for a coded
    // line; it keeps longer runs valid T.4 (repeated 2560 make-up codes).
    while (Run >= kMaxMakeupRun + 64) {
        const FaxCode& c = makeup[kMaxMakeupRun / 64 - 1];
        AppendCodeBits(State, c.Code, c.Length);
        Run -= kMaxMakeupRun;
    }
    if (Run >= 64) {
        const FaxCode& c = makeup[Run / 64 - 1];
        AppendCodeBits(State, c.Code, c.Length);
        Run &= 63;
    }
    const FaxCode& c = term[Run];
    AppendCodeBits(State, c.Code, c.Length);
}

namespace {

void EncodeRuns(ConverterState* State, CodeSink& sink, const uint8_t* RasterLine)
{
    const uint32_t width = static_cast<uint32_t>(State->Width);
    const uint32_t margin = EffectiveMargin(State);
    constexpr uint64_t kWhite = 0;
    constexpr uint64_t kBlack = ~uint64_t{0};
    const RunTables& runs = Runs();

    if (!State->DoubleWidth) {
        // Raster pixels 0 .. width - margin - 1 follow the margin.  The
        // line is read 64 pixels at a time, and the colour changes in the
        // word are found by comparing it with itself one pixel on; each
        // change ends a run.  A white run is coded with the black one after it.
        const uint32_t end = width - margin;
        // The bytes that may be read: the caller's line holds Width div 8
        // at least, and those that hold pixels to code are read in any case.
        const size_t bytes = std::max<size_t>(width / 8, (end + 7) / 8);
        uint32_t start = 0;      // where the run under way began
        uint32_t white = margin; // the white run before the black one under way
        bool black = false;
        uint64_t before = 0; // the pixel before the word, in its top bit
        for (uint32_t at = 0; at < end; at += 64) {
            uint64_t w = 0;
            if (at / 8 + 8 <= bytes)
                std::memcpy(&w, RasterLine + at / 8, 8);
            else
                std::memcpy(&w, RasterLine + at / 8, bytes - at / 8);
            w = __builtin_bswap64(w); // the leftmost pixel in the top bit
            uint64_t changes = w ^ ((w >> 1) | before);
            before = w << 63;
            if (end - at < 64)
                changes &= ~(~uint64_t{0} >> (end - at)); // pixels past the end are not coded
            uint32_t base = at;                           // the pixel of the top bit of changes
            while (changes != 0) {
                const uint32_t skip = static_cast<uint32_t>(__builtin_clzll(changes));
                const uint32_t x = base + skip;
                if (black)
                    sink.Pair(runs, white, x - start);
                else
                    white += x - start;
                black = !black;
                start = x;
                white = black ? white : 0;
                changes = (changes << skip) << 1;
                base = x + 1;
            }
        }
        if (black)
            sink.Pair(runs, white, end - start);
        else
            sink.Run(runs.White, white + end - start);
        return;
    }

    // Doubled: each raster pixel covers two coded pixels, the margin is not
    // doubled.  The raster pixels that reach into the line are the first
    // ceil((width - margin) / 2); the last run is cut so the line ends exactly
    // at width even when width - margin is odd.
    const uint32_t end = (width - margin + 1) / 2;
    uint32_t pos = FindRunEnd(RasterLine, 0, end, kWhite);
    uint32_t coded = pos == end ? width : margin + 2 * pos;
    sink.Run(runs.White, coded);
    bool white = false;
    while (pos < end) {
        const uint32_t next = FindRunEnd(RasterLine, pos, end, white ? kWhite : kBlack);
        const uint32_t run = next == end ? width - coded : 2 * (next - pos);
        sink.Run(white ? runs.White : runs.Black, run);
        coded += run;
        pos = next;
        white = !white;
    }
}

} // namespace

void EncodeLineRuns(ConverterState* State, const uint8_t* RasterLine)
{
    CodeSink sink(State);
    EncodeRuns(State, sink, RasterLine);
}

void EncodeRasterLine(ConverterState* State, const uint8_t* RasterLine)
{
    ClearUsedCodeBytes(State);
    {
        CodeSink sink(State);
        sink.Put(LongEolCode.Code, LongEolCode.Length);

        const size_t bytes = static_cast<size_t>(State->Width) / 8;
        uint64_t any = 0, any2 = 0; // two chains of ORs, which run side by side
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            uint64_t w[2];
            std::memcpy(w, RasterLine + i, 16);
            any |= w[0];
            any2 |= w[1];
        }
        for (; i + 8 <= bytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, RasterLine + i, 8);
            any |= w;
        }
        for (; i < bytes; ++i)
            any |= RasterLine[i];
        if ((any | any2) == 0)
            sink.Run(Runs().White, static_cast<uint32_t>(State->Width)); // margin included
        else
            EncodeRuns(State, sink, RasterLine);
    }
    // The rest of a partly used byte and at least one whole zero byte end
    // every line, so the next line's EOL is preceded by fill.
    State->CodeBytePos += 2;
}

void MakeEndOfPageCode(ConverterState* State, uint8_t* Buffer, uint32_t& Len)
{
    ResetCodeBuffer(State);
    AppendCodeBits(State, LongEolCode.Code, LongEolCode.Length);
    for (int i = 0; i < 7; ++i)
        AppendCodeBits(State, EolCode.Code, EolCode.Length);
    // 100 bits were built; the 12 whole bytes hold seven complete EOLs.
    std::memcpy(Buffer, State->CodeBuffer, kEndOfPageCodeLength);
    Len = kEndOfPageCodeLength;
}

void MakeBlankLineCode(ConverterState* State)
{
    ClearUsedCodeBytes(State);
    AppendCodeBits(State, EolCode.Code, EolCode.Length);
    EmitRunCode(State, static_cast<uint32_t>(State->Width), true);
    // Whole bytes of the coded line plus one more: the partly used byte at
    // 1728 pixels (29 bits, 4 bytes), a zero byte at 2048 (32 bits, 5 bytes).
    State->CodeBytePos += 1;
    State->CodeBitPos = 0;
}
