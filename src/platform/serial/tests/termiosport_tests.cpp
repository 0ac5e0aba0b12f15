// The termios port on a pseudo-terminal pair: the test holds the master side
// as the "modem", the port opens the slave.  Waits are bounded by generous
// deadlines and end as soon as the awaited thing happens.
#include "platform/serial/termiosport.h"

#include "platform/base/fxerrors.h"
#include "platform/serial/comport.h"
#include "platform/base/fxgeneral.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The "modem" end of a pseudo-terminal. The master is non-blocking, so Read and Write try first
// and call Wait when nothing moves. When a step of the set-up fails, slave stays empty, which the
// fixture's SetUp checks.
class Pty {
public:
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
        // Raw on the slave side from the start, so nothing is echoed or translated.
        if (!slave.empty()) {
            int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            close(fd);
        }
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
    void Write(const std::string& s)
    {
        // The driver may take only part of the text, so the loop goes on until all of it is
        // accepted. Sending more than the pty and the port's input buffer hold therefore needs a
        // reader at work at the same time.
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = write(master, s.data() + done, s.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                Wait(POLLOUT, 100);
        }
    }
    // Reads until want bytes came or the deadline passed.
    std::string Read(size_t want, int timeoutMs = 5000)
    {
        // Takes no more than want bytes, so that whatever follows stays for the next call. At the
        // deadline it returns what came so far, and the caller's comparison shows the shortage.
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            ssize_t n = read(master, buf, std::min(sizeof buf, want - got.size()));
            if (n > 0)
                got.append(buf, size_t(n));
            else
                Wait(POLLIN, 20);
        }
        return got;
    }
    void Wait(short what, int ms)
    {
        pollfd p{master, what, 0};
        poll(&p, 1, ms);
    }
    // Reads the line settings of the slave through the master, which is how the other end notices
    // B0 when DTR is off.
    speed_t Speed()
    {
        termios t{};
        tcgetattr(master, &t);
        return cfgetospeed(&t);
    }
    void CloseMaster()
    {
        // The slave side sees a hang-up from here on. The -1 keeps the destructor from closing the
        // descriptor a second time.
        close(master);
        master = -1;
    }
    int master = -1;
    std::string slave;
};

// Tests the condition before the clock, so one that already holds passes even with no time left.
// It is called again about every millisecond and may do work of its own, as in ReadPort, which
// collects bytes in it.
template <class F> bool WaitFor(F done, int timeoutMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One finished call of Machine, with the thread it ran on, so that tests can tell the dispatch
// thread from their own.
struct Event {
    uint16_t Message;
    int32_t Trigger;
    std::thread::id Thread;
};

// Guards g_events and g_input, which the dispatch thread writes while the test reads. The three
// atomics are used without it, so a test can look at them while Machine sleeps.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Event> g_events;
std::string g_input;
std::atomic<int> g_sleepMs{0};
std::atomic<int> g_inside{0};
std::atomic<int> g_maxInside{0};

// The trigger procedure of these tests. It records its event last, after any sleep, so g_inside at
// 1 with no new event means that a call is still under way.
void Machine(uintptr_t, uint16_t message, int32_t trigger, uint32_t data)
{
    int inside = ++g_inside;
    // Raises the maximum without a lock: a failed exchange reloads prev, and the loop ends once
    // the stored value is at least inside. It stays at 1 as long as no two calls overlap.
    int prev = g_maxInside.load();
    while (inside > prev && !g_maxInside.compare_exchange_weak(prev, inside)) {
    }
    // The upper 16 bits carry the port's handle: data 0x00020006 would mean port 2.
    const int32_t port = int32_t(data >> 16);
    std::string got;
    if (message == PortMsgDataAvail) {
        char c;
        // Empties the input buffer, so one event can bring several bytes and a text can be spread
        // over several events.
        while (PortGetChar(port, c) == 0)
            got += c;
    }
    // Only timer calls sleep, so a test picks the moment to hold the dispatch thread by arming a
    // timer.
    if (int ms = g_sleepMs.load(); ms > 0 && message == PortMsgTimer)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    --g_inside;
    std::lock_guard lock(g_mutex);
    g_input += got;
    g_events.push_back(Event{message, trigger, std::this_thread::get_id()});
    g_cv.notify_all();
}

class TermiosPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.slave.empty());
        lockDir = lockFolder.Path();
        options.LockDir = lockDir;
        options.HardwareFlow = false;
        std::string text;
        port = OpenSerialPort(pty.slave, options, &text);
        ASSERT_GT(port, 0) << text;
        // The globals outlive each test, so they are reset here, before the test body adds Machine
        // to the new port.
        std::lock_guard lock(g_mutex);
        g_events.clear();
        g_input.clear();
        g_sleepMs = 0;
        g_inside = 0;
        g_maxInside = 0;
    }
    void TearDown() override
    {
        // Tests that close the port themselves set it to 0, and a failed open leaves a negative
        // code; neither has anything to close.
        if (port > 0) {
            PortRemoveTriggerProc(port, 0, Machine);
            CloseSerialPort(port);
        }
    }
    bool WaitEvents(size_t n, int timeoutMs = 5000)
    {
        // Counts the events since SetUp, not new ones, so a test waiting for a later event passes
        // an earlier count plus one.
        std::unique_lock lock(g_mutex);
        return g_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_events.size() >= n; });
    }
    std::vector<Event> Events()
    {
        // Returns a copy made under the lock, so the caller can index it while the dispatch thread
        // adds more.
        std::lock_guard lock(g_mutex);
        return g_events;
    }
    std::string ReadPort(size_t want)
    {
        // Keeps the bytes between polls and returns fewer than want on a time-out. Machine must
        // not be attached meanwhile, since it would take the same bytes out of the buffer.
        std::string got;
        WaitFor([&] {
            char c;
            while (got.size() < want && PortGetChar(port, c) == 0)
                got += c;
            return got.size() >= want;
        });
        return got;
    }

    // Fills our output buffer until the pty's own queue is full too (nobody
    // reads the master), so that what waits in our buffer stays there.
    bool FillUntilTheOtherEndIsFull(const std::string& block)
    {
        // Tops the buffer up again and again. Full right after a put is not enough, as the pty may
        // still be taking bytes; it has to be full 30 ms later too. The block must be as long as
        // the output buffer (8192), because up to PortOutFree bytes are read from it.
        return WaitFor([&] {
            PortPutBlock(port, block.data(), size_t(PortOutFree(port)));
            if (PortOutUsed(port) != int(block.size()))
                return false;
            std::this_thread::sleep_for(30ms);
            return PortOutUsed(port) == int(block.size());
        });
    }

    Pty pty;
    testing_fx::TTempDir lockFolder{"lock"};
    std::string lockDir;
    SerialPortOptions options;
    int32_t port = 0;
};

} // namespace

TEST_F(TermiosPortTest, BytesGoBothWaysThroughBuffersThatWrap)
{
    ASSERT_EQ(PortPutString(port, "AT\r"), 0);
    EXPECT_EQ(pty.Read(3), "AT\r");
    pty.Write("\r\nOK\r\n");
    EXPECT_EQ(ReadPort(6), "\r\nOK\r\n");

    // Several buffer-fulls each way, every byte value, in order.
    std::string big;
    // As 7 is odd, each full run of 256 steps holds every byte value once, and i / 256 shifts the
    // runs against each other. Bytes 0 and 8192 differ by 32, so data displaced by a whole buffer
    // shows. The extra 77 keeps the length off a multiple of the buffer size.
    for (int i = 0; i < 3 * 8192 + 77; ++i)
        big += char(i * 7 + i / 256);
    size_t sent = 0;
    std::string echoed;
    while (sent < big.size()) {
        // A put larger than the free space queues nothing, so each piece is cut to what fits.
        // Reading the master in the same loop is what makes room again.
        size_t n = std::min<size_t>(size_t(PortOutFree(port)), big.size() - sent);
        if (n > 0 && PortPutBlock(port, big.data() + sent, n) == 0)
            sent += n;
        echoed += pty.Read(big.size(), 5);
    }
    echoed += pty.Read(big.size() - echoed.size());
    EXPECT_EQ(echoed.size(), big.size());
    EXPECT_TRUE(echoed == big);

    // Needs its own thread: 24653 bytes exceed the 8192 of the input buffer, so Write may not
    // finish until ReadPort has taken some out.
    std::thread writer([&] { pty.Write(big); }); // more than the input buffer holds
    std::string got = ReadPort(big.size());
    writer.join();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
}

TEST_F(TermiosPortTest, APutThatDoesNotFitQueuesNothing)
{
    std::string block(8192, 'x');
    // The pty takes some at once; keep the buffer full by refusing to read.
    ASSERT_TRUE(FillUntilTheOtherEndIsFull(block));
    const int used = PortOutUsed(port);
    EXPECT_EQ(PortPutChar(port, 'y'), ecOutputBufferTooSmall);
    EXPECT_EQ(PortOutUsed(port), used);
    // Drops what waits in our own buffer, although the other end still takes nothing.
    PortFlushOut(port);
    EXPECT_EQ(PortOutUsed(port), 0);
}

TEST_F(TermiosPortTest, TimersDataAndStatusTriggersReachTheMachineOnTheDispatchThread)
{
    ASSERT_EQ(PortSetLengthTrigger(port, 1), 0);
    const int timer = PortAddTimerTrigger(port);
    const int drained = PortAddStatusTrigger(port, stOutUsed);
    ASSERT_GT(timer, 0);
    ASSERT_GT(drained, timer);
    ASSERT_EQ(PortAddTriggerProc(port, 0, Machine, 1), 0);

    PortArmTimer(port, timer, 1, true);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(Events()[0].Message, PortMsgTimer);
    EXPECT_EQ(Events()[0].Trigger, timer);
    EXPECT_NE(Events()[0].Thread, std::this_thread::get_id());

    pty.Write("RING\r\n");
    // The six bytes may arrive in more than one data event, so the test waits for the joined text
    // and then looks only at the first of these events.
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard lock(g_mutex);
        return g_input == "RING\r\n";
    }));
    EXPECT_EQ(Events()[1].Message, PortMsgDataAvail);
    EXPECT_EQ(Events()[1].Trigger, 0);

    // A timer stopped while its event was already due never fires: the
    // dispatch thread is held in a sleeping call meanwhile, so the event is
    // due before the stop whatever the machine's load.
    const int holder = PortAddTimerTrigger(port);
    // Taken now because the number of data events before this point can vary.
    const size_t base = Events().size();
    g_sleepMs = 300;
    PortArmTimer(port, holder, 0, true);
    ASSERT_TRUE(WaitFor([] { return g_inside.load() == 1; }));
    PortArmTimer(port, timer, 0, true);
    PortArmTimer(port, timer, 0, false);
    ASSERT_TRUE(WaitEvents(base + 1));
    g_sleepMs = 0;
    // Time for a wrongly kept event to show up; without the pause the count below could be checked
    // too early.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Events().size(), base + 1);
    EXPECT_EQ(Events().back().Trigger, holder);
    const size_t before = Events().size();

    // "Drained" follows our own buffer: armed while output waits, it fires
    // only once the other end has taken everything.
    std::string block(8192, 'z');
    ASSERT_TRUE(FillUntilTheOtherEndIsFull(block));
    // Armed with 0 while 8192 bytes wait, so it must stay silent until PortOutUsed has come down
    // to 0.
    PortArmStatusTrigger(port, drained, 0, true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Events().size(), before);
    // Reading the master and waiting take turns, because the buffer drains only while somebody
    // takes the bytes.
    while (!WaitEvents(before + 1, 5))
        pty.Read(65536, 5);
    EXPECT_EQ(Events().back().Message, PortMsgStatus);
    EXPECT_EQ(Events().back().Trigger, drained);
    EXPECT_EQ(PortOutUsed(port), 0);
}

TEST_F(TermiosPortTest, OutputKeepsFlowingWhileTheMachineSleeps)
{
    const int timer = PortAddTimerTrigger(port);
    PortAddTriggerProc(port, 0, Machine, 1);
    // Longer than the 1000 ms allowed for the read below, so bytes that arrive in time cannot have
    // waited for the dispatch thread.
    g_sleepMs = 1500;
    PortArmTimer(port, timer, 0, true);
    ASSERT_TRUE(WaitFor([] { return g_inside.load() == 1; }));
    const std::string text(3000, 'p');
    PortPutBlock(port, text.data(), text.size());
    EXPECT_EQ(pty.Read(text.size(), 1000).size(), text.size()); // while the machine still sleeps
    EXPECT_EQ(g_inside.load(), 1);
    EXPECT_TRUE(WaitEvents(1));
}

TEST_F(TermiosPortTest, RunOnDispatcherNeverOverlapsATriggerCall)
{
    const int timer = PortAddTimerTrigger(port);
    PortAddTriggerProc(port, 0, Machine, 1);
    g_sleepMs = 200;
    PortArmTimer(port, timer, 0, true);
    ASSERT_TRUE(WaitFor([] { return g_inside.load() == 1; }));
    std::atomic<bool> overlapped{false}, ran{false};
    std::thread::id where;
    // Queued while Machine sleeps, so it has to run after that call. The lambda refers to locals
    // of this test, which must therefore stay until ran is seen.
    PortRunOnDispatcher(port, [&] {
        overlapped = g_inside.load() != 0;
        where = std::this_thread::get_id();
        // Set last: once the test sees it, overlapped and where have been written.
        ran = true;
    });
    ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(where, Events().at(0).Thread);
    EXPECT_EQ(g_maxInside.load(), 1);
}

TEST_F(TermiosPortTest, DtrOffIsSpeedZeroOnAPseudoTerminal)
{
    EXPECT_TRUE(PortCarrier(port));
    EXPECT_EQ(pty.Speed(), B19200);
    ASSERT_EQ(PortSetDtrRts(port, false, false), 0);
    EXPECT_EQ(pty.Speed(), B0);
    // With DTR off the new speed is only stored; sending it to the device now would lift the B0
    // that stands for the dropped line.
    ASSERT_EQ(PortSetBaud(port, 9600), 0); // remembered for DTR on
    EXPECT_EQ(pty.Speed(), B0);
    ASSERT_EQ(PortSetDtrRts(port, true, true), 0);
    EXPECT_EQ(pty.Speed(), B9600);
    int32_t baud = 0;
    char parity = 0;
    int dataBits = 0, stopBits = 0;
    ASSERT_EQ(PortGetLine(port, baud, parity, dataBits, stopBits), 0);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(parity, 'N');
    EXPECT_EQ(dataBits, 8);
    EXPECT_EQ(stopBits, 1);
    EXPECT_EQ(PortSetBaud(port, 12345), ecBadArgument);
}

TEST_F(TermiosPortTest, ALostDeviceIsAPortError)
{
    pty.CloseMaster();
    // The port finds out about the loss on its own thread, some time after the close, so the test
    // waits for the carrier to go before it tries to write.
    EXPECT_TRUE(WaitFor([&] { return !PortCarrier(port); }));
    EXPECT_EQ(PortPutString(port, "AT\r"), ecDeviceWrite);
}

TEST_F(TermiosPortTest, InputWaitingBeforeOpenIsFlushed)
{
    CloseSerialPort(port);
    port = 0;
    // Written while the port is closed, so it waits in the pty's queue and is there when the open
    // flushes the input.
    pty.Write("stale\r\n");
    std::string text;
    port = OpenSerialPort(pty.slave, options, &text);
    ASSERT_GT(port, 0) << text;
    // Gives the I/O thread time to deliver bytes that escaped the flush; the x afterwards shows
    // that new input still gets through.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(PortCharReady(port));
    pty.Write("x");
    EXPECT_EQ(ReadPort(1), "x");
}

TEST_F(TermiosPortTest, ExclusiveUseByLockFileFlockAndOpenList)
{
    // Drops "/dev/" and turns the slash after "pts" into an underscore: /dev/pts/5 gives
    // LCK..pts_5.
    const std::string lockFile = lockDir + "/LCK.." + pty.slave.substr(5).replace(3, 1, "_");
    ASSERT_TRUE(std::filesystem::exists(lockFile)) << lockFile;
    {
        FILE* f = std::fopen(lockFile.c_str(), "r");
        long pid = 0;
        ASSERT_EQ(std::fscanf(f, "%ld", &pid), 1);
        std::fclose(f);
        EXPECT_EQ(pid, long(getpid()));
    }
    std::string text;
    // The same process holds the port, so the answer is ecAlreadyOpen and not the ecHardware that
    // another holder causes.
    EXPECT_EQ(OpenSerialPort(pty.slave, options, &text), ecAlreadyOpen);

    CloseSerialPort(port);
    port = 0;
    EXPECT_FALSE(std::filesystem::exists(lockFile));

    auto writeLock = [&](long pid) {
        FILE* f = std::fopen(lockFile.c_str(), "w");
        // Ten places padded with blanks and a newline, the HDB form: pid 1234 becomes six blanks
        // and four digits.
        std::fprintf(f, "%10ld\n", pid);
        std::fclose(f);
    };
    // A live holder keeps it.
    writeLock(long(getppid()));
    EXPECT_EQ(OpenSerialPort(pty.slave, options, &text), ecHardware);
    EXPECT_NE(text.find("in use"), std::string::npos);

    // A stale lock (its process is gone) is taken over.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // An ended child keeps its pid until it is waited for, so the lock counts as stale only after
    // this.
    waitpid(child, nullptr, 0);
    writeLock(long(child));
    port = OpenSerialPort(pty.slave, options, &text);
    ASSERT_GT(port, 0) << text;
    CloseSerialPort(port);
    port = 0;

    // Another holder of the device itself (flock) keeps it too.
    int other = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    // A flock belongs to the open file description, so this second open conflicts with the port's
    // own even inside one process. No lock file exists at this point, so the refusal comes from
    // the device.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenSerialPort(pty.slave, options, &text), ecHardware);
    close(other);
    port = OpenSerialPort(pty.slave, options, &text);
    EXPECT_GT(port, 0) << text;
}

TEST(TermiosPortOpen, MissingDevicesAndNonSerialFiles)
{
    SerialPortOptions o;
    // A folder that does not exist means no lock file is made, so the results below depend on the
    // device alone.
    o.LockDir = "/nonexistent-lock-dir";
    std::string text;
    EXPECT_EQ(OpenSerialPort("/dev/ttyDOESNOTEXIST9", o, &text), ecBadId);
    EXPECT_FALSE(text.empty());
    // This one exists and can be opened, but it is no terminal, hence the different text.
    EXPECT_EQ(OpenSerialPort("/dev/null", o, &text), ecBadId);
    EXPECT_NE(text.find("not a serial device"), std::string::npos);
    EXPECT_EQ(OpenSerialPort("", o, &text), ecBadId);
    EXPECT_EQ(CloseSerialPort(49), ecBadId);
}

TEST_F(TermiosPortTest, OurOwnXoffThrottlesInputAndPageDataKeepsItsFlowBytes)
{
    // XOFF goes out when 100 bytes wait in the input buffer and XON when reading has brought it
    // down to 50.
    ASSERT_EQ(PortXonXoffOn(port, 100, 50, xoThrottleInput), 0);
    // 0x11 and 0x13 in the data are data: the driver does not act on them.
    std::string data(150, 'd');
    data[10] = 0x13;
    data[20] = 0x11;
    pty.Write(data);
    EXPECT_EQ(pty.Read(1), "\x13"); // XOFF once 100 bytes wait
    // Input after the XOFF is still taken: all 150 bytes arrive, the two flow bytes among them.
    ASSERT_TRUE(WaitFor([&] { return PortInUsed(port) == 150; }));
    // Leaves 150 - 100 = 50 bytes, just the lower mark, so the XON follows.
    std::string got = ReadPort(100);
    EXPECT_EQ(got.substr(0, 21), data.substr(0, 21));
    EXPECT_EQ(pty.Read(1), "\x11"); // XON at 50 left
    EXPECT_EQ(PortPutString(port, "x"), 0);
    EXPECT_EQ(pty.Read(1), "x");
    ASSERT_EQ(PortXonXoffOff(port), 0);
    termios t{};
    tcgetattr(pty.master, &t);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    ASSERT_EQ(PortXonXoffOn(port, 0, 0, xoObeyRemote), 0);
    tcgetattr(pty.master, &t);
    EXPECT_NE(t.c_iflag & IXON, 0u); // the modem's XOFF stops our output (send side only)
}

// A pseudo-terminal has no modem lines: when the engine lets the modem pace
// our output, its XOFF holds our bytes back until its XON, and neither byte
// reaches our input; with the pacing off again they are data.
TEST_F(TermiosPortTest, OnAPtyTheModemsXoffAndXonPaceOurOutputAndAreNoData)
{
    EXPECT_FALSE(PortHasModemLines(port));
    ASSERT_EQ(PortXonXoffOn(port, 0, 0, xoObeyRemote), 0);
    // The a gives the test something to wait for, since the XOFF itself never shows up in the
    // input.
    pty.Write("a\x13");
    ASSERT_TRUE(WaitFor([&] { return PortInUsed(port) == 1; }));
    const std::string block(300, 'p');
    ASSERT_EQ(PortPutBlock(port, block.data(), block.size()), 0);
    EXPECT_EQ(pty.Read(1, 300), "") << "held back by the XOFF";
    EXPECT_EQ(PortOutUsed(port), 300);
    // The literal is split because a hex escape takes every hex digit that follows: "\x11c" would
    // be read as one character.
    pty.Write("b\x11"
              "c");
    EXPECT_EQ(pty.Read(block.size()), block);
    ASSERT_TRUE(WaitFor([&] { return PortInUsed(port) == 3; }));
    EXPECT_EQ(ReadPort(3), "abc");
    ASSERT_EQ(PortXonXoffOff(port), 0);
    // With the pacing off, the same two bytes now count as input and neither stops the output.
    pty.Write("\x13\x11");
    ASSERT_TRUE(WaitFor([&] { return PortInUsed(port) == 2; }));
    EXPECT_EQ(ReadPort(2), "\x13\x11");
}

// A pseudo-terminal takes bytes as fast as they come: while the modem paces
// our output there, the port keeps to the speed set (19200 baud: 1920 bytes
// a second), so that an XOFF meets a few bytes on their way, not a page.
TEST_F(TermiosPortTest, OnAPtyPacedOutputKeepsToTheSpeedSet)
{
    // At 19200 baud a byte takes 10 bits with start and stop bit, so 960 bytes last 960 / 1920 =
    // 0.5 seconds.
    const std::string block(960, 'r');
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "not paced");
        if (paced) {
            ASSERT_EQ(PortXonXoffOn(port, 0, 0, xoObeyRemote), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(PortPutBlock(port, block.data(), block.size()), 0);
        EXPECT_EQ(pty.Read(block.size(), 3000), block);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (paced) {
            // A little under the 500 ms worked out above, to allow for bytes sent at the start;
            // the wide upper limit allows for a loaded machine.
            EXPECT_GE(ms.count(), 450);
            EXPECT_LT(ms.count(), 1500);
        } else {
            EXPECT_LT(ms.count(), 300);
        }
    }
    ASSERT_EQ(PortXonXoffOff(port), 0);
}

TEST_F(TermiosPortTest, APermissionFailureNamesTheDialoutGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become a user without access";
    // Closed first, so that the port's own locks cannot be the reason for the child's failure.
    CloseSerialPort(port);
    port = 0;
    chmod(pty.slave.c_str(), 0600);
    // A child without the rights of the device's owner tries to open it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        std::string text;
        SerialPortOptions o;
        o.LockDir = "/nonexistent-lock-dir";
        int32_t r = OpenSerialPort(pty.slave, o, &text);
        // The child has its own copy of memory, so code and text go back to the parent through the
        // pipe as one string.
        text = std::to_string(r) + " " + text;
        [[maybe_unused]] ssize_t n = write(fds[1], text.data(), text.size());
        // Leaves without running destructors or the fixture's TearDown, which belong to the
        // parent.
        _exit(0);
    }
    // The read loop ends only when no write end is open, and this is the parent's copy.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The code and the blank after it, six characters in all: a refused permission is reported as
    // ecBadId, and only the text tells it from a missing device.
    EXPECT_EQ(got.substr(0, 6), "-2001 ");
    EXPECT_NE(got.find("\"dialout\" group"), std::string::npos) << got;
}
