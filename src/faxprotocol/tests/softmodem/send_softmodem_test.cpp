// The send machine through the termios port and the soft modem on a
// pseudo-terminal, in real time: spandsp's T.30 terminal receives our fax
// into a TIFF, which libtiff then reads.  One short call.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "faxprotocol/sendmachine.h"
#include "faxprotocol/tests/sendfake.h"
#include "platform/serial/termiosport.h"
#include "testing/softmodem/softmodemclient.h"

namespace {

// The notices arrive on the port's dispatch thread.
class WaitingSink final : public FaxNoticeSink {
public:
    std::string phone, file;
    NoticeReply SendNotice(FaxSession& s, uint16_t msg, int32_t wParam) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (msg == FXM_LOG)
            logs.push_back(wParam);
        if (msg == FXM_ERROR)
            errors.push_back(NoticeErrorCode(wParam));
        if (msg != FXM_NEXTFAX)
            return {true, 0, {}};
        if (handedOut)
            return {true, 0, {}};
        handedOut = true;
        SetSendFiles(s, phone, file, "");
        return {true, 1, {}};
    }
    void PostNotice(FaxSession&, uint16_t msg, int32_t wParam) override
    {
        std::lock_guard<std::mutex> lock(m_);
        if (msg == FXM_FINISH) {
            finished = true;
            finishCode = NoticeErrorCode(wParam);
            cv_.notify_all();
        }
    }
    bool WaitFinished(int seconds)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; });
    }
    std::vector<int> Logs()
    {
        std::lock_guard<std::mutex> lock(m_);
        return logs;
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> lock(m_);
        return errors;
    }

    bool finished = false;
    int finishCode = 1;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool handedOut = false;
    std::vector<int> logs, errors;
};

} // namespace

TEST(SoftModemSend, TwoPagesReachTheFarEndsTiff)
{
    char dirTemplate[] = "/tmp/sendsoft-XXXXXX";
    const std::string folder = mkdtemp(dirTemplate);
    const std::string rx = folder + "/rx.tif";
    const std::string fax = folder + "/two.FXI";
    InitFaxEngineUnit();
    sendtest::WriteFxi(fax, {sendtest::PatternPage(60, 1), sendtest::PatternPage(40, 2)});

    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({"--far=fax-receive", "--time-limit=58", "--ident=SOFT RECEIVER", "--rx-file=" + rx}))
        << SoftModemProcess::BinaryPath();
    SerialPortOptions o;
    o.HardwareFlow = false;
    std::string text;
    const int32_t port = OpenSerialPort(modem.Pty(), o, &text);
    ASSERT_GT(port, 0) << text;

    WaitingSink sink;
    sink.phone = "5550100";
    sink.file = fax;
    std::unique_ptr<SendSession> session;
    ASSERT_EQ(CreateSendSession(session, "Morvane Test", port, &sink), 0);
    session->Fax->FaxClass = fcClass1;
    session->Modem->DesiredBPS = 14400;
    SetSessionHeaderLine(*session, "PAGE $P OF $N");
    StartSendSession(*session);
    const bool finished = sink.WaitFinished(50);
    EXPECT_TRUE(finished) << "the session did not end in time";
    const std::string end = modem.WaitFor("PHASE-E", finished ? 10000 : 1000);
    CloseSerialPort(port);
    session.reset();

    EXPECT_EQ(sink.finishCode, 0);
    EXPECT_EQ(sink.Errors(), std::vector<int>{});
    EXPECT_EQ(sink.Logs(), (std::vector<int>{lcSendStart, lcSendOk}));
    EXPECT_NE(end.find("pages=2"), std::string::npos) << end;
    EXPECT_NE(end.find("speed=14400"), std::string::npos) << end;
    EXPECT_TRUE(modem.Saw("FAR-RX TSI"));
    EXPECT_TRUE(modem.Saw("FAR-RX MPS"));
    EXPECT_TRUE(modem.Saw("FAR-RX EOP"));

    // The far end's TIFF: two pages of 1728 pixels, each with our 8 blank
    // rows, 8 header rows and the page's own rows.
    TIFF* t = TIFFOpen(rx.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 2);
    const uint32_t want[2] = {8 + 8 + 60, 8 + 8 + 40};
    for (int d = 0; d < 2; ++d) {
        ASSERT_TRUE(TIFFSetDirectory(t, static_cast<tdir_t>(d)));
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_EQ(w, 1728u);
        EXPECT_EQ(h, want[d]) << "page " << d + 1;
    }
    TIFFClose(t);
    std::remove(rx.c_str());
    std::remove(fax.c_str());
    rmdir(folder.c_str());
}
