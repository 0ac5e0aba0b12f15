// The receive side of Class 1 against a real T.30 sender: spandsp's fax
// terminal calls through spandsp's T.31 modem (in process, virtual time); we
// answer with our CSI and DIS, read its TSI and DCS, judge its training check
// and answer CFR or FTT.

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <spandsp.h>
}

#include "faxprotocol/class1.h"
#include "faxprotocol/modem.h"
#include "faxprotocol/tests/class1caller.h"
#include "faxprotocol/tests/t31loop.h"

namespace {

// A one-page fine fax for the far end to send.
void WritePage(const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 40);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 40);
    std::vector<uint8_t> row(216, 0);
    for (uint32_t y = 0; y < 40; ++y) {
        row[y % 216] = 0xF0;
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

struct AnswerRig : Class1Caller {
    AnswerRig() : Class1Caller(0, "OUR CSI 7"), use(clock)
    {
        char dir[] = "/tmp/class1answer-XXXXXX";
        folder = mkdtemp(dir);
        WritePage(folder + "/tx.tif");
        modem = std::make_shared<T31LoopPort>(clock, true, folder + "/tx.tif");
        port = RegisterPort(modem);
        session.Fax->Port = port;
    }
    ~AnswerRig()
    {
        UnregisterPort(port);
        std::remove((folder + "/tx.tif").c_str());
        rmdir(folder.c_str());
    }
    // After AT+FRM=: the bytes up to DLE ETX (DLEs undoubled); false when
    // none came.
    bool ReceiveData(std::string& data)
    {
        if (!WaitFor("CONNECT"))
            return false;
        const int64_t end = Now() + kStepMs;
        bool dle = false;
        for (;;) {
            char c;
            if (PortCharReady(port) && PortGetChar(port, c) == 0) {
                if (dle) {
                    dle = false;
                    if (c == '\x03')
                        return true;
                    data += c;
                } else if (c == '\x10') {
                    dle = true;
                } else {
                    data += c;
                }
            } else if (Now() >= end) {
                return false;
            } else {
                PortPoll(port);
            }
        }
    }

    VirtualClock clock;
    ScopedClock use;
    std::string folder;
    std::shared_ptr<T31LoopPort> modem;
};

} // namespace

// With ftts FTT answers the sender falls back step by step through the V.17
// and V.29 rates; our DCS decoding names each modulation the modem must
// receive with.
class Class1AnswerFallback : public ::testing::TestWithParam<int> {};

TEST_P(Class1AnswerFallback, SenderAcceptsOurDisAndFallsBackOnFtt)
{
    const int ftts = GetParam();
    const struct {
        int bps;
        const char* modulation;
        int index;
    } steps[] = {{14400, "145", 6}, {12000, "121", 5}, {9600, "97", 4}, {9600, "96", 4}, {7200, "73", 3}};
    AnswerRig r;
    ModemData& m = r.md();
    ASSERT_TRUE(ModemCommand(r.session, "AT+FCLASS=1"));
    QueryClass1Speeds(r.session, false);
    ASSERT_EQ(m.SpeedIndex, 6);

    r.modem->Ring();
    ASSERT_EQ(r.WaitLine(), "RING");
    ASSERT_EQ(SendCommand(r.session, "ATA"), 0);
    ASSERT_TRUE(r.WaitFor("CONNECT"));
    SendCsiFrame(r.session);
    ASSERT_TRUE(r.WaitFor("CONNECT"));
    SendCapabilityFrame(r.session, true);
    ASSERT_TRUE(r.WaitFor("OK"));

    bool retrain = false;
    for (int round = 0; round <= ftts; ++round) {
        SCOPED_TRACE(round);
        // TSI (first round) and DCS.
        ASSERT_EQ(SendFrhCommand(r.session), 0);
        for (int frames = 0;; ++frames) {
            ASSERT_LT(frames, 4);
            ASSERT_EQ(r.ReadFrame(retrain), 0);
            if ((m.LastFcf & 0xFE) == fcfRxDCS)
                break;
            ASSERT_EQ(SendFrhCommand(r.session), 0);
        }
        EXPECT_EQ(m.BPS, steps[round].bps);
        EXPECT_EQ(m.SpeedString, steps[round].modulation);
        EXPECT_EQ(m.SpeedIndex, steps[round].index);
        EXPECT_TRUE(m.CallFine);
        EXPECT_FALSE(m.CallWide);

        // The training check at the modulation the DCS names.
        ASSERT_EQ(SendFrameCommand(r.session, "AT+FRM=" + m.SpeedString), 0);
        std::string tcf;
        ASSERT_TRUE(r.ReceiveData(tcf));
        ASSERT_GT(tcf.size(), static_cast<std::size_t>(steps[round].bps / 8)); // at least a second of it
        std::size_t nonZero = 0;
        for (char c : tcf)
            nonZero += c != 0;
        EXPECT_LT(nonZero * 100 / tcf.size(), 10u);
        r.WaitLine(); // NO CARRIER

        ASSERT_EQ(SendFthCommand(r.session), 0);
        ASSERT_TRUE(r.WaitFor("CONNECT"));
        SendCommandFrame(r.session, round < ftts ? fcfFTT : fcfCFR);
        ASSERT_TRUE(r.WaitFor("OK"));
    }
    std::string remote = r.session.Fax->RemoteID;
    TrimControls(remote);
    EXPECT_EQ(remote, "FAR END 1");

    // The sender took our CFR: its page comes at the trained speed.
    ASSERT_EQ(SendFrameCommand(r.session, "AT+FRM=" + PageModulation(m.SpeedString)), 0);
    std::string page;
    EXPECT_TRUE(r.ReceiveData(page));
    EXPECT_GT(page.size(), 100u);
    t30_stats_t stats;
    t30_get_transfer_statistics(r.modem->FarEnd(), &stats);
    EXPECT_EQ(stats.bit_rate, steps[ftts].bps);
    EXPECT_GT(r.modem->phaseBResults, 0);
}

INSTANTIATE_TEST_SUITE_P(Ftts, Class1AnswerFallback, ::testing::Range(0, 5));
