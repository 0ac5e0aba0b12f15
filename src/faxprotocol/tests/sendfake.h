#pragma once

// The send machine's test bench: a scripted fax modem on virtual time that
// speaks enough Class 1 (T.31 frames and data) or Class 2 / 2.0 to carry a
// whole call, with a far end whose answers the test chooses; fax files made
// for the test; a notice sink that hands out faxes and records everything.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faximage/faxencoder.h"
#include "faximage/fxiformat.h"
#include "faximage/textreader.h"
#include "faxprotocol/class1.h"
#include "faxprotocol/send/sendmachine.h"
#include "faxprotocol/send/sendsession.h"
#include "platform/base/clock.h"
#include "testing/modem/fakemodem.h"
#include "testing/image/fxitiff.h"

namespace sendtest {

using Bytes = std::vector<uint8_t>;

// One page of a test fax file.
struct TestPage {
    uint16_t flags = pfLineRecords;
    std::vector<Bytes> records; // line-record pages
    Bytes raw;                  // raw pages
    int64_t lengthDelta = 0;    // added to the data length in the page header
};

inline void WriteFxi(const std::string& path, const std::vector<TestPage>& pages)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    FxiFileHeader h;
    h.StationId = "TEST";
    h.PageCount = static_cast<uint16_t>(pages.size());
    uint8_t head[kFxiFileHeaderSize];
    h.Serialize(head);
    std::fwrite(head, 1, sizeof head, f);
    for (const TestPage& p : pages) {
        Bytes data;
        if (p.flags & pfLineRecords) {
            for (const Bytes& r : p.records) {
                data.push_back(static_cast<uint8_t>(r.size() & 0xFF));
                data.push_back(static_cast<uint8_t>(r.size() >> 8));
                data.insert(data.end(), r.begin(), r.end());
            }
        } else {
            data = p.raw;
        }
        FxiPageHeader ph;
        ph.DataLength = static_cast<uint32_t>(static_cast<int64_t>(data.size()) + p.lengthDelta);
        ph.Flags = p.flags;
        uint8_t page[kFxiPageHeaderSize];
        ph.Serialize(page);
        std::fwrite(page, 1, sizeof page, f);
        std::fwrite(data.data(), 1, data.size(), f);
    }
    std::fclose(f);
}

// Rows of a test page: row y has a black run whose place depends on y and page.
inline std::vector<testing_fx::Row> PatternRows(int count, int page)
{
    std::vector<testing_fx::Row> rows;
    for (int y = 0; y < count; ++y) {
        testing_fx::Row r(216, 0);
        r[static_cast<std::size_t>((y * 7 + page * 31) % 200)] = 0xFF;
        r[static_cast<std::size_t>(100 + page)] = static_cast<uint8_t>(0x0F << (y % 4));
        rows.push_back(r);
    }
    return rows;
}

// One coded line (EOL, then the runs) by the program's encoder, no margin.
inline Bytes CodedLine(const testing_fx::Row& row)
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    st->LeftMargin = 0;
    EncodeRasterLine(st, row.data());
    Bytes out(st->CodeBuffer, st->CodeBuffer + st->CodeBytePos);
    FreeTextReader(st);
    return out;
}

// A line-record page of those rows, each row one record, then the end-of-page record.
inline TestPage PatternPage(int count, int page, uint16_t flags = pfLineRecords)
{
    TestPage p;
    p.flags = flags | pfLineRecords;
    for (const testing_fx::Row& r : PatternRows(count, page))
        p.records.push_back(CodedLine(r));
    p.records.emplace_back(kEndOfPageRecord, kEndOfPageRecord + sizeof kEndOfPageRecord);
    return p;
}

inline Bytes Unstuff(const std::string& s)
{
    Bytes out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<uint8_t>(s[i]);
        if (c == DLE && i + 1 < s.size()) {
            const auto n = static_cast<uint8_t>(s[++i]);
            if (n == DLE)
                out.push_back(DLE);
            continue; // DLE ETX and other pairs end or frame the data
        }
        out.push_back(c);
    }
    return out;
}

// A fax modem and far end that carry a whole call.
class FaxLineModem : public FakeModemPort {
public:
    enum Class { C1, C2, C20 };
    FaxLineModem(VirtualClock& clock, Class cls) : FakeModemPort(clock), cls_(cls) { UnknownReply = ""; }

    // ---- the script
    std::string dialReply;              // instead of a connection: "BUSY", "NO DIALTONE", ...
    int dialFailures = -1;              // dialReply for this many dials (-1: all)
    std::deque<uint8_t> trainReplies;   // Class 1 answers to training checks (default CFR; 0 = silence)
    std::deque<uint8_t> pageReplies;    // Class 1 answers to MPS / EOP (default MCF; 0 = silence)
    std::deque<std::string> pageStatus; // Class 2: "+FPTS:" / Class 2.0: "+FPS:" digit (default "1"); "ERROR";
                                        // a line beginning with '+' goes instead of the page status
    uint8_t disOctet2 = 0x6E;           // fine, V.27 ter + V.29 + V.17
    uint8_t disOctet3 = 0x81;           // 215 mm, unlimited, 20 ms scan time
    bool sendDcnAfterDcs = false;
    bool sendXon = true; // Class 2: DC1 after CONNECT
    std::string remoteCaps = "1,5,0,2,0,0,0,0";
    int64_t replyDelay = 100;
    int64_t pageOkDelay = 50; // the final result after a page's data

    // ---- what happened
    std::vector<std::string> commands; // AT commands in order
    std::vector<Bytes> framesFromUs;   // Class 1 frames we sent (unstuffed, without DLE ETX)
    struct Data {
        std::string modulation;
        Bytes bytes;
        std::string rawEnd;
    };
    std::vector<Data> data;         // every data block (TCF, pages) in order
    std::vector<Bytes> pages;       // page data blocks only
    std::vector<int64_t> pageEndMs; // when each page's end came (clock time)
    int dials = 0;

    int PutBlock(const void* p, size_t count) override
    {
        const int r = FakeModemPort::PutBlock(p, count);
        if (r == 0)
            for (size_t i = 0; i < count; ++i)
                Take(static_cast<const uint8_t*>(p)[i]);
        return r;
    }

    static Bytes Frame(uint8_t control, uint8_t fcf, const Bytes& fif = {})
    {
        Bytes f{0xFF, control, fcf};
        f.insert(f.end(), fif.begin(), fif.end());
        const uint16_t fcs = HdlcFcs(f.data(), f.size());
        f.push_back(static_cast<uint8_t>(fcs & 0xFF));
        f.push_back(static_cast<uint8_t>(fcs >> 8));
        return f;
    }
    static std::string Wire(const Bytes& f)
    {
        std::string s;
        for (uint8_t b : f) {
            if (b == DLE)
                s += static_cast<char>(DLE);
            s += static_cast<char>(b);
        }
        s += static_cast<char>(DLE);
        s += static_cast<char>(ETX);
        return s;
    }

private:
    enum Mode { Cmd, TxFrame, TxData };
    void Reply(const std::string& lines, int64_t delay = -1)
    {
        std::string out;
        std::size_t from = 0;
        for (;;) {
            const std::size_t nl = lines.find('\n', from);
            out += "\r\n" + lines.substr(from, nl == std::string::npos ? std::string::npos : nl - from) + "\r\n";
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
        SendToDte(out, delay < 0 ? replyDelay : delay);
    }
    void DeliverFrame(const Bytes& f, int64_t delay) { SendToDte("\r\nCONNECT\r\n" + Wire(f) + "\r\nOK\r\n", delay); }
    void Take(uint8_t c)
    {
        if (mode_ == Cmd && listening_) {
            // A character during a reception ends it (T.31); it is no command.
            listening_ = false;
            Reply("OK");
            return;
        }
        if (mode_ == Cmd) {
            if (c == '\r') {
                std::string cmd = line_;
                line_.clear();
                while (!cmd.empty() && cmd.front() == ' ')
                    cmd.erase(0, 1);
                if (!cmd.empty())
                    Command(cmd);
            } else if (c >= 32) {
                line_ += static_cast<char>(c);
            }
            return;
        }
        if (dle_) {
            dle_ = false;
            if (c == DLE) {
                cur_.push_back(DLE);
            } else if (c == ETX || (cls_ == C20 && mode_ == TxData && (c == ',' || c == '.'))) {
                EndBlock(c);
            } else {
                cur_.push_back(DLE);
                cur_.push_back(c);
            }
            return;
        }
        if (c == DLE)
            dle_ = true;
        else
            cur_.push_back(c);
    }
    void Command(const std::string& cmd)
    {
        commands.push_back(cmd);
        auto is = [&](const char* p) { return cmd.rfind(p, 0) == 0; };
        if (is("ATD")) {
            ++dials;
            if (!dialReply.empty() && (dialFailures < 0 || dials <= dialFailures)) {
                Reply(dialReply, 2000);
                return;
            }
            if (cls_ == C1) {
                const std::string id = StationIdField("FAR END 1");
                DeliverFrame(Frame(kControlNotFinal, fcfCSI, Bytes(id.begin(), id.end())), 3000);
                toFrh_.push_back(Frame(kControlFinal, fcfDIS, {0x00, disOctet2, disOctet3, 0x00}));
            } else if (cls_ == C2) {
                Reply("+FCON\n+FCSI: \"FAR END 2\"\n+FDIS:" + remoteCaps + "\nOK", 3000);
            } else {
                Reply("+FCO\n+FCI: \"FAR END 20\"\n+FIS:" + remoteCaps + "\nOK", 3000);
            }
            return;
        }
        if (is("AT+FTM=?")) {
            Reply("24,48,72,73,74,96,97,98,121,122,145,146\nOK");
        } else if (is("AT+FRH=3")) {
            if (!toFrh_.empty()) {
                DeliverFrame(toFrh_.front(), 400);
                toFrh_.pop_front();
            } else {
                listening_ = true;
            }
        } else if (is("AT+FTH=3")) {
            Reply("CONNECT");
            mode_ = TxFrame;
            cur_.clear();
        } else if (is("AT+FTM=")) {
            modulation_ = cmd.substr(7);
            Reply("CONNECT");
            mode_ = TxData;
            cur_.clear();
        } else if (is("AT+FDT")) {
            const std::string caps = "+F" + std::string(cls_ == C2 ? "DCS:" : "CS:") + remoteCaps;
            Reply(caps + "\nCONNECT");
            if (cls_ == C2 && sendXon)
                SendToDte("\x11", replyDelay + 10);
            mode_ = TxData;
            cur_.clear();
        } else if (is("AT+FET=")) {
            const std::string st = NextStatus();
            if (st == "ERROR")
                Reply("ERROR");
            else if (st[0] == '+')
                Reply(st + "\nOK"); // a whole reply instead of a page status ("+FHNG:54")
            else
                Reply("+FPTS:" + st + (cmd == "AT+FET=2" && st == "1" ? "\n+FHNG:0" : "") + "\nOK");
        } else if (is("AT+FPS?")) {
            Reply("+FPS:2,0,0,0,0\nOK");
        } else if (is("AT+FKS")) {
            Reply("OK");
        } else {
            Reply("OK");
        }
    }
    std::string NextStatus()
    {
        if (pageStatus.empty())
            return "1";
        std::string s = pageStatus.front();
        pageStatus.pop_front();
        return s;
    }
    void EndBlock(uint8_t end)
    {
        Bytes block = std::move(cur_);
        cur_.clear();
        if (mode_ == TxFrame) {
            framesFromUs.push_back(block);
            const bool final = block.size() > 1 && block[1] == kControlFinal;
            if (!final) {
                Reply("CONNECT", 10);
            } else {
                mode_ = Cmd;
                Reply("OK", 10);
            }
            if (block.size() >= 3)
                FarEndTakes(static_cast<uint8_t>(block[2] & 0xFE));
            return;
        }
        mode_ = Cmd;
        data.push_back({modulation_, block, std::string(1, static_cast<char>(end))});
        if (cls_ == C1 && expectTcf_) {
            expectTcf_ = false;
            uint8_t answer = sendDcnAfterDcs ? fcfDCN : fcfCFR;
            if (!sendDcnAfterDcs && !trainReplies.empty()) {
                answer = trainReplies.front();
                trainReplies.pop_front();
            }
            if (answer != 0)
                toFrh_.push_back(Frame(kControlFinal, answer));
            Reply("OK", 50);
            return;
        }
        pages.push_back(block);
        pageEndMs.push_back(CurrentClock().NowMs());
        if (cls_ == C1 || cls_ == C2) {
            Reply("OK", pageOkDelay);
        } else {
            const std::string st = NextStatus();
            Reply(st == "ERROR"  ? std::string("ERROR")
                  : st[0] == '+' ? st + "\nOK"
                                 : "+FPS:" + st + ",0,0,0,0" + (end == '.' && st == "1" ? "\n+FHS:00" : "") + "\nOK",
                  50);
        }
    }
    void FarEndTakes(uint8_t fcf)
    {
        if (fcf == fcfRxDCS) {
            expectTcf_ = true;
        } else if (fcf == fcfRxMPS || fcf == fcfRxEOP) {
            uint8_t answer = fcfMCF;
            if (!pageReplies.empty()) {
                answer = pageReplies.front();
                pageReplies.pop_front();
            }
            if (answer != 0)
                toFrh_.push_back(Frame(kControlFinal, answer));
        }
    }

    Class cls_;
    Mode mode_ = Cmd;
    bool dle_ = false;
    bool expectTcf_ = false;
    bool listening_ = false; // "AT+FRH=3" with no frame to deliver
    std::string line_;
    std::string modulation_;
    Bytes cur_;
    std::deque<Bytes> toFrh_;
};

// Hands out the faxes of its list on FXM_NEXTFAX and records every notice.
class FaxListSink final : public FaxNoticeSink {
public:
    struct Fax {
        std::string phone, file, cover;
    };
    struct Notice {
        uint16_t msg;
        int32_t wParam;
        uint16_t status;
    };
    std::deque<Fax> faxes;
    std::vector<Notice> notices;
    std::function<void(FaxSession&, uint16_t)> onNotice;
    bool finished = false;

    NoticeReply SendNotice(FaxSession& s, uint16_t msg, int32_t wParam) override
    {
        notices.push_back({msg, wParam, s.Fax->Status});
        if (onNotice)
            onNotice(s, msg);
        if (msg != FXM_NEXTFAX)
            return {true, 0, {}};
        if (faxes.empty())
            return {true, 0, {}};
        SetSendFiles(s, faxes.front().phone, faxes.front().file, faxes.front().cover);
        faxes.pop_front();
        return {true, 1, {}};
    }
    void PostNotice(FaxSession& s, uint16_t msg, int32_t wParam) override
    {
        notices.push_back({msg, wParam, s.Fax->Status});
        if (msg == FXM_FINISH)
            finished = true;
    }
    std::vector<int> Codes(uint16_t msg) const
    {
        std::vector<int> out;
        for (const Notice& n : notices)
            if (n.msg == msg)
                out.push_back(msg == FXM_LOG ? n.wParam : NoticeErrorCode(n.wParam));
        return out;
    }
    int FinishCode() const
    {
        for (const Notice& n : notices)
            if (n.msg == FXM_FINISH)
                return NoticeErrorCode(n.wParam);
        return 12345;
    }
};

// A send session on the scripted modem.
struct SendRig {
    explicit SendRig(FaxLineModem::Class cls)
        : use(clock), modem(std::make_shared<FaxLineModem>(clock, cls)), port(RegisterPort(modem))
    {
        InitFaxEngineUnit();
        EXPECT_EQ(CreateSendSession(session, "our id", port, &sink), 0);
        s().Fax->FaxClass = cls == FaxLineModem::C1 ? fcClass1 : cls == FaxLineModem::C2 ? fcClass2 : fcClass2_0;
        s().Modem->DesiredBPS = 14400;
        dir = testing_fx::ScratchDir();
    }
    ~SendRig()
    {
        DisposeSendSession(session);
        UnregisterPort(port);
    }
    SendSession& s() { return *session; }
    std::string Path(const std::string& name) const
    {
        return dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    }
    // Runs the session to its end (at most maxMs of virtual time).
    bool Run(int64_t maxMs = 30LL * 60 * 1000)
    {
        StartSendSession(s());
        if (sink.finished)
            return true;
        return modem->RunUntil([&] { return sink.finished; }, maxMs);
    }

    VirtualClock clock;
    ScopedClock use;
    std::shared_ptr<FaxLineModem> modem;
    int32_t port;
    FaxListSink sink;
    std::unique_ptr<SendSession> session;
    std::string dir;
};

} // namespace sendtest
