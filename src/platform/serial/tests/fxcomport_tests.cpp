/*
 * Checks how a COM number becomes a device path and how TFxComPort opens, uses and closes that
 * device. The fixture makes a pseudo-terminal and redirects the data home to a temporary folder;
 * its tests then write an MRV.INI there, so that opening a port by number reaches the slave while
 * the test plays the other end on the master. The ini has to be written before a port looks its
 * number up. Failed opens are checked by exception class, and in part by numeric code and error
 * text.
 */
#include "platform/serial/comnumbers.h"
#include "platform/serial/comport.h"
#include "platform/serial/fxcomport.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <chrono>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A pty whose master plays the modem, and a data folder whose "MRV.INI" points
// COM numbers at its slave.
class PortFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = folder.Path();
        dataHome = std::make_unique<testing_fx::TScopedDataHome>(home);
        // Non-blocking, so that a read with nothing waiting returns at once and ReadMaster can
        // keep its own time limit.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
        // On Linux, settings made through the master apply to the slave's line. Raw mode keeps the
        // driver from echoing or translating what the test sends.
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    void TearDown() override
    {
        close(master);
        dataHome.reset();
    }
    void WriteIni(const std::string& text) { std::ofstream(home + "/MRV.INI") << text; }
    std::string ReadMaster(size_t want)
    {
        // At most 500 rounds with a 10 ms poll each, so about 5 seconds. The result is shorter
        // than want on a time-out and can be longer, as one read takes up to 256 bytes.
        std::string got;
        for (int i = 0; i < 500 && got.size() < want; ++i) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else {
                pollfd p{master, POLLIN, 0};
                poll(&p, 1, 10);
            }
        }
        return got;
    }
    testing_fx::TTempDir folder{"ports"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome;
    std::string home, slave;
    int master = -1;
};

} // namespace

TEST(ComNumbers, TheDeviceTable)
{
    // The index is the COM number: 0 and 7 lie outside the table and give an empty name, and USB
    // and ACM devices alternate from 3 to 6.
    const char* expected[] = {
        "", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyACM1", ""};
    for (int n = 0; n <= 7; ++n)
        EXPECT_EQ(DefaultComDevice(n), expected[n]) << n;
    EXPECT_EQ(ComDevice(2, "/nonexistent/MRV.INI"), "/dev/ttyS1");
}

TEST_F(PortFolder, PortsSectionReplacesTableEntries)
{
    WriteIni("[Modem]\nCom3=/dev/wrong\n\n[ports]\n; a comment\n com3 = /dev/pts/99 "
             "\nCom5=\nCom3=/dev/second\n[Other]\nCom4=/dev/wrong\n");
    EXPECT_EQ(ComDevice(3), "/dev/pts/99");  // section and key without regard to case; first key wins
    EXPECT_EQ(ComDevice(4), "/dev/ttyACM0"); // another section's key does not count
    EXPECT_EQ(ComDevice(5), "/dev/ttyUSB1"); // an empty value keeps the table
    EXPECT_EQ(ComDevice(9), "");
}

TEST_F(PortFolder, OpensTheMappedDeviceTalksAndWaitsForAReply)
{
    WriteIni("[Ports]\nCom3=" + slave + "\n");
    TFxComPort port;
    // Requiring CTS does not hold the output back here, because a pseudo-terminal's CTS reads as
    // on.
    port.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    port.SetComNumber(3);
    EXPECT_EQ(port.DeviceName(), slave);
    ASSERT_NO_THROW(port.SetOpen(true));
    ASSERT_TRUE(port.Open());
    EXPECT_GT(port.Dispatcher(), 0);
    port.PutString("AT\r");
    EXPECT_EQ(ReadMaster(3), "AT\r");
    ASSERT_EQ(write(master, "\r\nok\r\n", 6), 6);
    // The reply is in small letters, so this match depends on the last argument, which ignores
    // case. It also uses the reply up, so the next wait finds nothing.
    EXPECT_TRUE(port.WaitForString("OK", 36, false, true));
    EXPECT_FALSE(port.WaitForString("OK", 2, false, true)); // nothing more comes: time-out
    ASSERT_EQ(write(master, "\r\nok\r\n", 6), 6);
    EXPECT_FALSE(port.WaitForString("OK", 4, false, false)); // letter case counts when asked
    port.SetOpen(false);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.Dispatcher(), 0);
}

TEST_F(PortFolder, OpenFailuresRaiseTheirExceptions)
{
    WriteIni("[Ports]\nCom1=" + slave + "\nCom2=/dev/ttyNOSUCHPORT7\n");
    TFxComPort none;
    EXPECT_THROW(none.SetOpen(true), ENoPortSelected);

    TFxComPort missing;
    missing.SetComNumber(2);
    try {
        missing.SetOpen(true);
        ADD_FAILURE() << "no exception";
    } catch (const EBadId& e) {
        EXPECT_EQ(e.ErrorCode, -2001);
    }
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.OpenErrorText().empty());

    TFxComPort first, second;
    first.SetComNumber(1);
    second.SetComNumber(1);
    first.SetOpen(true);
    try {
        second.SetOpen(true);
        ADD_FAILURE() << "no exception";
    } catch (const EAlreadyOpen& e) {
        EXPECT_EQ(e.ErrorCode, -2008);
    }
    // The number is still taken by first, so the same open fails again, but now without an
    // exception; only Open() tells.
    second.SetComponentLoading(true); // failing writes pass silently while loading
    EXPECT_NO_THROW(second.SetOpen(true));
    EXPECT_FALSE(second.Open());
}

TEST_F(PortFolder, ABusyPortIsNotClosedUnderAModalWait)
{
    WriteIni("[Ports]\nCom1=" + slave + "\n");
    TFxComPort port;
    port.SetComNumber(1);
    port.SetOpen(true);
    // Starts as true, so that the false below proves the call stored the former state.
    bool old = true;
    PortSetBusy(port.Dispatcher(), old, true);
    EXPECT_FALSE(old);
    port.SetOpen(false);
    EXPECT_TRUE(port.Open());
    // Kept because Dispatcher() is 0 after closing, while FindPort needs the old handle to show
    // that it was forgotten.
    const int32_t h = port.Dispatcher();
    PortSetBusy(h, old, false);
    port.SetOpen(false);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(FindPort(h), nullptr);
}

TEST_F(PortFolder, AutoOpenAndChangingTheNumberWhileOpen)
{
    WriteIni("[Ports]\nCom1=" + slave + "\nCom2=/dev/ttyNOSUCHPORT7\n");
    TFxComPort port;
    port.SetComNumber(1);
    port.AutoOpen = false;
    // PortHandle opens a closed port on demand, but only with AutoOpen set; otherwise it returns 0
    // and leaves the port closed.
    EXPECT_EQ(PortHandle(&port), 0);
    port.AutoOpen = true;
    EXPECT_GT(PortHandle(&port), 0);
    EXPECT_TRUE(port.Open());
    EXPECT_THROW(port.SetComNumber(2), EBadId); // closed, and the new one cannot open
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(PortHandle(nullptr), 0);
}
