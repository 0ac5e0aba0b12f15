#pragma once

// Hand-made fax pages for the decoder's tests: an MH bit writer in the file's
// bit order, raster rows, and fax image files put together page by page.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "faximage/faxcodes.h"
#include "faximage/fxiformat.h"
#include "testing/image/fxitiff.h"

namespace faxpages {

using Row = std::vector<uint8_t>; // raster form: most significant bit leftmost, 1 = black

// Appends codes least significant bit first, the file's bit order.
class BitWriter {
public:
    void Put(FaxCode c)
    {
        for (int i = 0; i < c.Length; ++i)
            Bit((c.Code >> i) & 1);
    }
    // Bits in transmission order, written as text: "000000000001".
    void Bits(const std::string& s)
    {
        for (char ch : s)
            if (ch == '0' || ch == '1')
                Bit(ch == '1');
    }
    void Bit(bool b)
    {
        if (n % 8 == 0)
            bytes.push_back(0);
        if (b)
            bytes.back() |= static_cast<uint8_t>(1u << (n % 8));
        ++n;
    }
    void Eol() { Put(EolCode); }
    // One run: make-up code (for 64 and more) and terminating code.
    void Run(int run, bool black)
    {
        const FaxCode* makeup = black ? BlackMakeupCodes : WhiteMakeupCodes;
        const FaxCode* term = black ? BlackTermCodes : WhiteTermCodes;
        const int whole = run / 64;
        if (whole > 0)
            Put(makeup[whole - 1]);
        Put(term[run % 64]);
    }
    // The runs of a whole row, white first.
    void RowRuns(const Row& row, int width)
    {
        bool black = false;
        int x = 0;
        while (x < width) {
            int run = 0;
            while (x + run < width && (((row[(x + run) / 8] >> (7 - (x + run) % 8)) & 1) != 0) == black)
                ++run;
            Run(run, black);
            x += run;
            black = !black;
        }
    }
    void AlignToByte() { n = (n + 7) / 8 * 8; }

    std::vector<uint8_t> bytes;
    size_t n = 0;
};

inline Row WhiteRow(int width)
{
    return Row(static_cast<size_t>(width / 8), 0);
}

// Black from pixel a up to (not including) pixel b.
inline Row BarRow(int width, int a, int b)
{
    Row r = WhiteRow(width);
    for (int x = a; x < b; ++x)
        r[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return r;
}

// One coded line as a record body: EOL, runs, zero fill (as the converter writes).
inline std::vector<uint8_t> LineRecord(const Row& row, int width)
{
    BitWriter w;
    w.Bits("0000");
    w.Eol();
    w.RowRuns(row, width);
    w.AlignToByte();
    w.bytes.push_back(0);
    return w.bytes;
}

inline const std::vector<uint8_t>& EndOfPageRecord()
{
    static const std::vector<uint8_t> eop(std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    return eop;
}

struct Page {
    uint16_t Flags = pfLineRecords;
    std::vector<uint8_t> Data; // the page's data as stored
    int64_t DataLength = -1;   // stored data length; -1: the size of Data
};

// Line-record page data from records.
inline std::vector<uint8_t> Records(const std::vector<std::vector<uint8_t>>& recs)
{
    std::vector<uint8_t> out;
    for (const auto& r : recs) {
        out.push_back(static_cast<uint8_t>(r.size()));
        out.push_back(static_cast<uint8_t>(r.size() >> 8));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A record page of the given rows, with its end record.
inline Page RecordPage(const std::vector<Row>& rows, int width, bool fine)
{
    std::vector<std::vector<uint8_t>> recs;
    for (const Row& r : rows)
        recs.push_back(LineRecord(r, width));
    recs.push_back(EndOfPageRecord());
    Page p;
    p.Flags = static_cast<uint16_t>(pfLineRecords | (fine ? pfFine : 0) | (width == 2048 ? pfWide : 0));
    p.Data = Records(recs);
    return p;
}

// A raw page: the rows as one bit stream followed by six EOLs.
inline Page RawPage(const std::vector<Row>& rows, int width, bool fine)
{
    Page p;
    p.Flags = static_cast<uint16_t>((fine ? pfFine : 0) | (width == 2048 ? pfWide : 0));
    p.Data = testing_fx::EncodeRowsPlain(rows, width);
    return p;
}

inline std::string ScratchFile(const std::string& name)
{
    return testing_fx::ScratchDir() + "/" + name;
}

// Writes a fax image file; pageCount < 0 stores the number of pages given.
inline std::string WriteFxi(const std::string& name, const std::vector<Page>& pages, int pageCount = -1)
{
    const std::string path = ScratchFile(name);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    FxiFileHeader h;
    h.PageCount = static_cast<uint16_t>(pageCount < 0 ? pages.size() : static_cast<size_t>(pageCount));
    uint8_t raw[kFxiFileHeaderSize];
    h.Serialize(raw);
    f.write(reinterpret_cast<const char*>(raw), sizeof raw);
    for (const Page& p : pages) {
        FxiPageHeader ph;
        ph.Flags = p.Flags;
        ph.DataLength = static_cast<uint32_t>(p.DataLength < 0 ? p.Data.size() : static_cast<size_t>(p.DataLength));
        uint8_t rp[kFxiPageHeaderSize];
        ph.Serialize(rp);
        f.write(reinterpret_cast<const char*>(rp), sizeof rp);
        f.write(reinterpret_cast<const char*>(p.Data.data()), static_cast<std::streamsize>(p.Data.size()));
    }
    return path;
}

} // namespace faxpages
