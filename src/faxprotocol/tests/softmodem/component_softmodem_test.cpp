// The send component through its port component, the termios port and the
// soft modem, in real time: the engine runs on the port's dispatch thread and
// the events on a thread of their own, as on the program's user-interface
// thread.  spandsp's T.30 terminal receives the fax into a TIFF.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "faxprotocol/fxfax.h"
#include "faxprotocol/tests/sendfake.h"
#include "platform/serial/termiosport.h"
#include "testing/softmodem/softmodemclient.h"
#include "testing/util/tempdir.h"

namespace {

// A notice sink with its own thread for the handlers: Send waits at most its
// time-out for the answer, Post queues.
class ThreadSink final : public INoticeSink {
public:
    // The thread starts Loop as soon as worker_ is constructed, so everything Loop touches must
    // exist by then.
    ThreadSink() : worker_([this] { Loop(); }) {}
    ~ThreadSink() override
    {
        {
            // Setting stop_ under m_ keeps the change from slipping in between Loop's test of its
            // predicate and its going to sleep, where the wake-up would be lost.
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    // Queues a wrapper that runs the handler on the worker thread and stores its result, then
    // waits for that result. A time-out gives nullopt but does not withdraw the handler, which can
    // still run later. Called from a handler it would wait for its own thread and always time out.
    std::optional<intptr_t> Send(uint32_t, std::function<intptr_t()> handler, int timeoutMs) override
    {
        // Shared with the queued wrapper, since the wrapper may write its answer after Send has
        // timed out and its stack frame is gone.
        auto done = std::make_shared<std::pair<bool, intptr_t>>(false, 0);
        std::unique_lock lock(m_);
        queue_.push_back([done, handler, this] {
            // The handler runs before m_ is taken, so it may itself call Post. An empty handler
            // answers 0.
            const intptr_t r = handler ? handler() : 0;
            std::lock_guard l(m_);
            *done = {true, r};
            answered_.notify_all();
        });
        cv_.notify_all();
        // The wait releases m_, which lets Loop take the entry and the wrapper store its answer.
        if (!answered_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done->first; }))
            return std::nullopt;
        return done->second;
    }
    void Post(uint32_t, std::function<void()> handler) override
    {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(handler));
        cv_.notify_all();
    }
    bool OnOwnThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void Loop()
    {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Stopping wins over a filled queue: handlers still queued when the destructor runs
            // are dropped, not run.
            if (stop_)
                return;
            auto h = std::move(queue_.front());
            queue_.pop_front();
            // Handlers run unlocked, because Send's wrapper and Post both lock m_, which is not
            // recursive.
            lock.unlock();
            if (h)
                h();
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_, answered_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    // Declared last so that the mutex, the condition variables, the queue and stop_ are
    // constructed before the thread uses them.
    std::thread worker_;
};

} // namespace

TEST(SoftModemComponent, SendComponentDeliversAFaxWithItsEventsOnTheHandlerThread)
{
    InitFaxEngineUnit();
    const testing_fx::TTempDir tmp("compsoft");
    const std::string dir = tmp.Path();
    const std::string fax = dir + "/one.FXI", rx = dir + "/rx.tif";
    sendtest::WriteFxi(fax, {sendtest::PatternPage(50, 1)});

    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start({"--far=fax-receive", "--time-limit=58", "--ident=SOFT RECEIVER", "--rx-file=" + rx}))
        << SoftModemProcess::BinaryPath();
    // The pty has no CTS line: the port is opened without hardware flow.
    SetPortDeviceFuncs(
        [&](const std::string&, const SerialPortOptions& given, std::string* text) {
            // The requested device name is ignored and the modem's pty opened in its place; the
            // options arrive const, so a copy is changed.
            SerialPortOptions o = given;
            o.HardwareFlow = false;
            return OpenSerialPort(modem.Pty(), o, text);
        },
        [](int32_t handle) { CloseSerialPort(handle); });

    // Lives outside the block below, so the handler thread still runs while the send component is
    // destroyed.
    ThreadSink sink;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    bool offThread = false, finished = false;
    {
        // Destruction runs in reverse: the send component goes first, then the port it uses, then
        // its owner.
        TFxComponentOwner form;
        TFxComPort port;
        port.SetComNumber(1);
        TFxSendFax send(&form);
        send.SetNoticeSink(&sink);
        send.SetComPort(&port);
        send.SetFaxClass(fcClass1);
        send.SetDesiredBPS(14400);
        send.SetStationID("Morvane Test");
        send.SetPhoneNumber("5550100");
        send.SetFaxFile(fax);
        const auto note = [&](const std::string& e) {
            std::lock_guard lock(m);
            // Sticky: one event on a wrong thread is enough to fail the check at the end.
            offThread = offThread || !sink.OnOwnThread();
            events.push_back(e);
        };
        send.OnFaxLog = [&](TFxCustomAbstractFax*, TFaxLogCode c) { note("log " + std::to_string(c)); };
        send.OnFaxError = [&](TFxCustomAbstractFax*, int32_t c) { note("error " + std::to_string(c)); };
        send.OnFaxFinish = [&](TFxCustomAbstractFax*, int32_t c) {
            // Must come before the lock below, as note locks m itself. It also puts the finish
            // event in the list before the waiting test can see finished.
            note("finish " + std::to_string(c));
            std::lock_guard lock(m);
            finished = true;
            cv.notify_all();
        };
        send.StartSendSession();
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(50), [&] { return finished; }));
        // Released before the port is closed and the component destroyed, so that a late event can
        // still lock m in note.
        lock.unlock();
        EXPECT_EQ(send.RemoteStationID(), "SOFT RECEIVER");
        port.SetOpen(false);
    }
    // The installed functions hold a reference to this test's modem, so they are removed before it
    // goes out of scope.
    SetPortDeviceFuncs(nullptr, nullptr);
    const std::string phaseE = modem.WaitFor("PHASE-E", 10000);
    EXPECT_NE(phaseE.find("PHASE-E 0 pages=1"), std::string::npos) << phaseE;
    // The whole list is compared, so an extra, missing or reordered event fails, and so does any
    // error event.
    EXPECT_EQ(events, (std::vector<std::string>{"log 1", "log 2", "finish 0"}));
    EXPECT_FALSE(offThread) << "every event ran on the handler thread";

    TIFF* t = TIFFOpen(rx.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    EXPECT_EQ(w, 1728u);
    TIFFClose(t);
}

// Destroying a receive component whose session waits for a call: the session
// is ended on the dispatch thread first, and the port closes cleanly.
TEST(SoftModemComponent, DestroyingAWaitingReceiveComponentStopsItsSessionFirst)
{
    InitFaxEngineUnit();
    SoftModemProcess modem;
    // With no far end there is no call, so the session stays in its waiting state until it is
    // destroyed.
    ASSERT_TRUE(modem.Start({"--far=none", "--time-limit=30"})) << SoftModemProcess::BinaryPath();
    SetPortDeviceFuncs(
        [&](const std::string&, const SerialPortOptions& given, std::string* text) {
            SerialPortOptions o = given;
            o.HardwareFlow = false;
            return OpenSerialPort(modem.Pty(), o, text);
        },
        [](int32_t handle) { CloseSerialPort(handle); });

    ThreadSink sink;
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false;
    int finishes = 0;
    // The owner and the port are declared outside the block because the port is used again after
    // the receive component is gone.
    TFxComponentOwner form;
    TFxComPort port;
    port.SetComNumber(1);
    {
        auto recv = std::make_unique<TFxReceiveFax>(&form);
        recv->SetNoticeSink(&sink);
        recv->SetComPort(&port);
        recv->SetFaxClass(fcClass1);
        recv->OnFaxStatus = [&](TFxCustomAbstractFax* cp, bool, bool) {
            // The cast holds because this handler is attached to a TFxReceiveFax only.
            if (static_cast<TFxReceiveFax*>(cp)->StatusCode() == fsWaitingForCall) {
                std::lock_guard lock(m);
                waiting = true;
                cv.notify_all();
            }
        };
        recv->OnFaxFinish = [&](TFxCustomAbstractFax*, int32_t) {
            std::lock_guard lock(m);
            ++finishes;
        };
        recv->StartReceiveSession();
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiting; }));
        // The handlers lock m, so holding it during the destruction could block the handler
        // thread.
        lock.unlock();
        const auto before = std::chrono::steady_clock::now();
        recv.reset();
        // The bound shows that destruction ends the wait instead of sitting it out.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    }
    // The port is free for the next user.
    port.SetOpen(false);
    // Opens through the functions installed above, so it has to come before they are removed.
    port.SetOpen(true);
    EXPECT_TRUE(port.Open());
    port.SetOpen(false);
    SetPortDeviceFuncs(nullptr, nullptr);
    // A marker behind anything still queued: once it has run, so has every late notice.
    EXPECT_EQ(sink.Send(
                  0, [] { return intptr_t{1}; }, 5000),
              std::optional<intptr_t>{1});
    // finishes is written under m on the handler thread, so it is read under m too. Destroying the
    // component must not report a finish.
    std::lock_guard lock(m);
    EXPECT_EQ(finishes, 0);
}
