// Our decoder against two independent MH decoders (libtiff, spandsp) and
// against MH data that libtiff's encoder wrote.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <random>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

#include "faximage/converter.h"
#include "faximage/faxencoder.h"
#include "faximage/unpacker.h"
#include "faxpages.h"
#include "testing/image/decoderows.h"

using namespace faxpages;

namespace {

// The checks are EXPECTs, so a failed decode is reported and the rows still go back to the caller,
// whose comparison then shows what differs. Requiring zero bad codes rejects a decode that reached
// the right picture only by skipping over damage.
std::vector<Row> DecodeOurs(const std::string& path, int page = 1)
{
    const testing_fx::TDecodedPage d = testing_fx::DecodeFxiRows(path, page);
    EXPECT_EQ(d.Result, 0);
    EXPECT_EQ(d.BadCodes, 0);
    return d.Rows;
}

// Rows with runs of every length from 0 to the width, in both colours.
std::vector<Row> AllRunLengths(int width)
{
    std::vector<Row> rows;
    // Both ends are included, so a width of 1728 gives 1729 values of r and 3458 rows. At r = 0
    // the pair is all black and all white, and at r = width the same two rows come again in the
    // other order.
    for (int r = 0; r <= width; ++r) {
        rows.push_back(BarRow(width, r, width)); // white r, black the rest
        rows.push_back(BarRow(width, 0, r));     // black r, white the rest
    }
    return rows;
}

std::vector<Row> RandomRows(int width, int count, unsigned seed)
{
    // The seed alone drives the picture, so a failing row comes back on the next run with the same
    // standard library.
    std::mt19937 gen(seed);
    std::vector<Row> rows;
    for (int y = 0; y < count; ++y) {
        Row r = WhiteRow(width);
        int x = 0;
        bool black = gen() & 1;
        // The mean of the distribution is (1 - p) / p. Every third row therefore has runs of about
        // 2.3 + 1 pixels, the others of about 99 + 1, long enough to need make-up codes.
        std::geometric_distribution<int> len(y % 3 == 0 ? 0.3 : 0.01);
        while (x < width) {
            // The distribution can return 0, so the added 1 keeps x moving and the loop finite.
            // The minimum cuts the last run at the right edge, so no bit is set past the end of
            // the row.
            const int run = std::min(width - x, 1 + len(gen));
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

// The rows coded by libtiff's own G3 1D encoder (least significant bit first),
// followed by a return to control so that the last line is ended.
std::vector<uint8_t> EncodeWithLibtiff(const std::vector<Row>& rows, int width)
{
    const std::string path = ScratchFile("libtiff-enc.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // Zero options mean one-dimensional coding without fill bits before the EOLs, which is the
    // form the MH decoder reads.
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // With as many rows per strip as the image has, the whole page lands in strip 0, the one strip
    // read back below.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        // TIFFWriteScanline takes a pointer to non-const data, so it gets a copy and the caller's
        // rows stay fit for the later comparison.
        Row r = rows[y];
        EXPECT_EQ(TIFFWriteScanline(tif, r.data(), static_cast<uint32_t>(y), 0), 1);
    }
    // Closing writes out the pending strip and the directory. The file has to be complete before
    // it is opened again for reading.
    TIFFClose(tif);

    tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    const tmsize_t size = TIFFRawStripSize(tif, 0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    // The raw read returns the strip as it is stored, neither decoded nor put into another bit
    // order, so these are the encoder's own bytes.
    EXPECT_EQ(TIFFReadRawStrip(tif, 0, data.data(), size), size);
    TIFFClose(tif);
    BitWriter rtc;
    // Six EOLs of 12 bits make 72 bits, exactly 9 bytes. They start on a byte boundary, and zero
    // bits left over in the strip's last byte only lengthen the zeros before the first EOL.
    for (int i = 0; i < 6; ++i)
        rtc.Eol();
    data.insert(data.end(), rtc.bytes.begin(), rtc.bytes.end());
    return data;
}

std::vector<Row> DecodeWithSpandsp(const std::vector<uint8_t>& stream, int width)
{
    struct Sink {
        static int Row_(void* user, const uint8_t buf[], size_t len)
        {
            // A call with length 0 carries no row. Without this test it would add an empty row and
            // upset the row count.
            if (len > 0)
                static_cast<std::vector<Row>*>(user)->emplace_back(buf, buf + len);
            return 0;
        }
    };
    std::vector<Row> rows;
    const std::string out = ScratchFile("spandsp-out.tif");
    t4_rx_state_t* s = t4_rx_init(nullptr, out.c_str(), T4_COMPRESSION_ITU_T4_1D);
    EXPECT_NE(s, nullptr);
    // ASSERT cannot be used in a function that returns a value, so a failed start returns no rows
    // and the caller's size check stops the test.
    if (!s)
        return rows;
    t4_rx_set_rx_encoding(s, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(s, width);
    t4_rx_set_row_write_handler(s, Sink::Row_, &rows);
    t4_rx_start_page(s);
    // Feeding ends at the first non-zero return, so bytes after the point where the decoder is
    // done are not offered to it.
    for (uint8_t b : stream)
        if (t4_rx_put_byte(s, b))
            break;
    t4_rx_end_page(s);
    t4_rx_free(s);
    return rows;
}

} // namespace

TEST(DecoderOracle, LibtiffDecodesOurTestPagesAsWeDo)
{
    for (int width : {1728, 2048}) {
        const std::vector<Row> rows = RandomRows(width, 300, static_cast<unsigned>(width));
        const Page page = RawPage(rows, width, true);
        std::vector<testing_fx::Row> theirs;
        std::string error;
        // libtiff gets the coded bytes directly, while our decoder reads the same bytes through a
        // fax image file, so its header handling is covered as well.
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(page.Data, width, static_cast<int>(rows.size()), theirs, &error))
            << error;
        const std::vector<Row> ours = DecodeOurs(WriteFxi("oracle-raw.fxi", {page}));
        EXPECT_EQ(ours, theirs) << width;
        // Comparing with the source rows too catches the case where both decoders agree on a wrong
        // picture.
        EXPECT_EQ(ours, rows) << width;
    }
}

TEST(DecoderOracle, PagesCodedByLibtiffDecodeToTheirRows)
{
    for (int width : {1728, 2048}) {
        std::vector<Row> rows = RandomRows(width, 400, 7u + static_cast<unsigned>(width));
        const std::vector<Row> runs = AllRunLengths(width);
        rows.insert(rows.end(), runs.begin(), runs.end());
        // The page is put together by hand because RawPage would code the rows with our own
        // tables. Leaving out pfLineRecords marks the data as one plain bit stream.
        Page raw;
        raw.Flags = static_cast<uint16_t>(pfFine | (width == 2048 ? pfWide : 0));
        raw.Data = EncodeWithLibtiff(rows, width);
        EXPECT_EQ(DecodeOurs(WriteFxi("libtiff-coded.fxi", {raw})), rows) << width;
    }
}

TEST(DecoderOracle, SpandspAgreesOnAPageWithAllRunLengths)
{
    for (int width : {1728, 2048}) {
        const std::vector<Row> rows = AllRunLengths(width);
        const Page page = RawPage(rows, width, true);
        const std::vector<Row> theirs = DecodeWithSpandsp(page.Data, width);
        const std::vector<Row> ours = DecodeOurs(WriteFxi("spandsp.fxi", {page}));
        // A different count means lost or extra rows, and the test stops here before it compares
        // whole pages.
        ASSERT_EQ(theirs.size(), rows.size()) << width;
        EXPECT_EQ(theirs, rows) << width;
        EXPECT_EQ(ours, theirs) << width;
    }
}

TEST(DecoderOracle, PagesOfOurEncoderRoundTrip)
{
    // Our encoder's records, as the converter writes them, decoded by us and
    // by libtiff: both give the rows back.
    for (int width : {1728, 2048}) {
        std::vector<Row> rows = RandomRows(width, 200, 99u + static_cast<unsigned>(width));
        const std::vector<Row> runs = AllRunLengths(width);
        rows.insert(rows.end(), runs.begin(), runs.end());
        ConverterState* cs = nullptr;
        ASSERT_EQ(CreateConverter(cs, nullptr, nullptr, nullptr, nullptr, ""), 0);
        SetConverterWidth(cs, width == 2048 ? 2 : 1);
        // The rows fill the full width. A left margin would shift them to the right and push their
        // last pixels off the line.
        ASSERT_EQ(SetConverterMargins(cs, 0, 0), 0);
        std::vector<std::vector<uint8_t>> recs;
        for (const Row& r : rows) {
            EncodeRasterLine(cs, r.data());
            // The line is copied out at once because the next call codes into the same buffer. The
            // copies also outlive the converter, which is freed before the page is built.
            recs.emplace_back(cs->CodeBuffer, cs->CodeBuffer + cs->CodeBytePos);
        }
        FreeConverter(cs);
        recs.push_back(EndOfPageRecord());
        Page page;
        page.Flags = static_cast<uint16_t>(pfLineRecords | pfFine | (width == 2048 ? pfWide : 0));
        page.Data = Records(recs);
        const std::string path = WriteFxi("encoder-roundtrip.fxi", {page});

        EXPECT_EQ(DecodeOurs(path), rows) << width;
        std::vector<uint8_t> stream;
        int w = 0;
        // libtiff knows nothing of line records, so it gets the page as a plain stream. The width
        // reported with it must match the one that the page flags stand for.
        ASSERT_TRUE(testing_fx::ReadFxiPageStream(path, 1, stream, &w));
        EXPECT_EQ(w, width);
        std::vector<testing_fx::Row> theirs;
        std::string error;
        ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(stream, width, static_cast<int>(rows.size()), theirs, &error))
            << error;
        EXPECT_EQ(theirs, rows) << width;
    }
}
