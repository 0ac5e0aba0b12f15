// The Class 2 and Class 2.0 soft modem's command sets, without a call: each
// class answers its own names and refuses the other's.

#include "testing/softmodem/softmodemclient.h"

#include "platform/serial/comport.h"
#include "platform/serial/termiosport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace {

bool IsFinal(const std::string& line)
{
    // The whole line must match, so "CONNECT 9600" would not end the reply.
    for (const char* f : {"OK", "ERROR", "CONNECT", "NO CARRIER", "BUSY", "NO ANSWER"})
        if (line == f)
            return true;
    return false;
}

// Sends cmd + CR and gathers the reply lines up to a final result.
std::vector<std::string> Command(int32_t port, const std::string& cmd, int timeoutMs = 5000)
{
    PortPutString(port, (cmd + "\r").c_str());
    std::vector<std::string> lines;
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        char c;
        if (PortGetChar(port, c) != 0) {
            PortPoll(port);
            continue;
        }
        if (c == '\r' || c == '\n') {
            // A CR LF pair ends a line once: the LF then finds line empty and adds nothing.
            if (!line.empty()) {
                lines.push_back(line);
                if (IsFinal(line))
                    return lines;
                line.clear();
            }
        } else if (static_cast<unsigned char>(c) >= 32) {
            line += c;
        }
    }
    // This marker keeps the result non-empty, so callers can use back(), and it never equals "OK"
    // or "ERROR". An unfinished line is dropped.
    lines.push_back("(time-out)");
    return lines;
}

// One row per modem class. Command names come without "AT", which the test puts in front.
struct Names {
    const char* modemClass;
    const char* fclass;
    const char *local, *caps, *session, *bitOrder, *abort;
    const char* other; // a command of the other class
    const char* identify;
};

// GoogleTest finds this overload by argument-dependent lookup to show the parameter in its
// messages, so it must stay in the namespace of Names.
void PrintTo(const Names& n, std::ostream* os)
{
    *os << "Class " << n.modemClass;
}

class SoftModemClass2Commands : public ::testing::TestWithParam<Names> {};

} // namespace

// The steps share one modem, and later ones rely on the state earlier ones leave: the class
// chosen, then the session values.
TEST_P(SoftModemClass2Commands, AnswersItsOwnCommandsAndRefusesTheOthers)
{
    const Names& n = GetParam();
    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({std::string("--class=") + n.modemClass, "--far=none", "--time-limit=30"}));
    SerialPortOptions o;
    o.HardwareFlow = false;
    const int32_t port = OpenSerialPort(modem.Pty(), o);
    ASSERT_GT(port, 0);
    // Echo goes off first: an echoed command would come back as an extra line and break the exact
    // comparisons below.
    EXPECT_EQ(Command(port, "ATE0").back(), "OK");
    EXPECT_EQ(Command(port, "AT+FCLASS=?"), (std::vector<std::string>{std::string("0,") + n.fclass, "OK"}));
    EXPECT_EQ(Command(port, "AT+FCLASS=1").back(), "ERROR");
    // Fax commands need the fax class.
    EXPECT_EQ(Command(port, std::string("AT") + n.caps + "=1,5,0,2,0,0,0,0").back(), "ERROR");
    EXPECT_EQ(Command(port, std::string("AT+FCLASS=") + n.fclass).back(), "OK");
    EXPECT_EQ(Command(port, "AT+FCLASS?"), (std::vector<std::string>{n.fclass, "OK"}));
    EXPECT_EQ(Command(port, std::string("AT") + n.identify + "?"), (std::vector<std::string>{"MORVANE", "OK"}));
    EXPECT_EQ(Command(port, std::string("AT") + n.local + "=\"+1 555 0100\"").back(), "OK");
    EXPECT_EQ(Command(port, std::string("AT") + n.local + "?"), (std::vector<std::string>{"\"+1 555 0100\"", "OK"}));
    // Setting the capabilities sets the session parameters with them; a
    // value out of range or a ninth value is refused and changes nothing.
    EXPECT_EQ(Command(port, std::string("AT") + n.caps + "=0,3,0,2,0,1,0,0").back(), "OK");
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "?"), (std::vector<std::string>{"0,3,0,2,0,1,0,0", "OK"}));
    // Empty fields keep their values: only the first and sixth change, so 0,3,0,2,0,1,0,0 becomes
    // 1,3,0,2,0,0,0,0.
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "=1,,,,,0").back(), "OK");
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "?"), (std::vector<std::string>{"1,3,0,2,0,0,0,0", "OK"}));
    // The leading 0 is itself valid, so the read-back below, still starting with 1, shows that a
    // refused command is not applied in part.
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "=0,6").back(), "ERROR");
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "=0,5,0,2,0,0,0,0,0").back(), "ERROR");
    EXPECT_EQ(Command(port, std::string("AT") + n.session + "?"), (std::vector<std::string>{"1,3,0,2,0,0,0,0", "OK"}));
    EXPECT_EQ(Command(port, std::string("AT") + n.bitOrder + "=1").back(), "OK");
    EXPECT_EQ(Command(port, std::string("AT") + n.bitOrder + "?"), (std::vector<std::string>{"1", "OK"}));
    // Commands that need a call, and the other class's names.
    EXPECT_EQ(Command(port, "AT+FDT").back(), "ERROR");
    EXPECT_EQ(Command(port, "AT+FDR").back(), "ERROR");
    EXPECT_EQ(Command(port, std::string("AT") + n.abort).back(), "OK");
    // +FK and +FKS swap roles between the classes, so a modem that matched only the beginning of a
    // name would fail here for Class 2.
    EXPECT_EQ(Command(port, std::string("AT") + n.other).back(), "ERROR");
    CloseSerialPort(port);
}

// Test names may hold only letters, digits and underscores, so "2.0" needs another form: its
// second character is '.', giving "Class20", while "2" has its terminating null there and gives
// "Class2".
INSTANTIATE_TEST_SUITE_P(BothClasses, SoftModemClass2Commands,
                         ::testing::Values(Names{"2", "2", "+FLID", "+FDCC", "+FDIS", "+FBOR", "+FK", "+FKS", "+FMFR"},
                                           Names{"2.0", "2.0", "+FLI", "+FCC", "+FIS", "+FBO", "+FKS", "+FK", "+FMI"}),
                         [](const auto& info) { return std::string(info.param.modemClass[1] ? "Class20" : "Class2"); });
