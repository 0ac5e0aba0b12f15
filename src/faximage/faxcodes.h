#pragma once

#include <cstdint>

// The Modified Huffman (T.4 one-dimensional) code tables, shared by the line
// encoder and the decoder's code trees.
//
// The tables are written in the source as T.4 prints them (first transmitted
// bit leftmost) and turned into the fax file's bit order at compile time: in
// every entry the first transmitted bit is bit 0, so an encoder appends a code
// by shifting it to the current bit position and OR-ing it in.

struct FaxCode {
    uint16_t Code;   // code bits, first transmitted bit least significant
    uint16_t Length; // in bits
};

inline constexpr int kTermCodeCount = 64;   // runs 0 .. 63
inline constexpr int kMakeupCodeCount = 40; // runs 64 .. 2560; run r at index r / 64 - 1

extern const FaxCode WhiteTermCodes[kTermCodeCount];
extern const FaxCode BlackTermCodes[kTermCodeCount];
extern const FaxCode WhiteMakeupCodes[kMakeupCodeCount];
extern const FaxCode BlackMakeupCodes[kMakeupCodeCount];
extern const FaxCode EolCode;     // 000000000001, 12 bits
extern const FaxCode LongEolCode; // the EOL after four zero fill bits, 16 bits

// Reverses the low `length` bits of code (bit i moves to bit length-1-i): the
// step from T.4's printed order to the file's order.
constexpr uint16_t ReverseCodeBits(uint16_t code, uint16_t length)
{
    uint16_t out = 0;
    for (uint16_t i = 0; i < length; ++i)
        if (code & (1u << i))
            out = static_cast<uint16_t>(out | (1u << (length - 1 - i)));
    return out;
}

// Start-up step of the fax image engine.  The tables are constant and already
// in file order, so this only checks them once; it may be called any number of times.
void InitFaxEngineUnit();
