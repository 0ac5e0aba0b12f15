#pragma once

// What the soft Class 1 and Class 2 modems share: the real-time line (160
// samples every 20 ms, a delay each way), the clock, the event lines on
// standard output, and option parsing.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <time.h>

namespace softmodem {

constexpr int kSampleRate = 8000;
constexpr int kChunk = 160; // 20 ms
constexpr int kChunkMs = 20;

inline int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One event line, flushed at once (tests read them as they come).
inline void Say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One direction of the telephone line: a delay queue of samples.
struct LineDirection {
    std::deque<int16_t> samples;
    void Reset(int delayMs) { samples.assign(size_t(delayMs) * kSampleRate / 1000, 0); }
    void Push(const int16_t* s, int n) { samples.insert(samples.end(), s, s + n); }
    void Pop(int16_t* out, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (samples.empty()) {
                out[i] = 0;
            } else {
                out[i] = samples.front();
                samples.pop_front();
            }
        }
    }
};

inline bool StartsWith(const char* arg, const char* prefix, const char*& value)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(arg, prefix, n) != 0)
        return false;
    value = arg + n;
    return true;
}

} // namespace softmodem
