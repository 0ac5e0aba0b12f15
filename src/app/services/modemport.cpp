/*
 * Turns transfer-rate list positions into bit rates and back, opens a serial port with a
 * ready-made text for the user on failure, and runs short AT exchanges with a modem. The probe,
 * the factory reset and the user's own command all go through Exchange, so they need a port that
 * has been opened first, normally by OpenComPort. Exceptions raised while opening the port or
 * talking to it come back as false.
 */
#include "app/services/modemport.h"

#include "platform/base/fxerrors.h"
#include "platform/serial/fxcomport.h"
#include "platform/text/asciitext.h"

#include <cctype>

namespace {

// The position in this table is the list index, so inserting or reordering rates changes what an
// index means, and kDefaultRateIndex has to keep pointing at 9600.
constexpr int kRates[] = {2400, 4800, 7200, 9600, 12000, 14400};
constexpr int kRateCount = int(sizeof kRates / sizeof kRates[0]);
constexpr int kDefaultRateIndex = 3;

// One second and two seconds in ticks of 55 ms.
constexpr int kProbeTicks = 18;
constexpr int kCommandTicks = 36;

const char kInUseText[] = "The communications port is in use ( Com ";
const char kInUseAdvice[] =
    "Please make sure that all communication programs (internet, AOL, etc) are closed, and then try again.";
const char kUnableText[] = "Unable to open the specified communications port ( Com";
const char kUnableOtherText[] = "Unable to open the specified communications port( Com";

// Ends the command with a carriage return and waits for "OK". A missing answer and an exception
// from the port both give false, so callers can't tell them apart.
bool Exchange(TFxCustomComPort& port, const std::string& command, int ticks)
{
    try {
        port.PutString(command + "\r");
        return port.WaitForString("OK", ticks, false, true);
    } catch (...) {
        return false;
    }
}

} // namespace

int RateIndexToBps(int index)
{
    // Indexes -1 and 6, just outside the six entries, both give 9600.
    if (index < 0 || index >= kRateCount)
        return kRates[kDefaultRateIndex];
    return kRates[index];
}

int BpsToRateIndex(int bps)
{
    for (int i = 0; i < kRateCount; ++i)
        if (kRates[i] == bps)
            return i;
    return kDefaultRateIndex;
}

bool OpenComPort(TFxCustomComPort& port, std::string& message)
{
    message.clear();
    const std::string n = std::to_string(port.ComNumber());
    try {
        port.SetOpen(true);
        return true;
    } catch (const EFxException& e) {
        const int code = e.ErrorCode;
        if (code == ecAlreadyOpen || code == ecHardware) {
            message = kInUseText + n + " )\r\r" + kInUseAdvice;
        } else if (code == ecBadId) {
            message = kUnableText + n + " )";
            // A device the user may not open (not in the "dialout" group) is
            // refused with this same code; the sentence that says what to do
            // comes as the exception's own message, and the user must see it.
            const std::string standard = MessageText(ErrorMessageId(code));
            // An empty message, or one equal to the standard text for the code, adds nothing;
            // other wording goes on a line of its own.
            if (*e.what() && e.what() != standard)
                message += std::string("\r") + e.what();
        } else {
            const std::string text = ErrorText(code);
            message = kUnableText + n + " )\rError message: " + (text.empty() ? "Unknown error" : text);
        }
    } catch (const std::exception& e) {
        message = kUnableOtherText + n + " )\rError message: " + e.what();
    } catch (...) {
        message = kUnableOtherText + n + " )\rError message: " + ErrorText(ecUnknownException);
    }
    return false;
}

bool ProbeModem(TFxCustomComPort& port)
{
    return Exchange(port, "AT", kProbeTicks);
}

bool ResetModemToFactory(TFxCustomComPort& port)
{
    return Exchange(port, "AT&F", kCommandTicks);
}

bool AddAtPrefix(std::string& command)
{
    // The comparison is made in upper case, so "atz" stays as it is while "&F" becomes "AT&F".
    if (AsciiUpper(command).find("AT") != std::string::npos)
        return false;
    command.insert(0, "AT");
    return true;
}

bool SendModemString(TFxCustomComPort& port, std::string& command)
{
    try {
        AddAtPrefix(command);
    } catch (...) {
        return false;
    }
    return Exchange(port, command, kCommandTicks);
}
