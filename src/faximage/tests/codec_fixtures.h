#pragma once

// Shared pieces of the encoder, writer and converter tests: raster rows, a
// model of what a coded line must show, a scripted input reader and a strict
// libtiff decode.

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/converter.h"

namespace codec_test {

using Row = std::vector<uint8_t>; // most significant bit leftmost, 1 = black

Row WhiteRow(int width);
bool Pixel(const Row& row, int x);
void SetPixel(Row& row, int x, bool black = true);

// The pixels a coded line must carry: margin white pixels, then the raster
// pixels (each twice when doubled), cut at width.
Row ExpectedCodedRow(const Row& raster, int width, int margin, bool doubled);

// Decodes MH data with libtiff, failing on every error and every warning
// (a line of the wrong length is only a warning to libtiff).
bool StrictDecode(const std::vector<uint8_t>& stream, int width, int rows, std::vector<Row>& out, std::string& problem);

// The records of one line-record page as stored.
struct PageRecords {
    bool ok = false;
    uint16_t flags = 0;
    uint32_t dataLength = 0;
    std::vector<std::vector<uint8_t>> records;
};
PageRecords ReadPageRecords(const std::string& path, unsigned page);
// The coded lines of a page joined into one stream, end record included.
std::vector<uint8_t> JoinRecords(const PageRecords& page);

// An input whose pages are given as rows; counts its callbacks.
struct ScriptedInput {
    std::vector<std::vector<Row>> pages;
    size_t page = 0;
    size_t line = 0;
    int opens = 0;
    int closes = 0;
    int reads = 0;
    int openResult = 0;
    int failOnRead = 0; // the read with this number (1-based, over all pages) answers readFailure
    int readFailure = -8002;
    std::string openedName;
};

// A converter whose reader is the scripted input.
ConverterState* CreateScriptedConverter(ScriptedInput& input, const std::string& defaultExtension = "BMP");

std::string ScratchFile(const std::string& name);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace codec_test
