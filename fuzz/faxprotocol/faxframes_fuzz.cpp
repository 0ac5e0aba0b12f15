// What a remote fax machine or a modem hands the engine: Class 1 frames as the
// modem delivers them, reply lines, and Class 2 parameter lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "faxprotocol/class1.h"
#include "faxprotocol/faxsession.h"
#include "faxprotocol/modem.h"
#include "platform/base/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The frame pauses run on virtual time.
    static VirtualClock clock;
    static ScopedClock use(clock);
    FaxSession s;
    CreateFaxData(s.Fax, "FUZZ", 0, nullptr);
    CreateModemData(s.Modem);
    ModemData& m = *s.Modem;
    m.ModemSpeeds.fill(true);
    m.DesiredBPS = 14400;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // A frame collected byte by byte, as a response reader does.
    for (size_t i = 0; i < size; ++i)
        if (CollectFrameByte(m, data[i]))
            break;
    bool retrain = false, final = false;
    ParseHdlcFrame(s, retrain, final);
    if (s.Fax->RemoteID.size() > kStationIdMax)
        __builtin_trap();
    for (char c : s.Fax->RemoteID)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            __builtin_trap();
    // Whatever the peer offered, the call's tables stay in range.
    ScanLineBytes(s);
    SendCapabilityFrame(s, false);

    std::string line = input;
    StripReplyPrefix(line);
    DecodeClass2Params(s, line);
    if (m.ScanTimeCode > 7)
        __builtin_trap();
    m.ReplyLine = input.substr(0, kReplyLineMax);
    ParseHangupCode(m);
    bool c1, c2, c20;
    ParseFaxClassList(input, c1, c2, c20);
    uint16_t index = 0;
    ParseClass1SpeedList(input, m.ModemSpeeds, index);
    std::string id = input;
    TrimStationId(id);
    return 0;
}
