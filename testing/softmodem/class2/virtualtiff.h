#pragma once

// Page images that spandsp reads and writes "as TIFF files" while they live in
// this program.  spandsp's T.30 engine and its T.4 coder take their pages from
// a TIFF file by name and hand received pages to one; the Class 2 modem needs
// each page at the moment the engine asks for it (from the DTE, which sends it
// only then) and each received page at once (for the DTE).  So the few libtiff
// calls spandsp makes are answered here for the names registered below, and
// passed on to libtiff for every other file.

#include <cstdint>
#include <string>
#include <vector>

// One page: rows of packed bits, 1 = black, (Width + 7) / 8 bytes each.
struct VirtualPage {
    uint32_t Width = 1728;
    bool Fine = false; // 196 lines per inch, else 98
    std::vector<std::vector<uint8_t>> Rows;
};

// The pages of a file that spandsp opens for reading.  Index 0 is the first page.
class VirtualTiffSource {
public:
    virtual ~VirtualTiffSource() = default;
    // Whether the page exists (it may be announced before its rows are known).
    virtual bool HasPage(int index) = 0;
    // Width and resolution of the page, known before its rows.
    virtual VirtualPage Format(int index) = 0;
    // The page with its rows.
    virtual const VirtualPage& Content(int index) = 0;
};

// Receives the pages of a file that spandsp writes, one at each page end.
class VirtualTiffSink {
public:
    virtual ~VirtualTiffSink() = default;
    virtual void PageWritten(const VirtualPage& page) = 0;
};

// A name registered here is opened as a virtual file from then on; nullptr
// takes the name off again.
void RegisterVirtualTiffSource(const std::string& name, VirtualTiffSource* source);
void RegisterVirtualTiffSink(const std::string& name, VirtualTiffSink* sink);
