/*
 * Tests a scripted modem through the port functions a program would call, on a clock that the
 * tests step forward themselves. Each fixture test registers one port, sends commands or arms
 * triggers, moves time with Run or PortPoll, and checks what can be read and which events came,
 * often one millisecond before the due time and again at it. Trigger procedures are free
 * functions, so they pass their findings back through file-level pointers that SetUp aims at the
 * fixture's members. Ports live in a registry shared between tests, so each test has to give its
 * own back.
 */
#include "testing/modem/fakemodem.h"

#include "platform/base/fxerrors.h"
#include "platform/base/fxgeneral.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    int64_t AtMs;
    uint16_t Message;
    int32_t Trigger;
    uint32_t Data;
};

// The trigger procedure of these tests: records events; on data it reads
// everything that waits into `input`.
std::vector<Seen>* g_seen = nullptr;
std::string* g_input = nullptr;
VirtualClock* g_clock = nullptr;
bool g_readOnlyOne = false;

// The port handle is the high half of `data`: port 3 arrives as 0x30000, and the shift gives 3
// back.
void Recorder(uintptr_t, uint16_t message, int32_t trigger, uint32_t data)
{
    g_seen->push_back(Seen{g_clock->NowMs(), message, trigger, data});
    if (message == PortMsgDataAvail) {
        int32_t port = int32_t(data >> 16);
        char c;
        while (PortCharReady(port) && PortGetChar(port, c) == 0) {
            *g_input += c;
            if (g_readOnlyOne)
                break;
        }
    }
}

class FakeModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modem = std::make_shared<FakeModemPort>(clock);
        port = RegisterPort(modem);
        ASSERT_GT(port, 0);
        // These point into the fixture, so Recorder may run only while the test object exists;
        // TearDown removes the port before the members go.
        g_seen = &seen;
        g_input = &input;
        g_clock = &clock;
        g_readOnlyOne = false;
    }
    void TearDown() override { UnregisterPort(port); }

    // Takes only what has already arrived and does not move the clock; the input is empty
    // afterwards, so the next check sees new text alone.
    std::string ReadAll()
    {
        std::string s;
        char c;
        while (PortCharReady(port) && PortGetChar(port, c) == 0)
            s += c;
        return s;
    }

    // Must stay above `use`, which is built from it: members are initialised in this order and
    // destroyed in reverse.
    VirtualClock clock;
    ScopedClock use{clock};
    std::shared_ptr<FakeModemPort> modem;
    int32_t port = 0;
    std::vector<Seen> seen;
    std::string input;
};

} // namespace

TEST_F(FakeModemTest, AnswersCommandsByTheTableAfterTheirDelay)
{
    modem->AddReply("AT", "OK", 100);
    modem->AddReply("ATI3", "Fake modem 1.0\nOK", 0);
    modem->AddReply("ATD*", "CONNECT", 2000);

    ASSERT_EQ(PortPutString(port, "AT\r"), 0);
    // The reply is due 100 ms after the command: nothing at 99, all of it at 100.
    modem->Run(99);
    EXPECT_FALSE(PortCharReady(port));
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nOK\r\n");

    PortPutString(port, "ati3\r"); // letter case does not matter
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nFake modem 1.0\r\n\r\nOK\r\n");

    // The star in the rule ATD* matches the rest of the line, here T5551234.
    PortPutString(port, "ATDT5551234\r");
    modem->Run(1999);
    EXPECT_EQ(ReadAll(), "");
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nCONNECT\r\n");

    PortPutString(port, "AT+FOO\r");
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nERROR\r\n");

    EXPECT_EQ(modem->Commands(), (std::vector<std::string>{"AT", "ati3", "ATDT5551234", "AT+FOO"}));
    EXPECT_EQ(modem->Output(), "AT\rati3\rATDT5551234\rAT+FOO\r");
    ASSERT_EQ(modem->OutputTimes().size(), modem->Output().size());
    // The virtual clock starts at 1000, and the first byte was written before any Run.
    EXPECT_EQ(modem->OutputTimes().front(), 1000);
}

TEST_F(FakeModemTest, RulesCanRunOutAndCustomHandlersTakeTheRest)
{
    FakeModemPort::Rule once;
    once.Command = "AT+FCLASS=?";
    once.Reply = "0,1,2\nOK";
    once.Times = 1;
    modem->AddRule(once);
    // Rules go first: the first query uses up the rule, the second comes here, and ATZ gets false
    // and so falls through to UnknownReply.
    modem->OnCommand = [](FakeModemPort& m, const std::string& cmd) {
        if (cmd != "AT+FCLASS=?")
            return false;
        m.SendLineToDte("ERROR", 50);
        return true;
    };
    modem->UnknownReply = ""; // silence for anything else
    PortPutString(port, "AT+FCLASS=?\r");
    modem->Run(10);
    EXPECT_EQ(ReadAll(), "\r\n0,1,2\r\n\r\nOK\r\n");
    PortPutString(port, "AT+FCLASS=?\r");
    modem->Run(50);
    EXPECT_EQ(ReadAll(), "\r\nERROR\r\n");
    PortPutString(port, "ATZ\r");
    modem->Run(1000);
    EXPECT_EQ(ReadAll(), "");
}

TEST_F(FakeModemTest, DataModeTakesUnstuffedDataUpToDleEtx)
{
    FakeModemPort::Rule ftm;
    ftm.Command = "AT+FTM=96";
    ftm.Reply = "CONNECT";
    ftm.DataMode = true;
    ftm.AfterData = "OK";
    ftm.AfterDataDelayMs = 300;
    modem->AddRule(ftm);
    PortPutString(port, "AT+FTM=96\r");
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nCONNECT\r\n");
    EXPECT_TRUE(modem->InDataMode());
    // On the wire: 00, then 10 10 for a single 10, then 41, then 10 03 as the end mark. Three
    // bytes of data remain: 00 10 41.
    const char page[] = {0x00, 0x10, 0x10, 0x41, 0x10, 0x03};
    PortPutBlock(port, page, sizeof page);
    modem->Run(299);
    EXPECT_FALSE(modem->InDataMode());
    EXPECT_EQ(ReadAll(), "");
    modem->Run(1);
    EXPECT_EQ(ReadAll(), "\r\nOK\r\n");
    ASSERT_EQ(modem->DataBlocks().size(), 1u);
    EXPECT_EQ(modem->DataBlocks()[0], std::string("\x00\x10\x41", 3));
}

TEST_F(FakeModemTest, EventsFireAtTheirVirtualTimeInOrder)
{
    ASSERT_EQ(PortSetLengthTrigger(port, 1), 0);
    const int main = PortAddTimerTrigger(port);
    const int status = PortAddTimerTrigger(port);
    const int outUsed = PortAddStatusTrigger(port, stOutUsed);
    ASSERT_GT(main, 0);
    ASSERT_GT(status, main);
    ASSERT_GT(outUsed, status);
    ASSERT_EQ(PortAddTriggerProc(port, 0, Recorder, 1), 0);

    modem->AddReply("AT", "OK", 500);
    PortArmTimer(port, main, 18, true);   // 989 ms
    PortArmTimer(port, status, 36, true); // 1978 ms
    // Level 0 is reached when the output is empty, which happens at 1000, ahead of the reply at
    // 1500 and both timers.
    PortArmStatusTrigger(port, outUsed, 0, true);
    PortPutString(port, "AT\r");
    modem->Run(3000);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Message, PortMsgStatus); // drained as soon as time moved
    EXPECT_EQ(seen[0].Trigger, outUsed);
    EXPECT_EQ(seen[0].AtMs, 1000);
    EXPECT_EQ(seen[1].Message, PortMsgDataAvail);
    EXPECT_EQ(seen[1].Trigger, 0);
    EXPECT_EQ(seen[1].AtMs, 1500);
    EXPECT_EQ(seen[1].Data, uint32_t(port) << 16);
    EXPECT_EQ(seen[2].Message, PortMsgTimer);
    EXPECT_EQ(seen[2].Trigger, main);
    EXPECT_EQ(seen[2].AtMs, 1000 + TicksToMs(18));
    EXPECT_EQ(seen[3].Trigger, status);
    EXPECT_EQ(seen[3].AtMs, 1000 + TicksToMs(36));
    EXPECT_EQ(input, "\r\nOK\r\n");
}

TEST_F(FakeModemTest, StoppedOrReArmedTimersDeliverNoStaleEvent)
{
    const int t = PortAddTimerTrigger(port);
    PortAddTriggerProc(port, 0, Recorder, 1);
    PortArmTimer(port, t, 10, true);
    // 10 ticks are about 549 ms, so the timer is stopped with some 349 ms left; the next second
    // would show a late event.
    modem->Run(200);
    PortArmTimer(port, t, 0, false);
    modem->Run(1000);
    EXPECT_TRUE(seen.empty());
    PortArmTimer(port, t, 10, true);
    modem->Run(300);
    // Armed at 2200 and again at 2500: the first arming would have fired near 2749, the second is
    // due near 3049. Hence nothing at 2800 and one event by 3100.
    PortArmTimer(port, t, 10, true); // restarts the time
    modem->Run(300);
    EXPECT_TRUE(seen.empty());
    modem->Run(300);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].AtMs, 1000 + 200 + 1000 + 300 + TicksToMs(10));
}

TEST_F(FakeModemTest, EventsWaitUntilAProcedureIsRegistered)
{
    PortSetLengthTrigger(port, 1);
    const int t = PortAddTimerTrigger(port);
    PortArmTimer(port, t, 1, true);
    modem->SendLineToDte("RING", 10);
    // Both events fall due in this span with nobody to take them; they are kept, and the first Run
    // after registration delivers them in due order.
    modem->Run(500);
    EXPECT_TRUE(seen.empty());
    PortAddTriggerProc(port, 0, Recorder, 1);
    modem->Run(1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Message, PortMsgDataAvail); // due first (at 1010, the timer at 1055)
    EXPECT_EQ(seen[1].Message, PortMsgTimer);
    EXPECT_EQ(PortRemoveTriggerProc(port, 0, Recorder), 0);
    modem->SendLineToDte("RING", 10);
    modem->Run(100);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FakeModemTest, PartlyReadInputIsOfferedAgain)
{
    g_readOnlyOne = true;
    PortSetLengthTrigger(port, 1);
    PortAddTriggerProc(port, 0, Recorder, 1);
    modem->SendToDte("abc", 0);
    modem->Run(1);
    EXPECT_EQ(input, "abc");
    // One event for each byte, since every call leaves the rest unread.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(FakeModemTest, OutputDrainsAtTheLineRateAndFreeTriggerFollows)
{
    modem->SetDrainRate(1000); // a byte a millisecond
    const int freeTrig = PortAddStatusTrigger(port, stOutFree);
    PortAddTriggerProc(port, 0, Recorder, 1);
    std::string block(8192, 'x');
    ASSERT_EQ(PortPutBlock(port, block.data(), block.size()), 0);
    EXPECT_EQ(PortOutFree(port), 0);
    EXPECT_EQ(PortPutChar(port, 'y'), ecOutputBufferTooSmall);
    // Needs 4096 bytes gone, so at one per millisecond the event is due 4096 ms later, and 8192 -
    // 4096 = 4096 stay in use.
    PortArmStatusTrigger(port, freeTrig, 4096, true);
    modem->Run(4095);
    EXPECT_TRUE(seen.empty());
    modem->Run(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Trigger, freeTrig);
    EXPECT_EQ(PortOutUsed(port), 4096);
}

namespace {
int g_nested = 0;
int g_maxNested = 0;
// Counts the calls in progress: a second call made during the sleep would raise the maximum to 2.
// The event is noted before the sleep, so its time is when the call began.
void SleepingMachine(uintptr_t, uint16_t message, int32_t, uint32_t)
{
    ++g_nested;
    g_maxNested = std::max(g_maxNested, g_nested);
    g_seen->push_back(Seen{g_clock->NowMs(), message, 0, 0});
    if (message == PortMsgTimer)
        CurrentClock().SleepMs(500); // a pause inside the machine: no nested call
    --g_nested;
}
} // namespace

TEST_F(FakeModemTest, AMachineThatSleepsIsNotCalledAgainMeanwhile)
{
    g_nested = g_maxNested = 0;
    const int a = PortAddTimerTrigger(port);
    const int b = PortAddTimerTrigger(port);
    PortAddTriggerProc(port, 0, SleepingMachine, 1);
    PortArmTimer(port, a, 1, true);
    // Due near 1110, while the handler for a, called near 1055, sleeps until about 1555.
    PortArmTimer(port, b, 2, true);
    modem->Run(2000);
    EXPECT_EQ(g_maxNested, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].AtMs, seen[0].AtMs + 500); // b waited for a's pause
}

TEST_F(FakeModemTest, RunOnDispatcherIsSerialisedWithEvents)
{
    PortAddTriggerProc(port, 0, Recorder, 1);
    bool ran = false;
    // The function is queued, not called in place; Run(0) then runs it without moving the clock.
    ASSERT_EQ(PortRunOnDispatcher(port, [&] { ran = true; }), 0);
    EXPECT_FALSE(ran);
    modem->Run(0);
    EXPECT_TRUE(ran);
}

TEST_F(FakeModemTest, ControlsAndPollAreRecordedOnVirtualTime)
{
    PortSetDtrRts(port, false, false);
    PortSetBaud(port, 9600);
    PortXonXoffOn(port, 6144, 2048, xoThrottleInput);
    PortFlushIn(port);
    int32_t baud = 0;
    char parity = 0;
    int data = 0, stop = 0;
    PortGetLine(port, baud, parity, data, stop);
    EXPECT_EQ(baud, 9600);
    ASSERT_EQ(modem->Controls().size(), 4u);
    EXPECT_EQ(modem->Controls()[0].What, "DTR 0 RTS 0");
    EXPECT_EQ(modem->Controls()[2].What, "XONXOFF 2 6144 2048");
    const int64_t t0 = clock.NowMs();
    PortPoll(port); // nothing due: one tick passes
    EXPECT_EQ(clock.NowMs() - t0, TicksToMs(1));
    modem->SendLineToDte("RING", 20);
    PortPoll(port); // stops where the modem speaks
    EXPECT_EQ(clock.NowMs() - t0, TicksToMs(1) + 20);
    EXPECT_TRUE(PortCharReady(port));

    bool old = true;
    PortSetBusy(port, old, true);
    EXPECT_FALSE(old);
    EXPECT_TRUE(PortIsBusy(port));
    int x = 0;
    PortSetSlot(port, &x, 2);
    EXPECT_EQ(PortGetSlot(port, 2), &x);
    EXPECT_EQ(PortGetSlot(port, 9), nullptr);
}

TEST(PortRegistry, UnknownHandlesAndTheFiftyPortLimit)
{
    EXPECT_EQ(PortPutChar(77, 'x'), ecBadId);
    EXPECT_EQ(PortCharReady(0), 0);
    EXPECT_FALSE(PortCarrier(-1));
    VirtualClock clock;
    std::vector<int32_t> handles;
    // Succeeds only if no earlier test left a port registered, since all slots are needed.
    for (int i = 0; i < kMaxPorts; ++i) {
        int32_t h = RegisterPort(std::make_shared<FakeModemPort>(clock));
        ASSERT_GT(h, 0);
        handles.push_back(h);
    }
    EXPECT_EQ(RegisterPort(std::make_shared<FakeModemPort>(clock)), ecNoHandles);
    for (int32_t h : handles)
        UnregisterPort(h);
    // With all handles given back, numbering starts at 1 again.
    int32_t again = RegisterPort(std::make_shared<FakeModemPort>(clock));
    EXPECT_EQ(again, 1);
    UnregisterPort(again);
}
