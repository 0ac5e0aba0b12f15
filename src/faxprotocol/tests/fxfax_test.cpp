// The fax components on the scripted modems, on virtual time: a send and a
// receive with their events in order, the start refusals, the history file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "faxprotocol/fxfax.h"
#include "faxprotocol/tests/recvrig.h"
#include "faxprotocol/tests/sendfake.h"
#include "platform/serial/termiosport.h"
#include "testing/notices/queuednoticesink.h"

namespace {

using sendtest::FaxLineModem;

// Binary mode keeps each CR LF as it is in the file, so the history texts can be compared byte for
// byte. A file that cannot be opened gives an empty string, just as an empty file does, so a test
// that must tell the two apart has to check for existence as well.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A status display that records what it is asked to show.
class RecordingStatus : public TFxAbstractFaxStatus {
public:
    using TFxAbstractFaxStatus::TFxAbstractFaxStatus;
    void UpdateDisplay(bool First, bool Last) override { updates.push_back({First, Last}); }
    std::vector<std::pair<bool, bool>> updates;
};

// Every event of a component as a line of text, in order.
struct EventLog {
    std::vector<std::string> lines;
    // The handlers capture this log by address, so it has to outlive the component or at least its
    // events. Attach overwrites the four handlers; a test that later sets its own OnFaxLog gets no
    // more "log" lines here unless it calls the old handler itself.
    void Attach(TFxCustomAbstractFax& fax)
    {
        fax.OnFaxStatus = [this](TFxCustomAbstractFax*, bool first, bool last) {
            // Periodic statuses are many; only first and last ones are kept.
            if (first || last)
                lines.push_back(std::string("status ") + (first ? "first" : "last"));
        };
        fax.OnFaxLog = [this](TFxCustomAbstractFax*, TFaxLogCode c) { lines.push_back("log " + std::to_string(c)); };
        fax.OnFaxError = [this](TFxCustomAbstractFax*, int32_t c) { lines.push_back("error " + std::to_string(c)); };
        fax.OnFaxFinish = [this](TFxCustomAbstractFax*, int32_t c) { lines.push_back("finish " + std::to_string(c)); };
    }
    // Looks at the last line alone, and rfind with position 0 makes it a prefix test: "finish
    // -8074" counts, "status last" does not. Lines left from an earlier session would make it true
    // at once, so they have to be cleared before a second start.
    bool Finished() const { return !lines.empty() && lines.back().rfind("finish", 0) == 0; }
};

// A form with a port component whose device is a scripted modem.
struct ComponentRig : ::testing::Test {
    // Each test gets a directory of its own, named after it and emptied first. A history file or a
    // FAX0001.FXI left by an earlier run would otherwise change the expected texts and the counted
    // names.
    void SetUp() override
    {
        InitFaxEngineUnit();
        dir = testing_fx::ScratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVANE_HOME", dir.c_str(), 1);
        // Any port name opens the same device. The lambda reads modem at the time of the open, not
        // now, so a derived SetUp may assign it after this one has run, as long as it does so
        // before the first open.
        SetPortDeviceFuncs(
            [this](const std::string&, const SerialPortOptions&, std::string*) -> int32_t {
                ++opens;
                return RegisterPort(modem);
            },
            [](int32_t handle) { UnregisterPort(handle); });
        port.SetComNumber(1);
        // The clock of the history file stands still, so a FaxLogDateTime() taken at the end of a
        // test gives the same text as the entries written during it.
        SetFaxLogClock([] { return std::time_t{1700000000}; });
    }
    void TearDown() override
    {
        // The port is closed while the device functions are still set, so that its handle can go
        // back through UnregisterPort; with the order turned round there would be no function left
        // to close it with.
        port.SetOpen(false);
        SetPortDeviceFuncs(nullptr, nullptr);
        SetFaxLogClock(nullptr);
        ::unsetenv("MORVANE_HOME");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // The order of the members counts: ScopedClock refers to clock and so comes after it, which
    // also makes it go first. As base members, form and port outlive the fax component held by a
    // derived fixture.
    VirtualClock clock;
    ScopedClock use{clock};
    std::shared_ptr<FakeModemPort> modem;
    int opens = 0;
    TFxComponentOwner form;
    TFxComPort port;
    std::string dir;
};

// ---------------------------------------------------------------------------
// Sending

struct SendComponent : ComponentRig {
    void SetUp() override
    {
        ComponentRig::SetUp();
        line = std::make_shared<FaxLineModem>(clock, FaxLineModem::C1);
        // The rig's device function hands out modem, while the tests work through line, which has
        // the type with dials, pages and dialReply. Both point to one object, so what a test sets
        // on line is what the component talks to.
        modem = line;
        fax = std::make_unique<TFxSendFax>(&form);
        fax->SetComPort(&port);
        fax->SetFaxClass(fcClass1);
        fax->SetDesiredBPS(14400);
        fax->SetStationID("OUR ID");
        events.Attach(*fax);
        file = Path("one.FXI");
        sendtest::WriteFxi(file, {sendtest::PatternPage(20, 1)});
    }
    void TearDown() override
    {
        // The component goes before the base closes the port and removes the device functions,
        // because it is still linked to that port. Displays and logs that are locals of a test
        // body are gone already by then, so the component has to survive losing them.
        fax.reset();
        ComponentRig::TearDown();
    }
    bool RunToFinish()
    {
        // The limit of 30 * 60 * 1000 = 1,800,000 ms is half an hour on the virtual clock, not a
        // real wait. It bounds a session that would not finish, and the ASSERT_TRUE around the
        // call then stops the test.
        return line->RunUntil([&] { return events.Finished(); }, 30LL * 60 * 1000);
    }

    std::shared_ptr<FaxLineModem> line;
    std::unique_ptr<TFxSendFax> fax;
    EventLog events;
    std::string file;
};

TEST_F(SendComponent, OneFaxWithEveryEventInOrderAndAgainOnTheNextStart)
{
    // Both are created after the component and are linked through their common owner, without a
    // call to link them. They are locals, so they are destroyed before TearDown resets the
    // component.
    RecordingStatus status(&form);
    TFxFaxLog log(&form);
    EXPECT_EQ(fax->StatusDisplay(), &status) << "a display dropped on the form later is linked";
    EXPECT_EQ(status.Fax(), fax.get());
    EXPECT_EQ(log.Fax(), fax.get());
    log.SetFaxHistoryName(Path("FAXHIST.HIS"));
    fax->SetPhoneNumber("5551234");
    fax->SetFaxFile(file);
    // The port component gets the line settings the engine needs.
    EXPECT_EQ(port.Baud(), 19200);
    EXPECT_EQ(port.HWFlowOptions, hwfUseRTS | hwfRequireCTS);
    EXPECT_EQ(port.OutSize, 8192);

    fax->StartSendSession();
    ASSERT_TRUE(RunToFinish());
    // One success gives one start and one OK log code between the first and the last status, and
    // the finish comes after everything else. The periodic statuses in between were dropped by
    // EventLog.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"status first", "log 1", "log 2", "status last", "finish 0"}));
    EXPECT_EQ(line->pages.size(), 1u);
    EXPECT_EQ(fax->StatusCode(), fsFinished);
    EXPECT_EQ(fax->RemoteStationID(), "FAR END 1");
    EXPECT_EQ(fax->NegotiatedBPS(), 14400);
    EXPECT_FALSE(fax->SessionRunning());
    ASSERT_FALSE(status.updates.empty());
    EXPECT_EQ(status.updates.front(), std::make_pair(true, false));
    EXPECT_EQ(status.updates.back(), std::make_pair(false, true));

    const std::string dt = FaxLogDateTime();
    // The expected text holds two entries: the start line names the file and the number dialled,
    // the closing line the station ID that the far end sent. The blank line comes after the
    // closing line, so it parts one call from the next.
    EXPECT_EQ(ReadAll(Path("FAXHIST.HIS")), "Transmit " + file + " to 5551234 started at " + dt + "\r\n" +
                                                "Transmit to " + fax->RemoteStationID() + " finished OK at " + dt +
                                                " 0\r\n\r\n");

    // Without OnFaxNext every start hands out the same fax once.
    events.lines.clear();
    // The log was cleared first because the old "finish 0" would have satisfied Finished() before
    // the second session did anything. The totals then show exactly one more call: pages go from 1
    // to 2, and dials reach 2.
    fax->StartSendSession();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(events.lines.back(), "finish 0");
    EXPECT_EQ(line->pages.size(), 2u);
    EXPECT_EQ(line->dials, 2);
}

TEST_F(SendComponent, NextFaxHandlerChoosesTheFaxesAndAFailureIsLogged)
{
    TFxFaxLog log(&form);
    log.SetFaxHistoryName(Path("h.his"));
    line->dialReply = "BUSY";
    // With one attempt the first BUSY is final. More attempts would put the session into its wait
    // for a redial, and the failure would be logged later.
    fax->SetDialAttempts(1);
    int asked = 0;
    // The handler is asked before each fax and gets three empty strings. The first time it fills
    // in a number and a file; the second time it leaves them empty, which ends the session, hence
    // two questions for one fax. A handler that always filled them in would keep the session
    // going.
    fax->OnFaxNext = [&](TFxCustomAbstractFax*, std::string& phone, std::string& f, std::string& cover) {
        EXPECT_TRUE(phone.empty() && f.empty() && cover.empty());
        if (asked++ == 0) {
            phone = "777";
            f = file;
        }
    };
    fax->StartSendSession();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(fax->PhoneNumber(), "");
    // The error comes before the failure's log entry and the last status, and the finish repeats
    // its code. Here a failed fax ends with the same -8074 that was reported as the error,
    // although the handler was asked once more in between.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"status first", "log 1", "error -8074", "log 3", "status last",
                                                      "finish -8074"}));
    const std::string dt = FaxLogDateTime();
    EXPECT_EQ(ReadAll(Path("h.his")), "Transmit " + file + " to 777 started at " + dt + "\r\n" + "Transmit failed at " +
                                          dt + "\r\n  (" + ErrorText(ecFaxBusy) + ") " +
                                          std::to_string(fax->LastHangupCode()) + "\r\n\r\n");
}

TEST_F(SendComponent, StartAndProbeRefusals)
{
    // Turns a throw into its code, with 0 for a call that went through, so a refusal that does not
    // come fails the comparison instead of ending the test. Exceptions not derived from
    // EFxException pass through.
    const auto codeOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EFxException& e) {
            return e.ErrorCode;
        }
        return 0;
    };
    fax->SetPhoneNumber("1");
    fax->SetFaxFile(file);

    // Without an owner there is no form on which to find a port. This component has no number and
    // no file either, yet the error is the one for the port.
    TFxSendFax unlinked(nullptr);
    EXPECT_EQ(codeOf([&] { unlinked.StartSendSession(); }), ecPortNotAssigned);
    EXPECT_EQ(codeOf([&] { unlinked.ProbeFaxClasses(); }), ecPortNotAssigned);
    EXPECT_THROW(unlinked.StartSendSession(), EPortNotAssigned);

    // One property is made wrong at a time and put right before the next check, so each code can
    // come from one cause alone. With the layer restored, 4096 bytes of output buffer are refused,
    // while 8192, the size set by linking the port, let the later start through.
    port.DeviceLayer = dlWinsock;
    EXPECT_EQ(codeOf([&] { fax->StartSendSession(); }), ecCannotUseWithWinSock);
    port.DeviceLayer = dlWin32;
    port.OutSize = 4096;
    EXPECT_EQ(codeOf([&] { fax->StartSendSession(); }), ecOutputBufferTooSmall);
    EXPECT_THROW(fax->ProbeFaxClasses(), EOutputBufferTooSmall);
    EXPECT_EQ(line->commands, std::vector<std::string>{}) << "nothing was started";
    EXPECT_TRUE(events.lines.empty());
    port.OutSize = 8192;

    // A start while the session runs is refused and leaves the call alone.
    fax->StartSendSession();
    // The second start has to fail without disturbing the first: the call still finishes with 0,
    // and a single dial shows that the refusal did not begin another one.
    ASSERT_TRUE(fax->SessionRunning());
    EXPECT_EQ(codeOf([&] { fax->StartSendSession(); }), ecAlreadyOpen);
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(events.lines.back(), "finish 0");
    EXPECT_EQ(line->dials, 1);
}

TEST_F(SendComponent, AbortEndsTheCallOnTheDispatcher)
{
    fax->AbortSession(); // nothing runs: nothing happens
    EXPECT_TRUE(events.lines.empty());

    // A busy line with attempts left makes the session wait in fsBusyWaiting between two dials,
    // which gives the test a steady state in which to abort.
    line->dialReply = "BUSY";
    fax->SetDialAttempts(3);
    fax->SetPhoneNumber("1");
    fax->SetFaxFile(file);
    fax->StartSendSession();
    ASSERT_TRUE(line->RunUntil([&] { return fax->StatusCode() == fsBusyWaiting; }, 600000));
    fax->AbortSession();
    // The cancel waits for the dispatcher; the machine has not run yet.
    EXPECT_FALSE(events.Finished());
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(events.lines.back(), "finish " + std::to_string(ecCancelRequested));
    EXPECT_EQ(fax->StatusCode(), fsUserAbort);
    fax->AbortSession(); // after the finish: nothing
    line->Run(5000);
    // The 5000 ms of further running give a second finish time to turn up. Counting over the whole
    // log, rather than looking at its last line, shows that the two aborts together produced a
    // single finish; -6005 is the value of ecCancelRequested.
    EXPECT_EQ(std::count(events.lines.begin(), events.lines.end(), "finish -6005"), 1);
}

// ---------------------------------------------------------------------------
// Receiving

struct ReceiveComponent : ComponentRig {
    void SetUp() override
    {
        ComponentRig::SetUp();
        scripted = std::make_shared<LoggingModem>(clock);
        modem = scripted;
        // Plays the script strictly in order: a command is compared with the step at next and no
        // other, and a match sends that step's replies and moves on. A command that does not
        // match, or comes after the last step, gets OK after 10 ms and leaves next where it is.
        // Setup commands therefore need no step, and with "ATA" due they cannot use up the call.
        scripted->OnCommand = [this](FakeModemPort& m, const std::string& cmd) {
            commands.push_back(cmd);
            if (next < script.size() && recvtest::Matches(script[next].Command, cmd)) {
                for (const recvtest::Chunk& c : script[next].Replies)
                    m.SendToDte(c.Bytes, c.DelayMs);
                ++next;
            } else {
                m.SendToDte(recvtest::L("OK"), 10);
            }
            return true;
        };
        fax = std::make_unique<TFxReceiveFax>(&form);
        fax->SetComPort(&port);
        fax->SetFaxClass(fcClass2);
        fax->SetDestinationDir(dir);
        events.Attach(*fax);
    }
    void TearDown() override
    {
        fax.reset();
        ComponentRig::TearDown();
    }
    // One Class 2 call of one page.
    void OneCall()
    {
        using recvtest::L;
        // The page goes over the line as Class 2 data: bits reversed, DLE bytes stuffed, and DLE
        // ETX as the end mark. The stuffing keeps a 0x10 inside the page from being taken for the
        // start of that mark. After it come the page status and the +FET:2 that says no page
        // follows.
        const std::string page = recvtest::Stuff(recvtest::Reversed(recvtest::PageData(5, 1))) + "\x10\x03" +
                                 L("+FPTS:1") + L("+FET:2") + L("OK");
        // A call takes three steps: the answer with the remote ID, the page, and a second AT+FDR
        // that brings the hang-up instead of another page. Steps are appended, so calling OneCall
        // twice scripts two calls one after the other.
        script.push_back({"ATA", {{500, L("+FCON") + L("+FTSI:REMOTE R") + L("OK")}}});
        script.push_back({"AT+FDR", {{100, L("CONNECT")}, {300, page}}});
        script.push_back({"AT+FDR", {{100, L("+FHNG:0") + L("OK")}}});
    }
    bool WaitingForRing()
    {
        return scripted->RunUntil([&] { return fax->StatusCode() == fsWaitingForCall; }, 60000);
    }

    std::shared_ptr<LoggingModem> scripted;
    std::vector<recvtest::Step> script;
    std::size_t next = 0;
    std::vector<std::string> commands;
    std::unique_ptr<TFxReceiveFax> fax;
    EventLog events;
};

TEST_F(ReceiveComponent, OneFaxCountedNameAndEveryEventInOrder)
{
    TFxFaxLog log(&form);
    log.SetFaxHistoryName(Path("FAXHIST.HIS"));
    // Ends the session after one received fax. Without it the component would go back to waiting
    // for a ring and no finish would come by itself.
    fax->SetOneFax(true);
    std::string started;
    // Wraps the handler set by Attach instead of replacing it, so the "log" lines are still
    // collected. The init capture copies the old handler before the assignment overwrites it. The
    // file name has to be taken at the start code, because FaxFile() is empty again once the fax
    // is done.
    fax->OnFaxLog = [&, old = fax->OnFaxLog](TFxCustomAbstractFax* cp, TFaxLogCode c) {
        if (c == lcReceiveStart)
            started = fax->FaxFile();
        old(cp, c);
    };
    int accepts = 0;
    fax->OnFaxAccept = [&](TFxCustomAbstractFax*, bool& accept) {
        EXPECT_TRUE(accept);
        ++accepts; // left as it came: the call is taken
    };
    OneCall();
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    // While the session waits for a ring it is registered exactly once; after the finish the count
    // must be back at 0.
    EXPECT_EQ(scripted->registered, 1);
    scripted->SendLineToDte("RING", 100);
    ASSERT_TRUE(scripted->RunUntil([&] { return events.Finished(); }, 120000));

    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(started, dir + "/FAX0001.FXI");
    EXPECT_TRUE(fax->FaxFile().empty()) << "cleared after the receive log";
    EXPECT_TRUE(std::filesystem::exists(dir + "/FAX0001.FXI"));
    // Unlike a send, a receive brings no "status last" line before its finish.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"status first", "log 4", "log 5", "finish 0"}));
    EXPECT_EQ(scripted->registered, 0);
    const std::string dt = FaxLogDateTime();
    EXPECT_EQ(ReadAll(Path("FAXHIST.HIS")), "Receive " + started + " from REMOTE R started at " + dt + "\r\n" +
                                                "Receive finished OK at " + dt + "\r\n\r\n");
}

TEST_F(ReceiveComponent, RefusedCallNamedFilesAndTheSkipEntry)
{
    TFxFaxLog log(&form);
    log.SetFaxHistoryName(Path("FAXHIST.HIS"));
    fax->SetOneFax(true);
    fax->OnFaxAccept = [](TFxCustomAbstractFax*, bool& accept) { accept = false; };
    fax->OnFaxName = [&](TFxCustomAbstractFax*, std::string& name) { name = dir + "/mine.fxi"; };
    OneCall();
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    scripted->SendLineToDte("RING", 100);
    const auto skipped = [&] { return std::count(events.lines.begin(), events.lines.end(), "log 6") == 1; };
    // Both conditions are needed: the status was fsWaitingForCall before the ring already, so that
    // half alone would be true at once. Together they mean that the call was skipped and the
    // session has gone back to waiting.
    ASSERT_TRUE(scripted->RunUntil([&] { return skipped() && fax->StatusCode() == fsWaitingForCall; }, 120000));
    EXPECT_FALSE(events.Finished()) << "a refused call is no fax: the session waits for the next";
    fax->AbortSession();
    ASSERT_TRUE(scripted->RunUntil([&] { return events.Finished(); }, 60000));
    // The skip is the whole history: a refused call leaves no "started" line, and the abort that
    // ends the session adds no entry. Nor is a file created under the name the handler offers.
    EXPECT_EQ(ReadAll(Path("FAXHIST.HIS")), "Receive skipped at " + FaxLogDateTime() + "\r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/mine.fxi"));
}

TEST_F(ReceiveComponent, ProbeWhileRunningStartRefusedAbortAndDestroy)
{
    // A probe before the session asks the modem.
    scripted->OnCommand = [this, old = scripted->OnCommand](FakeModemPort& m, const std::string& cmd) {
        // Answers the class question itself and passes other commands to the scripted handler,
        // which would have replied with a bare OK and so with no list of classes.
        if (cmd == "AT+FCLASS=?") {
            commands.push_back(cmd);
            m.SendToDte(recvtest::L("0,1,2") + recvtest::L("OK"), 10);
            return true;
        }
        return old(m, cmd);
    };
    EXPECT_EQ(fax->ProbeFaxClasses(), fcsClass1 | fcsClass2);

    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    // Two equal counts around the second probe prove that its answer came from memory: a command
    // sent now would reach a modem that is waiting for a ring.
    const std::size_t asked = commands.size();
    EXPECT_EQ(fax->ProbeFaxClasses(), fcsClass1 | fcsClass2) << "the last probe's set";
    EXPECT_EQ(commands.size(), asked) << "the modem is left alone while the session runs";
    EXPECT_THROW(fax->StartReceiveSession(), EAlreadyOpen);
    EXPECT_EQ(scripted->registered, 1);

    fax->AbortSession();
    ASSERT_TRUE(scripted->RunUntil([&] { return events.Finished(); }, 60000));
    EXPECT_EQ(events.lines.back(), "finish " + std::to_string(ecCancelRequested));
    EXPECT_EQ(scripted->registered, 0);

    // Destroying a component with a running session stops and unregisters it
    // first; no event reaches the component after it has gone.
    events.lines.clear();
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    ASSERT_EQ(scripted->registered, 1);
    // A marker in place of a flag: any event that came after the destruction would be appended
    // behind it, and the last line would no longer be "destroyed". The RING and 10,000 ms of
    // running give such an event its chance.
    events.lines.push_back("destroyed");
    fax.reset();
    EXPECT_EQ(scripted->registered, 0);
    scripted->SendLineToDte("RING", 10);
    scripted->Run(10000);
    EXPECT_EQ(events.lines.back(), "destroyed");
}

// ---------------------------------------------------------------------------
// The history file alone

TEST(FaxHistory, EmptyNameUnwritableFileAndOtherKinds)
{
    TFxComponentOwner form;
    TFxSendFax send(&form);
    TFxReceiveFax recv(&form);
    // Having no owner, this log is not linked to either component by itself, so SetFax below
    // decides which kind of entry it writes.
    TFxFaxLog log(nullptr);
    const std::string dir = testing_fx::ScratchDir() + "/FaxHistory";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/FAXHIST.HIS";
    EXPECT_EQ(log.FaxHistoryName(), "FAXHIST.HIS");

    // No name: nothing is touched.
    log.SetFax(&send);
    log.SetFaxHistoryName("");
    log.WriteHistory(lcSendStart);

    // A log code of the other kind opens the file (creating it) and writes nothing.
    log.SetFaxHistoryName(file);
    log.WriteHistory(lcReceiveOk);
    // Existence is checked apart from the contents, since ReadAll returns an empty string for a
    // missing file too.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadAll(file), "");
    log.SetFax(&recv);
    log.WriteHistory(lcSendOk);
    log.WriteHistory(lcReceiveFail);
    // The lcSendOk before it wrote nothing, as the log is now linked to a receiver. A failed
    // receive gives the error text in brackets without a hang-up code behind it, which a failed
    // send does have.
    EXPECT_EQ(ReadAll(file), "Receive failed at " + FaxLogDateTime() + "\r\n  (" + ErrorText(0) + ")\r\n\r\n");
    EXPECT_EQ(HistoryPrefix(lcSendFail), "Transmit ");
    EXPECT_EQ(HistoryPrefix(lcReceiveStart), "Receive ");

    // A file that cannot be created raises the I/O error out of the log
    // handling when called directly; through a notice the entry is lost and
    // the event still follows.
    log.SetFaxHistoryName(dir + "/missing/FAXHIST.HIS");
    EXPECT_THROW(log.WriteHistory(lcReceiveOk), EInOutError);
    recv.SetFaxLog(&log);
    int logs = 0;
    recv.OnFaxLog = [&](TFxCustomAbstractFax*, TFaxLogCode) { ++logs; };
    // The notice path swallows the exception that the direct call above lets out, so a history
    // file that cannot be written does not break the session.
    EXPECT_NO_THROW(recv.HandleNotice(FXM_LOG, lcReceiveOk));
    EXPECT_EQ(logs, 0) << "the history failure ends the log handling before the event";
    std::filesystem::remove_all(dir);
}

TEST(FaxComponents, DefaultsLinksAndStreaming)
{
    TFxComponentOwner form;
    // Here the display and the log exist before the fax component, the other way round from the
    // send test; linking has to work in both orders.
    RecordingStatus first(&form);
    TFxFaxLog log(&form);
    TFxSendFax send(&form);
    EXPECT_EQ(send.StatusDisplay(), &first);
    EXPECT_EQ(send.FaxLog(), &log);
    RecordingStatus second(&form);
    EXPECT_EQ(send.StatusDisplay(), &first) << "a second display leaves the first linked";
    EXPECT_EQ(second.Fax(), nullptr);

    EXPECT_TRUE(send.DetectBusy());
    EXPECT_TRUE(send.ToneDial());
    EXPECT_EQ(send.DialWait(), 60);
    EXPECT_EQ(send.DialAttempts(), 3);
    EXPECT_EQ(send.DialRetryWait(), 60);
    EXPECT_EQ(send.MaxSendCount(), 50);
    EXPECT_EQ(send.BufferMinimum(), 1000);
    EXPECT_TRUE(send.SafeMode());
    EXPECT_EQ(send.FaxClass(), fcUnknown);
    EXPECT_EQ(send.DesiredBPS(), 9600);
    EXPECT_FALSE(send.DesiredECM());
    EXPECT_EQ(send.FaxFileExt(), "FXI");
    EXPECT_EQ(send.DialAttempt(), 1);
    // Texts that are too long are cut without an error: 24 characters of station ID become 20, and
    // 50 of dial prefix become 40.
    send.SetStationID("123456789012345678901234");
    EXPECT_EQ(send.StationID(), "12345678901234567890");
    send.SetDesiredECM(true);
    EXPECT_TRUE(send.DesiredECM());
    send.SetDialPrefix(std::string(50, '9'));
    EXPECT_EQ(send.DialPrefix(), std::string(40, '9'));
    send.SetDialWait(30);
    EXPECT_EQ(send.DialWait(), 30);
    send.SetInitBaud(9600); // no port yet: stored for the next call
    EXPECT_EQ(send.InitBaud(), 9600);
    send.SetExitOnError(true);
    EXPECT_TRUE(send.ExitOnError());
    EXPECT_FALSE(send.AbortNoConnect());

    TFxReceiveFax recv(&form);
    EXPECT_EQ(recv.FaxClass(), fcDetect);
    EXPECT_EQ(recv.AnswerOnRing(), 1);
    EXPECT_FALSE(recv.FaxAndData());
    EXPECT_EQ(recv.StatusInterval(), 1);
    // A definition without the streamed marker gets 1 second whatever it says.
    recv.SetComponentLoading(true);
    recv.SetStatusInterval(7);
    recv.Loaded();
    EXPECT_EQ(recv.StatusInterval(), 1);
    // The same steps as before, with the marker read in between: now the 7 survives Loaded(),
    // where it was replaced by 1 without the marker.
    recv.SetComponentLoading(true);
    recv.ReadFakeProperty(1);
    recv.SetStatusInterval(7);
    recv.Loaded();
    EXPECT_EQ(recv.StatusInterval(), 7);
    EXPECT_EQ(recv.WriteFakeProperty(), 1);

    EXPECT_EQ(recv.StatusDisplay(), &second) << "the free display goes to the next fax component";
    {
        RecordingStatus third(&form);
        auto other = std::make_unique<TFxSendFax>(&form);
        EXPECT_EQ(other->StatusDisplay(), &third);
        {
            // The send component has a log, while recv and other have none. The new one goes to
            // recv, which was created earlier.
            TFxFaxLog shortLived(&form);
            EXPECT_EQ(recv.FaxLog(), &shortLived) << "the first fax component without a log takes it";
        }
        EXPECT_EQ(recv.FaxLog(), nullptr) << "a log that goes is unlinked";
        other.reset();
        EXPECT_EQ(third.Fax(), nullptr) << "a fax component that goes is unlinked from its display";
    }
}

} // namespace

namespace {

// Through a sink that answers late, as a busy user-interface thread does: a
// late answer is dropped, posted notices wait for the event loop, and nothing
// reaches a component that has gone.
TEST_F(ReceiveComponent, LateAnswersAreDroppedAndPostedNoticesWait)
{
    QueuedNoticeSink sink;
    // The question for a file name times out at this sink, so the engine goes on without an answer
    // while the question itself stays queued.
    sink.TimeOut = {FXM_FAXNAME};
    fax->SetNoticeSink(&sink);
    fax->SetOneFax(true);
    int named = 0;
    fax->OnFaxName = [&](TFxCustomAbstractFax*, std::string& name) {
        ++named;
        name = dir + "/late.fxi";
    };
    OneCall();
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    scripted->SendLineToDte("RING", 100);
    // Waits for the session and not for events.Finished(): the finish notice stays in the sink
    // until RunPending, so the event log could not end this wait.
    ASSERT_TRUE(scripted->RunUntil([&] { return !fax->SessionRunning(); }, 120000));
    EXPECT_EQ(named, 0) << "the name handler has not run yet";
    EXPECT_FALSE(events.Finished()) << "the finish notice waits for the event loop";
    EXPECT_TRUE(std::filesystem::exists(dir + "/FAX0001.FXI")) << "the engine named the file itself";

    // Runs the queued notices. The name handler is called now and sets late.fxi, but the fax
    // already lies in FAX0001.FXI, so the answer has no effect; the finish event follows.
    sink.RunPending();
    EXPECT_EQ(named, 1);
    EXPECT_EQ(events.lines.back(), "finish 0");
    EXPECT_FALSE(std::filesystem::exists(dir + "/late.fxi"));

    // The sink is changed only while no session runs.
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    EXPECT_THROW(fax->SetNoticeSink(nullptr), EInternal);
    fax->AbortSession();
    ASSERT_TRUE(scripted->RunUntil([&] { return !fax->SessionRunning(); }, 60000));
    // Makes sure that something is still queued; with an empty queue the comparison after the
    // component's end would prove nothing.
    ASSERT_GT(sink.PendingCount(), 0u);
    const std::vector<std::string> before = events.lines;
    EventLog* log = &events;
    // Destroyed here and not in TearDown, because the sink is a local of this test and would be
    // gone by then. The reset in TearDown then finds an empty pointer.
    fax.reset();
    sink.RunPending(); // the finish of a component that has gone
    EXPECT_EQ(log->lines, before);
}

} // namespace

namespace {

TEST_F(ReceiveComponent, CallsWithoutANameHandlerGetCountedNames)
{
    std::vector<std::string> names;
    // Replaces the handler from Attach, so no "log" lines are collected in this test. The finish
    // handler stays in place, and Finished() still works.
    fax->OnFaxLog = [&](TFxCustomAbstractFax*, TFaxLogCode c) {
        if (c == lcReceiveStart)
            names.push_back(fax->FaxFile());
    };
    OneCall();
    OneCall();
    fax->StartReceiveSession();
    ASSERT_TRUE(WaitingForRing());
    for (int call = 0; call < 2; ++call) {
        scripted->SendLineToDte("RING", 100);
        // The count of names tells the rounds apart: the first waits for 1 name, the second for 2,
        // each with the session back at waiting. The status alone would already hold when the ring
        // is sent.
        ASSERT_TRUE(scripted->RunUntil(
            [&] { return names.size() == static_cast<std::size_t>(call + 1) && fax->StatusCode() == fsWaitingForCall; },
            120000));
    }
    EXPECT_EQ(names, (std::vector<std::string>{dir + "/FAX0001.FXI", dir + "/FAX0002.FXI"}));
    EXPECT_TRUE(fax->SessionRunning()) << "without OneFax the session waits for the next call";
    fax->AbortSession();
    // The session is brought to its end while names, which the log handler writes to, still
    // exists.
    ASSERT_TRUE(scripted->RunUntil([&] { return events.Finished(); }, 60000));
}

} // namespace
