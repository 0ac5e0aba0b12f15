#pragma once

// The first input byte of a converter reader target chooses the converter's
// settings, so that every placement (doubling, centring, half height, wide
// lines) gets fuzzed.

#include <cstddef>
#include <cstdint>

struct FuzzSettings {
    bool Fine;
    bool Wide;
    uint16_t Options;
    int32_t LeftMargin;
};

inline FuzzSettings TakeSettings(const uint8_t*& data, std::size_t& size)
{
    FuzzSettings s{false, false, 13, 50};
    if (size == 0)
        return s;
    const uint8_t b = data[0];
    ++data;
    --size;
    s.Fine = b & 1;
    s.Wide = b & 2;
    s.Options = static_cast<uint16_t>((b >> 2) & 7); // double width, half height, centre
    s.LeftMargin = (b & 0x20) ? 0 : 50;
    return s;
}
