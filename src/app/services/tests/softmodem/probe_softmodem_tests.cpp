// The probe against spandsp's T.31 modem on a pseudo-terminal, through the
// termios port and the "[Ports]" table: real time, so a program of its own.

#include "app/services/modemport.h"
#include "platform/serial/fxcomport.h"
#include "testing/softmodem/softmodemclient.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(ProbeSoftModem, FindsTheModemOnItsPseudoTerminal)
{
    const testing_fx::TTempDir folder("probe");
    const std::string home = folder.Path();
    const testing_fx::TScopedDataHome dataHome(home);
    {
        SoftModemProcess modem;
        ASSERT_TRUE(modem.Start({})) << SoftModemProcess::BinaryPath();
        std::ofstream(home + "/MRV.INI") << "[Ports]\r\nCom2=" << modem.Pty() << "\r\n";
        TFxComPort port;
        port.HWFlowOptions = 0;
        port.SetComNumber(2);
        std::string message;
        ASSERT_TRUE(OpenComPort(port, message)) << message;
        EXPECT_TRUE(ProbeModem(port));
        std::string reset = "&F";
        EXPECT_TRUE(SendModemString(port, reset));
        EXPECT_EQ(reset, "AT&F");
        // A second program cannot have the port while we hold it.
        TFxComPort other;
        other.SetComNumber(2);
        EXPECT_FALSE(OpenComPort(other, message));
        EXPECT_EQ(message.rfind("The communications port is in use ( Com 2 )", 0), 0u) << message;
        port.SetOpen(false);
    }
}
