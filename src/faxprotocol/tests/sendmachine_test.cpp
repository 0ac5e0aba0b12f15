// The send machine on virtual time against a scripted fax modem: whole calls
// in Class 1, Class 2 and Class 2.0, the page bytes on the wire (checked by
// libtiff), and every way a call can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "faximage/fxerrors.h"
#include "faxprotocol/tests/sendfake.h"

using namespace sendtest;

namespace {

[[maybe_unused]] int CountOf(const std::vector<std::string>& v, const std::string& prefix)
{
    return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

bool Has(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<uint8_t> Fcfs(const std::vector<Bytes>& frames)
{
    std::vector<uint8_t> out;
    for (const Bytes& f : frames)
        if (f.size() >= 3)
            out.push_back(f[2]);
    return out;
}

// Decodes a page block as sent: 8 blank rows, header rows, then the page's rows.
void ExpectPageDecodes(const Bytes& block, int headerRows, const std::vector<testing_fx::Row>& want)
{
    std::vector<testing_fx::Row> rows;
    std::string error;
    const int total = 8 + headerRows + static_cast<int>(want.size());
    ASSERT_TRUE(testing_fx::DecodeMhWithLibtiff(block, 1728, total, rows, &error)) << error;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(total));
    for (int y = 0; y < 8; ++y)
        EXPECT_TRUE(std::all_of(rows[y].begin(), rows[y].end(), [](uint8_t b) { return b == 0; })) << y;
    int black = 0;
    for (int y = 8; y < 8 + headerRows; ++y)
        black += static_cast<int>(std::count_if(rows[y].begin(), rows[y].end(), [](uint8_t b) { return b != 0; }));
    if (headerRows > 0) {
        EXPECT_GT(black, 20) << "the header line is drawn";
    }
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(rows[8 + headerRows + i], want[i]) << "row " << i;
}

} // namespace

TEST(SendClass1, TwoPagesWithTheHeaderLineReachTheFarEnd)
{
    SendRig rig(FaxLineModem::C1);
    const std::string fax = rig.Path("two.FXI");
    WriteFxi(fax, {PatternPage(30, 1), PatternPage(20, 2)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    SetSessionHeaderLine(rig.s(), "PAGE $P OF $N FROM $I");
    ASSERT_TRUE(rig.Run());

    EXPECT_EQ(rig.sink.FinishCode(), 0);
    EXPECT_EQ(rig.sink.Codes(FXM_ERROR), std::vector<int>{});
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_EQ(rig.s().Fax->Status, fsFinished);
    EXPECT_EQ(rig.s().Fax->RemoteID, "FAR END 1");
    const auto& cmds = rig.modem->commands;
    EXPECT_TRUE(Has(cmds, "ATE0Q0V1X4S0=0S2=43"));
    EXPECT_TRUE(Has(cmds, "ATDT5551234"));
    EXPECT_TRUE(Has(cmds, "ATH"));
    // TSI, DCS, MPS, EOP and DCN, in that order; the TSI carries our id upper-cased.
    EXPECT_EQ(Fcfs(rig.modem->framesFromUs), (std::vector<uint8_t>{fcfTSI, fcfDCS, fcfMPS, fcfEOP, fcfDCN}));
    const Bytes& tsi = rig.modem->framesFromUs[0];
    const std::string id = StationIdField("OUR ID");
    EXPECT_EQ(std::string(tsi.begin() + 3, tsi.end()), id);
    // The training at 14400 with the long train, the pages with the short one.
    ASSERT_EQ(rig.modem->data.size(), 3u);
    EXPECT_EQ(rig.modem->data[0].modulation, "145");
    EXPECT_EQ(rig.modem->data[0].bytes, Bytes(static_cast<std::size_t>(TrainingCheckLength(14400)), 0));
    EXPECT_EQ(rig.modem->data[1].modulation, "146");
    EXPECT_EQ(rig.modem->data[2].modulation, "146");

    ASSERT_EQ(rig.modem->pages.size(), 2u);
    ExpectPageDecodes(rig.modem->pages[0], 8, PatternRows(30, 1));
    ExpectPageDecodes(rig.modem->pages[1], 8, PatternRows(20, 2));

    // The top of the page: eight blank lines of the scan-line minimum (20 ms
    // at 14400 bit/s = 36 bytes: 6 + 31 fill), then zero fill up to the buffer minimum.
    const Bytes& p1 = rig.modem->pages[0];
    ASSERT_EQ(rig.s().Modem->ScanMinimum, 36);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::equal(kBlankLine, kBlankLine + 6, p1.begin() + i * 37)) << i;
        EXPECT_TRUE(std::all_of(p1.begin() + i * 37 + 6, p1.begin() + i * 37 + 37, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(std::all_of(p1.begin() + 296, p1.begin() + 296 + 705, [](uint8_t b) { return b == 0; }));
    // (1000 - 296 + 1 = 705 zeros; the header row's EOL begins with a zero byte.)
    EXPECT_EQ(p1[296 + 705], 0);
    EXPECT_NE(p1[296 + 705 + 1], 0) << "the header row begins after the fill";
    // Every line record shorter than the minimum is followed by zeros up to 36 bytes.
    const TestPage page2 = PatternPage(20, 2);
    const Bytes& p2 = rig.modem->pages[1];
    auto at = p2.begin();
    for (const Bytes& r : page2.records) {
        at = std::search(at, p2.end(), r.begin(), r.end());
        ASSERT_NE(at, p2.end());
        at += static_cast<std::ptrdiff_t>(r.size());
        if (r.size() < 36) {
            ASSERT_GE(p2.end() - at, static_cast<std::ptrdiff_t>(36 - r.size()));
            EXPECT_TRUE(std::all_of(at, at + static_cast<std::ptrdiff_t>(36 - r.size()), [](uint8_t b) { return b == 0; }));
        }
    }
}
