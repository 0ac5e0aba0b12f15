// The receive session's readers of what the modem hands over, on arbitrary
// bytes: the page-data reader (DLE handling, bit order, the received file
// with its page header) and the reply reader (reply lines, and Class 1
// frames in the states that read them).
//
// The first input byte chooses the fax class, the state the reply reader
// reads in, and whether the page is kept or dropped; then come a 16-bit
// little-endian length and that many bytes of page data, and the rest are
// the modem's replies.  The port is the scripted modem on virtual time; the
// received file lives in a folder in memory and is removed after each input.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "faxprotocol/modem.h"
#include "faxprotocol/receive/recvmachine.h"
#include "faxprotocol/receive/recvsession.h"
#include "memoryfile.h"
#include "platform/base/clock.h"
#include "platform/serial/comport.h"
#include "testing/modem/fakemodem.h"

namespace {

class AcceptingSink final : public FaxNoticeSink {
public:
    NoticeReply SendNotice(FaxSession&, uint16_t msg, int32_t) override
    {
        NoticeReply r;
        if (msg == FXM_ACCEPT) {
            r.Answered = true;
            r.Value = 1;
        }
        return r;
    }
    void PostNotice(FaxSession&, uint16_t, int32_t) override {}
};

// The states whose replies the reader tells apart: set-up, answer, Class 1
// frames, Class 2 negotiation, page ends and hang-up.
constexpr uint8_t kReadingStates[] = {RcvClassAck,      RcvWaitRing,   RcvAnswer,    RcvC1WaitDcs, RcvC1TcfConnect,
                                      RcvC1PageConnect, RcvC1PostPage, RcvC1WaitDcn, RcvC2Answer,  RcvC2Negotiate,
                                      RcvC2PageConnect, RcvC2PageEnd,  RcvC2Hangup};

// Hands bytes to the port as the modem sends them.
void Deliver(FakeModemPort& modem, const uint8_t* data, size_t size)
{
    modem.SendToDte(std::string(reinterpret_cast<const char*>(data), size), 0);
    modem.Run(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const TFaxClass classes[] = {fcClass1, fcClass2, fcClass2_0};
    const uint8_t choice = data[0];
    size_t pageBytes = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    if (pageBytes > size)
        pageBytes = size;
    const std::string folder = MemoryFolder() + "/received";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    VirtualClock clock;
    ScopedClock use(clock);
    auto modem = std::make_shared<FakeModemPort>(clock, 16384, 8192);
    modem->UnknownReply = "";
    const int32_t port = RegisterPort(modem);
    AcceptingSink sink;
    std::unique_ptr<ReceiveSession> s;
    if (CreateReceiveSession(s, "FUZZ", port, &sink) == 0) {
        s->Fax->FaxClass = classes[choice % 3];
        s->Fax->DestinationDir = folder;
        s->Fax->RemoteID = "REMOTE";

        // A page's data up to DLE ETX, into a received file.
        if (CreateReceivedFile(*s)) {
            s->Fax->Page = 1;
            s->ReceivePageKind = rpkNextPage;
            if (BeginReceivedPage(*s) == 0) {
                Deliver(*modem, data, pageBytes);
                bool ended = false;
                while (PortCharReady(port) && !ended)
                    ended = ReceivePageData(*s);
                if (choice & 0x80)
                    TruncateAtPage(*s);
                else
                    CloseReceivedPage(*s);
            }
            CloseReceivedFile(*s, (choice & 0x40) != 0);
        }
        modem->FlushIn();

        // Replies, read in one state as the receive machine reads them.
        s->ReceiveState = kReadingStates[(choice >> 2) % sizeof kReadingStates];
        Deliver(*modem, data + pageBytes, size - pageBytes);
        ModemData& m = *s->Modem;
        for (int lines = 0; PortCharReady(port) && lines < 4096; ++lines) {
            if (!CollectReceiveResponse(*s))
                break;
            // What the states ask of a completed reply.
            ReplyIsOk(m);
            ReplyIsConnect(m);
            ReplyIsNoCarrier(m);
            std::string line = m.ReplyLine;
            StripReplyPrefix(line);
            if (s->Fax->RemoteID.size() > kStationIdMax)
                __builtin_trap();
        }
        DisposeReceiveSession(s);
    }
    UnregisterPort(port);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
