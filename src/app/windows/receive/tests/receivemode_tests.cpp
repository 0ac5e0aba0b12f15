// Receive mode on a scripted modem (virtual time) with a scripted receive
// component: the toggling command and its failures, the event handlers as
// tables of event sequences, the records, the sound, and printing on arrival
// through a recording print device.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "app/services/settings.h"
#include "app/windows/receive/receivemode.h"
#include "app/windows/receive/receivestatus.h"
#include "app/windows/receive/receivetexts.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "platform/ui/qtuiservices.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"
#include "receivetestkit.h"
#include "testing/receive/scriptedreceivefax.h"
#include "testing/app/modemfixture.h"
#include "testing/image/fxitiff.h"

namespace {

namespace fs = std::filesystem;

// A print device that keeps what it is asked to print.
class TRecordingPrintDevice : public FaxPrintDevice {
public:
    std::vector<int> Jobs; // sheets of each ended job
    std::vector<std::string> Titles;
    int Aborts = 0;
    bool HeldBusy = false; // another program's job runs
    // Called as each sheet begins, while the job is still open, so a test can let faxes arrive or
    // press Abort in the middle of a print.
    std::function<void()> OnSheet;

    std::string Title() const override { return title_; }
    void SetTitle(const std::string& t) override { title_ = t; }
    // The first sheet is counted here and the others in NewPage: a fax of three pages gives 1 + 2
    // = 3, which EndDoc puts into Jobs.
    bool BeginDoc() override
    {
        if (printing_ || HeldBusy)
            return false;
        // Set before OnSheet runs, so a print attempted from inside the hook finds the device busy
        // and is refused.
        printing_ = true;
        sheets_ = 1;
        if (OnSheet)
            OnSheet();
        return true;
    }
    bool EndDoc() override
    {
        if (!printing_)
            return false;
        printing_ = false;
        Jobs.push_back(sheets_);
        Titles.push_back(title_);
        return true;
    }
    // An aborted job leaves no entry in Jobs or Titles; it shows in Aborts alone.
    void Abort() override
    {
        printing_ = false;
        ++Aborts;
    }
    // HeldBusy makes the device look occupied although no job was begun on it, which is how
    // another program's print appears to the queue.
    bool Printing() const override { return printing_ || HeldBusy; }
    void NewPage() override
    {
        ++sheets_;
        if (OnSheet)
            OnSheet();
    }
    // The page measures are fixed and the drawing calls below do nothing, because the tests judge
    // a print by its jobs, sheets and titles, not by what is drawn.
    TPrinterOrientation Orientation() const override { return poPortrait; }
    int PageWidth() const override { return 1000; }
    int PageHeight() const override { return 1400; }
    void SetFont(const TFxFont&, int) override {}
    int TextHeight(const std::string&) override { return 10; }
    void TextRect(const TPrintRect&, int, int, const std::string&) override {}
    void DrawLine(int, int, int, int) override {}
    void StretchBitmap(int, int, int, int, const MonoBitmap&) override {}

private:
    std::string title_;
    bool printing_ = false;
    int sheets_ = 0;
};

// A fax file of `pages` raw normal-resolution pages of a few coded lines.
void WriteFax(const std::string& path, int pages)
{
    // A row is 216 bytes because 216 * 8 = 1728, the line width in pixels given to the encoder
    // below.
    std::vector<testing_fx::Row> rows(20, testing_fx::Row(216, 0));
    // Row y gets its mark in byte y, so no two lines are alike. This needs fewer rows than a row
    // has bytes: 20 against 216.
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y][y] = 0xF0;
    std::vector<uint8_t> data = testing_fx::EncodeRowsPlain(rows, 1728);
    // The end-of-page record is part of the page's data, so it has to be appended before
    // DataLength is taken from the size of the buffer.
    data.insert(data.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    FxiFileHeader h;
    h.StationId = "TEST";
    h.PageCount = static_cast<uint16_t>(pages);
    uint8_t head[kFxiFileHeaderSize];
    h.Serialize(head);
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    // The pages share the same coded data, each behind a page header of its own. The loop must
    // write as many pages as the file header's PageCount announces.
    for (int p = 0; p < pages; ++p) {
        FxiPageHeader ph;
        ph.DataLength = static_cast<uint32_t>(data.size());
        ph.Flags = 0;
        uint8_t page[kFxiPageHeaderSize];
        ph.Serialize(page);
        f.write(reinterpret_cast<const char*>(page), sizeof page);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
}

// Runs a real TReceiveMode against a scripted port, a scripted component and a fake user
// interface. Start() turns receive mode on, a test then fires events through fax, and
// ui.RunPosted() runs what the handlers left for later.
class ReceiveModeTest : public ModemPortTest {
protected:
    void SetUp() override
    {
        ModemPortTest::SetUp(); // a data folder of the test's own
        home = ProgramDir();
        // The settings are one global object, so they are put back to their defaults here and
        // again in TearDown; otherwise one test's values would reach the next.
        AppSettings = TAppSettings{};
        AppSettings.Modem.ComPort = 1; // COM2
        folder = home + "receive";
        fs::create_directories(folder);
        host = std::make_unique<THost>(home);
        // ScriptedComponent sets fax to the component it makes. The mode owns that component, so
        // fax dangles as soon as mode is reset.
        mode = std::make_unique<TReceiveMode>(*host, ScriptedComponent(fax));
        mode->SetReceiveFolder(folder);
        // The print device is replaced for the whole process, so the previous one is kept for
        // TearDown to put back.
        previousDevice = SetSystemFaxPrintDevice(&printer);
    }
    void TearDown() override
    {
        // The mode goes first: it holds a reference to the host and may still use the recording
        // printer, so both must outlive it.
        mode.reset();
        host.reset();
        SetSystemFaxPrintDevice(previousDevice);
        AppSettings = TAppSettings{};
        ModemPortTest::TearDown();
    }

    using THost = TTestHost;

    // A modem on COMn answering "OK" to the given commands.
    TScriptedModem Modem(int com, const std::vector<std::string>& answered)
    {
        // Only the commands passed in get a reply here, so a test has to list every command it
        // wants answered, including those sent at the stop.
        TScriptedModem m = ModemOn(com);
        for (const std::string& c : answered)
            m.AddReply(c, "OK", 20);
        return m;
    }

    // Receive mode on, on a modem that answers.
    void Start()
    {
        // COM2 matches the ComPort setting of 1 made in SetUp. The modem is kept in the fixture,
        // so a test can read its Commands() after this method has returned.
        modem = Modem(2, {"AT"});
        mode->ReceiveButtonClick();
        // A failed ASSERT leaves this helper only; the calling test still runs on.
        ASSERT_TRUE(host->State.ReceiveMode);
    }

    std::vector<QString> MessageTexts() const
    {
        std::vector<QString> out;
        for (const TMessageRequest& r : ui.Messages)
            out.push_back(r.Text);
        return out;
    }

    std::string home; // ends in "/"
    // Posted work waits here until RunPosted(), which lets a test look at the state between a
    // handler's return and the work it put off. SetUp does not rebuild this object, so recorded
    // messages pile up within a test.
    TFakeUi ui;
    TRecordingPrintDevice printer;
    FaxPrintDevice* previousDevice = nullptr;
    std::string folder;
    std::unique_ptr<THost> host;
    // Not owned: it points at the component inside mode.
    TScriptedReceiveComponent* fax = nullptr;
    std::unique_ptr<TReceiveMode> mode;
    std::optional<TScriptedModem> modem;
};

// ---------------------------------------------------------------------------
// Starting and stopping

TEST_F(ReceiveModeTest, StartSetsTheComponentUpFromTheSettingsAndStopUndoesIt)
{
    // This setting counts from zero, as ComPort does: 1 reaches the component as "class 2".
    AppSettings.Modem.FaxClassReceive = 1;
    AppSettings.User.Fax = "+1 555 0100";
    AppSettings.Receive.AnswerOnRing = 3;
    AppSettings.Modem.MaximumBPSReceive = 14400;
    AppSettings.Receive.ECMReceive = true;
    AppSettings.Modem.InitStringReceive = "&F";
    AppSettings.Resetting.String = "Z";
    AppSettings.Resetting.AfterString = "&F0";
    // "AT&F0" belongs to the stop, but its reply has to be in place already, since the same modem
    // serves the whole test.
    modem = Modem(2, {"AT", "ATZ", "AT&F0"});

    mode->ReceiveButtonClick();

    EXPECT_TRUE(host->State.ReceiveMode);
    EXPECT_EQ(host->IncomingShown, 1);
    EXPECT_EQ(host->Caption, "STOP");
    EXPECT_EQ(host->Hint, "Stop receiving faxes");
    // The whole list is compared, order included: the component must have all its settings before
    // "start", which comes last.
    EXPECT_EQ(fax->Calls, (std::vector<std::string>{"class 2", "station +1 555 0100", "rings 3", "bps 14400", "ecm 1",
                                                    "init AT&F", "start"}));
    // The init string is missing here because it was handed to the component instead of being sent
    // on the port. The after string is missing because it waits for the stop.
    EXPECT_EQ(modem->Commands(), (std::vector<std::string>{"AT", "ATZ"}));
    EXPECT_EQ(AppSettings.Resetting.String, "ATZ") << "the reset string gets its prefix in memory";
    EXPECT_TRUE(mode->FxComPort1.Open());
    EXPECT_TRUE(host->StatusLines.contains("Starting receive mode..."));
    EXPECT_TRUE(host->StatusLines.contains("Sending reset string..."));
    TStartingFaxForm* notice = mode->StartingFaxForm();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_TRUE(notice->ReadyPanel->isVisibleTo(notice));
    EXPECT_FALSE(notice->StartingPanel->isVisibleTo(notice));
    EXPECT_TRUE(notice->okbutton->isVisibleTo(notice));
    EXPECT_FALSE(ui.Busy());
    EXPECT_TRUE(ui.Messages.empty());

    // Ok puts the notice away; receive mode goes on.
    notice->okbutton->click();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(host->State.ReceiveMode);

    // Taken before the stop, so the later comparison shows that stopping itself had the buttons
    // updated.
    const int buttons = host->SetButtonsCalls;
    mode->ReceiveButtonClick();
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_EQ(fax->Calls.back(), "abort");
    EXPECT_EQ(modem->Commands().back(), "AT&F0");
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_EQ(host->Hint, "Start receiving faxes");
    EXPECT_TRUE(host->StatusLines.contains("Sending AFTER reset string..."));
    EXPECT_EQ(host->Status(), "");
    EXPECT_GT(host->SetButtonsCalls, buttons);
    EXPECT_FALSE(ui.Busy());
}

TEST_F(ReceiveModeTest, TheReceiveInitStringGetsItsPrefixOnlyWithoutTheLettersAT)
{
    // The prefix is left out when the setting holds "AT" anywhere and in either case. "&F"
    // therefore becomes "AT&F", while "at&f" passes unchanged.
    const struct {
        const char* setting;
        const char* init; // nullptr: the component keeps its own
    } cases[] = {
        {"", nullptr},    {"&F", "AT&F"},       {"X3", "ATX3"},
        {"at&f", "at&f"}, {"ATS0=0", "ATS0=0"}, {"DATA", "DATA"}, // holds "AT": used as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        AppSettings.Modem.InitStringReceive = c.setting;
        // The same component serves every case, so calls recorded in earlier passes must go before
        // the next start.
        fax->Calls.clear();
        Start();
        std::string init;
        // Takes what follows the five characters "init ". If no such call was recorded, init stays
        // empty, which is what the nullptr case expects.
        for (const std::string& call : fax->Calls)
            if (call.rfind("init ", 0) == 0)
                init = call.substr(5);
        if (c.init)
            EXPECT_EQ(init, c.init);
        else
            EXPECT_EQ(init, "");
        EXPECT_EQ(AppSettings.Modem.InitStringReceive, c.setting) << "the setting itself is left as it is";
        // This click stops receive mode. Without it the next Start() would toggle it off instead
        // of on.
        mode->ReceiveButtonClick();
    }
    // After the loop the component still holds the init string of the last case.
    EXPECT_EQ(fax->ModemInit(), "DATA");
}

TEST_F(ReceiveModeTest, NoModemOnCom1LeavesReceiveModeOffWithThePortClosed)
{
    AppSettings.Modem.ComPort = 0;
    // The port exists and can be opened, but "AT" gets no answer, so the start fails at the modem
    // check and not at the opening of the port.
    ModemOn(1); // says nothing

    mode->ReceiveButtonClick();

    ASSERT_EQ(MessageTexts(), std::vector<QString>{"No modem found on COM1"});
    EXPECT_EQ(ui.Messages[0].Caption, "Information");
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_FALSE(mode->StartingFaxForm()->isVisible());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_EQ(host->Hint, "Start receiving faxes");
    // The failure has to come before the session: the component must not be started on a port
    // without a modem.
    EXPECT_EQ(std::count(fax->Calls.begin(), fax->Calls.end(), "start"), 0);
    EXPECT_FALSE(ui.Busy());
    // The send dialog can have the port afterwards.
    TFxComPort other;
    // A second port object opens the same COM port, which shows that the failed start really
    // released it.
    other.SetComNumber(1);
    other.SetOpen(true);
    EXPECT_TRUE(other.Open());
    other.SetOpen(false);
}

TEST_F(ReceiveModeTest, APortThatCannotBeOpenedIsSaidAndReceiveModeStaysOff)
{
    // The setting of 2 means COM3, and the message names the port by that higher number.
    AppSettings.Modem.ComPort = 2; // COM3: nothing there
    mode->ReceiveButtonClick();
    ASSERT_EQ(ui.Messages.size(), 1u);
    // Only the beginning is compared, so the test does not depend on what follows the port's name.
    EXPECT_TRUE(ui.Messages[0].Text.startsWith("Unable to open the specified communications port ( Com3 )"))
        << ui.Messages[0].Text.toStdString();
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_FALSE(mode->FxComPort1.Open());
}

TEST_F(ReceiveModeTest, ASessionThatCannotStartEndsTheStartWithoutAMessage)
{
    // The modem answers here, so the start gets as far as the component, which then refuses. The
    // port is already open by then and has to be closed again.
    fax->RefuseStart = true;
    modem = Modem(2, {"AT"});
    mode->ReceiveButtonClick();
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_EQ(host->Status(), "") << "no stale \"Starting receive mode...\"";
    EXPECT_FALSE(mode->StartingFaxForm()->isVisible());
}

TEST_F(ReceiveModeTest, ASessionThatEndsAtOnceIsAFailedStart)
{
    modem = Modem(2, {"AT"});
    // The session is over before the click has returned. Receive mode must notice this during the
    // start, or it would stay on with no session behind it.
    fax->EndsAtStart = true;
    mode->ReceiveButtonClick();
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ReceiveModeTest, ASessionThatEndsByItselfTurnsReceiveModeOff)
{
    Start();
    // Finish reports the end from inside a component event. Receive mode cannot be taken down
    // there, so the state changes only when the posted work runs.
    fax->Finish(ecFaxInitError);
    EXPECT_TRUE(host->State.ReceiveMode) << "not inside the handler";
    ui.RunPosted();
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_EQ(host->Hint, "Start receiving faxes");
}

TEST_F(ReceiveModeTest, StopClosesThePortAndPutsTheCaptionBackEvenWhenTheAbortRaises)
{
    Start();
    // The abort raises in the middle of the stop. Everything checked below must still be done, or
    // the port would stay open and the button would go on saying STOP.
    fax->ThrowOnAbort = true;
    // Set by hand, as if a call were in progress, to see that the stop clears it even on this
    // path.
    host->State.ReceivingNow = true;
    mode->ReceiveButtonClick();
    EXPECT_FALSE(host->State.ReceiveMode);
    EXPECT_FALSE(host->State.ReceivingNow);
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_EQ(host->Caption, "Receive");
    EXPECT_EQ(host->Hint, "Start receiving faxes");
    EXPECT_EQ(host->Status(), "");
    EXPECT_FALSE(ui.Busy());
}

TEST_F(ReceiveModeTest, AClickWhileTheStartRunsIsIgnored)
{
    modem = Modem(2, {"AT"});
    int nested = 0;
    // The hook runs whenever the start lets the message loop turn, which is when a real second
    // click would come in. The counter limits it to one click.
    ui.OnProcessMessages = [&] {
        if (nested++ == 0)
            mode->ReceiveButtonClick();
    };
    mode->ReceiveButtonClick();
    // The hook refers to a local variable, so it is taken out before that variable goes out of
    // scope.
    ui.OnProcessMessages = nullptr;
    EXPECT_TRUE(host->State.ReceiveMode);
    EXPECT_TRUE(mode->FxComPort1.Open());
    // A second click that was not ignored would act as a stop, and the component would show an
    // "abort".
    EXPECT_EQ(std::count(fax->Calls.begin(), fax->Calls.end(), "abort"), 0);
}

TEST_F(ReceiveModeTest, StopWaitsForTheAbortedSessionToEndBeforeTheAfterString)
{
    AppSettings.Resetting.AfterString = "&F0";
    modem = Modem(2, {"AT", "AT&F0"});
    mode->ReceiveButtonClick();
    ASSERT_TRUE(host->State.ReceiveMode);
    // The session hangs up a few turns of the message loop after the abort.
    fax->AbortEndsLater = true;
    size_t commandsAtFinish = 0;
    int turns = 0;
    ui.OnProcessMessages = [&] {
        // Turns are counted only once "abort" is the last call and the session still runs. On the
        // third the number of commands sent is noted, and then the session ends.
        if (fax->Running && fax->Calls.back() == "abort" && ++turns == 3) {
            commandsAtFinish = modem->Commands().size();
            fax->Finish(ecCancelRequested);
        }
    };
    mode->ReceiveButtonClick();
    ui.OnProcessMessages = nullptr;
    EXPECT_EQ(turns, 3);
    // The one command is the "AT" from the start. A stop that did not wait would already have sent
    // "AT&F0" and made it two.
    EXPECT_EQ(commandsAtFinish, 1u) << "nothing was sent before the session ended";
    EXPECT_EQ(modem->Commands().back(), "AT&F0");
    EXPECT_FALSE(mode->FxComPort1.Open());
    EXPECT_FALSE(host->State.ReceiveMode);
}

// ---------------------------------------------------------------------------
// The events, as tables of sequences

// One step of a call as the component reports it.
struct TStep {
    enum Kind { Accept, Begin, Status, Page, Error, Log };
    // Not explicit, so that the table can write a step as {TStep::Accept} or {TStep::Page, 1,
    // "X"}.
    TStep(Kind k, int v = 0, std::string t = {}) : kind(k), value(v), text(std::move(t)) {}
    Kind kind;
    // For Status, 1 is the first event of a call, 2 the last and 0 one in between; for Page it is
    // the page number, for Error and Log the code.
    int value;
    std::string text; // Begin: file name; Page: remote id
};

struct TSequenceCase {
    const char* name;
    std::vector<TStep> steps;
    std::vector<std::string> records; // "FROM|PAGES|FAXFILE"
    // Written in sorted order, since the names found in the folder are sorted before they are
    // compared.
    std::vector<std::string> filesLeft;
    std::vector<std::string> messages;
    // The expected ReceivingNow once all steps and the posted work have run.
    bool receivingAfter;
};

std::string Short(const std::string& record)
{
    // "FROM|PAGES|FAXFILE|DATE|TIME" -> the first three.
    size_t cut = record.find('|');
    // Each search begins one past the separator found before. In "B|1|FAX0002.FXI|20261219|09:31"
    // cut goes 1, 3, 15, and the first 15 characters are kept.
    cut = record.find('|', cut + 1);
    cut = record.find('|', cut + 1);
    return record.substr(0, cut);
}

TEST_F(ReceiveModeTest, EventSequencesGiveRecordsFilesAndMessages)
{
    const std::string failedTimeout = "Failed to receive incoming fax:\r\r" + ErrorText(ecFatalTimeout);
    // Some rules shown by the table: a skipped call leaves ReceivingNow on, while success, failure
    // or the last status turns it off. An error code must not survive into the next call. The
    // list's page count stops at 99, so 120 pages are recorded as "L|99|FAX0001.FXI".
    const std::vector<TSequenceCase> cases = {
        {"one fax of two pages",
         {{TStep::Accept},
          {TStep::Status, 1},
          {TStep::Begin, 0, "FAX0001.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 1, "SENDER 1  "},
          {TStep::Page, 2, "SENDER 1  "},
          {TStep::Log, lcReceiveOk}},
         {"SENDER 1|2|FAX0001.FXI"}, // a text field gives its value without the padding
         {"FAX0001.FXI"},
         {},
         false},
        {"a failure with its error code",
         {{TStep::Accept},
          {TStep::Begin, 0, "FAX0001.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 1, "X"},
          {TStep::Error, ecFatalTimeout},
          {TStep::Log, lcReceiveFail}},
         {},
         {},
         {failedTimeout},
         false},
        {"a failure without an error event",
         {{TStep::Accept}, {TStep::Begin, 0, "FAX0001.FXI"}, {TStep::Log, lcReceiveStart}, {TStep::Log, lcReceiveFail}},
         {},
         {},
         {"Failed to receive incoming fax:\r\rUnknown error"},
         false},
        {"an error of one call is not the next call's",
         {{TStep::Accept},
          {TStep::Error, ecFatalTimeout},
          {TStep::Status, 2},
          {TStep::Accept},
          {TStep::Begin, 0, "FAX0002.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Log, lcReceiveFail}},
         {},
         {},
         {"Failed to receive incoming fax:\r\rUnknown error"},
         false},
        {"a skipped call leaves nothing", {{TStep::Accept}, {TStep::Log, lcReceiveSkip}}, {}, {}, {}, true},
        {"a failed call, then a good one",
         {{TStep::Accept},
          {TStep::Begin, 0, "FAX0001.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Error, ecFatalTimeout},
          {TStep::Log, lcReceiveFail},
          {TStep::Accept},
          {TStep::Begin, 0, "FAX0002.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 1, "B"},
          {TStep::Log, lcReceiveOk}},
         {"B|1|FAX0002.FXI"},
         {"FAX0002.FXI"},
         {failedTimeout},
         false},
        {"the last status ends the call", {{TStep::Accept}, {TStep::Status, 2}}, {}, {}, {}, false},
        {"two faxes in one session",
         {{TStep::Accept},
          {TStep::Begin, 0, "FAX0001.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 3, "A"},
          {TStep::Log, lcReceiveOk},
          {TStep::Accept},
          {TStep::Status, 1},
          {TStep::Begin, 0, "FAX0002.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 1, "B"},
          {TStep::Log, lcReceiveOk}},
         {"A|3|FAX0001.FXI", "B|1|FAX0002.FXI"},
         {"FAX0001.FXI", "FAX0002.FXI"},
         {},
         false},
        {"a fax longer than the list can count keeps all its pages in its file",
         {{TStep::Accept},
          {TStep::Begin, 0, "FAX0001.FXI"},
          {TStep::Log, lcReceiveStart},
          {TStep::Page, 120, "L"},
          {TStep::Log, lcReceiveOk}},
         {"L|99|FAX0001.FXI"},
         {"FAX0001.FXI"},
         {},
         false},
    };
    // Counts on at each Log step through all cases. The table has 19 of them, so the times run
    // from 9:30 to 9:48; past 30 steps the minute would go beyond 59 and the time would be
    // invalid.
    int minute = 0;
    for (const TSequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh fixture. The one gtest set up is torn down first, and the one
        // from the last case is left for gtest to tear down.
        TearDown();
        fs::remove_all(folder);
        // The table of received faxes and its index are deleted only after the fixture has let go
        // of them. Left in place, the records of one case would show up in the next.
        fs::remove((home + "MRVREC.DBF"));
        fs::remove((home + "MRVREC.CDX"));
        // The fake interface lives as long as the test object, so its messages are cleared by hand
        // between cases.
        ui.Messages.clear();
        SetUp();
        Start();
        for (const TStep& s : c.steps) {
            switch (s.kind) {
            case TStep::Accept: EXPECT_TRUE(fax->Accept()); break;
            case TStep::Begin: fax->BeginFile(s.text); break;
            case TStep::Status: fax->FireStatus(s.value == 1, s.value == 2); break;
            case TStep::Page:
                // Page and sender are set before the event fires, because the handler reads them
                // from the component while it runs.
                fax->Page = static_cast<uint16_t>(s.value);
                fax->Remote = s.text;
                fax->FireStatus(false, false);
                break;
            case TStep::Error: fax->Error(s.value); break;
            case TStep::Log:
                // Each fax a minute after the one before, so the list has an order.
                ui.Time = QDateTime(QDate(2026, 12, 19), QTime(9, 30 + minute++));
                fax->Log(static_cast<TFaxLogCode>(s.value));
                break;
            }
        }
        std::vector<std::string> records;
        for (const std::string& r : host->Records())
            records.push_back(Short(r));
        std::vector<std::string> want = c.records;
        std::reverse(want.begin(), want.end()); // newest first
        EXPECT_EQ(records, want);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder))
            files.push_back(e.path().filename().string());
        // A directory iterator gives names in no fixed order.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.filesLeft);
        EXPECT_TRUE(ui.Messages.empty()) << "no message box inside a handler";
        ui.RunPosted();
        std::vector<std::string> messages;
        for (const TMessageRequest& m : ui.Messages)
            messages.push_back(m.Text.toStdString());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(host->State.ReceivingNow, c.receivingAfter);
        // The error code must be used up by the call it belongs to, whether that call failed or
        // not.
        EXPECT_EQ(host->State.LastFaxError, 0);
        // A failed call ends that call only; receive mode stays on for the next one.
        EXPECT_TRUE(host->State.ReceiveMode);
    }
}

TEST_F(ReceiveModeTest, ARecordHoldsTheDateTimeTheUntrimmedSenderAndTheBareFileName)
{
    Start();
    // The 59 seconds are there to show that the record's time is cut to the minute: "08:05", not
    // rounded up.
    ui.Time = QDateTime(QDate(2026, 3, 7), QTime(8, 5, 59));
    EXPECT_TRUE(fax->Accept());
    EXPECT_TRUE(host->State.ReceivingNow);
    fax->BeginFile("FAX0007.FXI");
    fax->Log(lcReceiveStart);
    // The state holds the full path, while the record further down holds only the file name.
    EXPECT_EQ(host->State.ReceivedFaxFile, folder + "/FAX0007.FXI");
    fax->Remote = "  OFFICE 12   ";
    fax->Page = 4;
    fax->StatusTextValue = "  Receiving page  ";
    fax->FireStatus(false, false);
    // The status line strips the sender at both ends. The record below keeps its leading blanks,
    // and the trailing ones are lost as field padding.
    EXPECT_EQ(host->Status(), "Receiving page from: OFFICE 12, page 4");
    EXPECT_EQ(host->State.PagesReceived, 4);
    fax->Log(lcReceiveOk);
    EXPECT_FALSE(host->State.ReceivingNow);
    EXPECT_EQ(host->Records(), std::vector<std::string>{"  OFFICE 12|4|FAX0007.FXI|20260307|08:05"});
    // The list shows it at once: the table was reopened on it.
    EXPECT_TRUE(host->FaxTables.RecTable.Active());
    EXPECT_EQ(host->FaxTables.RecTable.FieldByName("FAXFILE").AsString(), "FAX0007.FXI");
}

TEST_F(ReceiveModeTest, AFailedReceptionRemovesItsFileBeforeTheNextCallCanRenameAnything)
{
    Start();
    EXPECT_TRUE(fax->Accept());
    const std::string first = fax->BeginFile("FAX0001.FXI");
    fax->Log(lcReceiveStart);
    fax->Error(ecFatalTimeout);
    fax->Log(lcReceiveFail);
    EXPECT_FALSE(fs::exists(first)) << "gone at once, not after the message";
    EXPECT_TRUE(ui.Messages.empty());

    // The next call comes before the message is shown; its file is its own.
    EXPECT_TRUE(fax->Accept());
    // The second call begins while the first one's message is still waiting. Work put off by the
    // first failure must therefore not touch the file that is current when it finally runs.
    const std::string second = fax->BeginFile("FAX0002.FXI");
    fax->Log(lcReceiveStart);
    fax->Page = 1;
    fax->Remote = "NEXT";
    fax->FireStatus(false, false);
    fax->Log(lcReceiveOk);
    // The message is shown only now, after the second fax is complete, and still has to carry the
    // first call's error.
    ui.RunPosted();
    EXPECT_TRUE(fs::exists(second));
    ASSERT_EQ(host->Records().size(), 1u);
    EXPECT_EQ(Short(host->Records()[0]), "NEXT|1|FAX0002.FXI");
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text.toStdString(), "Failed to receive incoming fax:\r\r" + ErrorText(ecFatalTimeout));
}

TEST_F(ReceiveModeTest, AFaxThatCannotBeListedKeepsItsFileAndSaysWhere)
{
    Start();
    EXPECT_TRUE(fax->Accept());
    const std::string file = fax->BeginFile("FAX0003.FXI");
    fax->Log(lcReceiveStart);
    host->FaxTables.RecTable.Close(); // the table refuses the record
    fax->Log(lcReceiveOk);
    ui.RunPosted();
    EXPECT_TRUE(fs::exists(file));
    ASSERT_EQ(ui.Messages.size(), 1u);
    // The message gives the full path, since without a record this is how the user can find the
    // fax.
    EXPECT_TRUE(ui.Messages[0].Text.contains(QString::fromStdString(file))) << ui.Messages[0].Text.toStdString();
    EXPECT_EQ(host->FaxTables.RecTable.State(), dsBrowse) << "reopened, nothing half-made left in it";
    EXPECT_TRUE(host->Records().empty());
}

TEST(ReceiveStatusText, TheStatusLineShowsSenderAndPageNeutralised)
{
    // Control characters turn into blanks, and those at the ends go. An "abort" in the sender's
    // name empties the line just as one in the status does. "\x7f" and "DEL" are separate literals
    // because D and E are hex digits and would be read as part of the escape.
    const struct {
        const char* status;
        const char* remote;
        int page;
        const char* shown;
    } cases[] = {
        {"Waiting for incoming call", "", 0, "Waiting for incoming call"},
        {"  Receiving page ", " FAR END  ", 2, "Receiving page from: FAR END, page 2"},
        {"Call aborted", "", 0, ""},
        {"Receiving", "ABORTED LINE", 1, ""},
        {"User abort", "X", 1, ""},
        {"Receiving", "A\\B\\cRed", 3, "Receiving from: A\\\\B\\\\cRed, page 3"},
        {"Receiving", "TAB\tCR\rLF\n", 1, "Receiving from: TAB CR LF, page 1"},
        {"Receiving",
         "\x7f"
         "DEL",
         1, "Receiving from: DEL, page 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(ReceiveStatusText(c.status, c.remote, c.page).toStdString(), c.shown);
    }
}

// ---------------------------------------------------------------------------
// Sound

TEST_F(ReceiveModeTest, TheSoundPlaysAfterTheEventOnlyForAWavThatExists)
{
    const std::string wav = (home + "ring.wav");
    // Four bytes are enough, because the fake interface records the path and plays nothing.
    std::ofstream(wav) << "RIFF";
    const struct {
        std::string setting;
        bool plays;
    } cases[] = {{wav, true}, {"", false}, {(home + "missing.wav"), false}, {home, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        AppSettings.Receive.Wav = c.setting;
        // Receive mode stays on from one case to the next, and another Start() would switch it
        // off.
        if (!host->State.ReceiveMode)
            Start();
        ui.PlayedSounds.clear();
        EXPECT_TRUE(fax->Accept());
        fax->BeginFile("FAX000" + std::to_string(++n) + ".FXI");
        fax->Log(lcReceiveStart);
        fax->Log(lcReceiveOk);
        EXPECT_TRUE(ui.PlayedSounds.isEmpty()) << "not inside the handler";
        ui.RunPosted();
        EXPECT_EQ(ui.PlayedSounds, c.plays ? QStringList{QString::fromStdString(wav)} : QStringList{});
        EXPECT_TRUE(ui.Messages.empty());
    }
}

// ---------------------------------------------------------------------------
// Printing on arrival

class ReceivePrintTest : public ReceiveModeTest {
protected:
    void SetUp() override
    {
        ReceiveModeTest::SetUp();
        // Must follow the base SetUp, which puts all settings back to their defaults.
        AppSettings.Receive.PrintOnReceipt = true;
    }
    // A fax of `pages` pages arrives as `name`.
    std::string Arrive(const std::string& name, int pages)
    {
        // Plays one complete call through the component. The print is still waiting when this
        // returns, so the caller has to let the posted work run.
        EXPECT_TRUE(fax->Accept());
        const std::string file = fax->BeginFile(name);
        // Fills the file with real pages, which the printer must be able to read. It has to be
        // done before lcReceiveOk reports the fax as complete.
        WriteFax(file, pages);
        fax->Log(lcReceiveStart);
        fax->Page = static_cast<uint16_t>(pages);
        fax->FireStatus(false, false);
        fax->Log(lcReceiveOk);
        return file;
    }
};

TEST_F(ReceivePrintTest, EachFaxIsPrintedAfterItsEventOnePageToASheetWithoutMargins)
{
    Start();
    Arrive("FAX0001.FXI", 2);
    EXPECT_TRUE(printer.Jobs.empty()) << "never inside the handler";
    ui.RunPosted();
    // One job of two sheets: the pages share a job and each takes a sheet.
    EXPECT_EQ(printer.Jobs, std::vector<int>{2});
    EXPECT_EQ(printer.Titles, std::vector<std::string>{"FX Fax Printer"});
    EXPECT_FALSE(mode->Prints.fxFaxPrinter1.FaxHeader().Enabled());
    EXPECT_FALSE(mode->Prints.fxFaxPrinter1.FaxFooter().Enabled());
    EXPECT_FALSE(mode->Prints.fxFaxPrinter1.MultiPage());
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ReceivePrintTest, AReusedFileNamePrintsTheNewFilesPages)
{
    Start();
    const std::string file = Arrive("FAX0001.FXI", 3);
    ui.RunPosted();
    // The user deletes the fax; the next one is given the same name.
    fs::remove(file);
    // The new file has the old name but one page instead of three. Anything remembered by name
    // from the first print would give {3, 3}.
    Arrive("FAX0001.FXI", 1);
    ui.RunPosted();
    EXPECT_EQ(printer.Jobs, (std::vector<int>{3, 1}));
}

TEST_F(ReceivePrintTest, AFaxThatArrivesWhilePrintsRunWaitsForItsTurn)
{
    Start();
    // While the first print runs (it lets the message loop run), two more faxes arrive.
    int sheets = 0;
    // The device calls this from inside the running job. The counter makes it act on the first
    // sheet only, or each later sheet would bring in more faxes.
    printer.OnSheet = [&] {
        if (sheets++ == 0) {
            Arrive("FAX0002.FXI", 1);
            Arrive("FAX0003.FXI", 2);
            ui.RunPosted(); // their prints are asked for, inside the running one
        }
    };
    Arrive("FAX0001.FXI", 3);
    ui.RunPosted();
    // The first job keeps all its three sheets although two prints were asked for meanwhile, and
    // those follow in the order of arrival.
    EXPECT_EQ(printer.Jobs, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(printer.Aborts, 0);
    EXPECT_TRUE(ui.Messages.empty()) << "no print was refused as busy";
    EXPECT_EQ(host->Records().size(), 3u);
}

TEST_F(ReceivePrintTest, APrintOfTheViewerHoldsTheArrivalsBackUntilItEnds)
{
    Start();
    // The device now reports a running print that the queue did not start, so the arrival has to
    // wait instead of failing as busy.
    printer.HeldBusy = true;
    Arrive("FAX0001.FXI", 2);
    ui.RunPosted();
    EXPECT_TRUE(printer.Jobs.empty());
    EXPECT_EQ(mode->Prints.Waiting(), 1u);
    printer.HeldBusy = false;
    // The queue must notice by itself that the printer is free, so this runs the real event loop
    // for up to three seconds instead of calling RunPosted().
    EXPECT_TRUE(QTest::qWaitFor([&] { return !printer.Jobs.empty(); }, 3000));
    EXPECT_EQ(printer.Jobs, std::vector<int>{2});
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ReceivePrintTest, TheChosenPrinterIsUsedAndAMissingOneLeavesTheCurrent)
{
    Start();
    AppSettings.Receive.PrintOnReceiptPrinter = "Fax Room";
    Arrive("FAX0001.FXI", 1);
    ui.RunPosted();
    EXPECT_EQ(ui.Current, "Fax Room");
    AppSettings.Receive.PrintOnReceiptPrinter = "Gone Printer";
    Arrive("FAX0002.FXI", 1);
    ui.RunPosted();
    // The unknown printer name changes nothing, and the fax is still printed, which makes two jobs
    // in all.
    EXPECT_EQ(ui.Current, "Fax Room");
    EXPECT_EQ(printer.Jobs.size(), 2u);
}

TEST_F(ReceivePrintTest, AbortInTheStatusWindowEndsThatPrintAndTheQueueGoesOn)
{
    Start();
    int sheets = 0;
    printer.OnSheet = [&] {
        if (sheets++ == 0) {
            // The second fax is queued before the abort, so there is something behind the aborted
            // print to show that the queue goes on.
            Arrive("FAX0002.FXI", 1);
            ui.RunPosted();
            TFxFaxPrinterStatusForm* status = mode->Prints.FxFaxPrinterStatus1.Form();
            // Inside the lambda a failed ASSERT returns from the hook alone, and the print then
            // runs on without an abort.
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->isVisible());
            // The window still names the fax being printed, although another one has arrived
            // since.
            EXPECT_EQ(status->FileNameLabel->text(), "FAX0001.FXI");
            status->AbortButton->click();
        }
    };
    Arrive("FAX0001.FXI", 3);
    ui.RunPosted();
    EXPECT_EQ(printer.Aborts, 1);
    // The aborted fax has no entry here; the single sheet is FAX0002.
    EXPECT_EQ(printer.Jobs, std::vector<int>{1}) << "the next fax is printed after the aborted one";
    EXPECT_FALSE(mode->Prints.FxFaxPrinterStatus1.Form()->isVisible());
}

TEST_F(ReceivePrintTest, WithoutAPrinterEachFaxGoesToAPdfFileTheUserNames)
{
    Start();
    // An empty printer list leads to the question for a file name, which the fake answers with
    // FileAnswer.
    ui.Printers.clear();
    ui.FileAnswer = QString::fromStdString(home + "arrival.pdf");
    Arrive("FAX0001.FXI", 2);
    ui.RunPosted();
    ASSERT_EQ(ui.FileRequests.size(), 1u);
    EXPECT_TRUE(ui.FileRequests[0].Suggested.endsWith("FAX0001.pdf")) << ui.FileRequests[0].Suggested.toStdString();
    // The PDF output goes through the same print device, so it is counted as a job here too.
    EXPECT_EQ(printer.Jobs, std::vector<int>{2});
    // No name: that fax is not printed, and nothing is said.
    ui.FileAnswer.clear();
    Arrive("FAX0002.FXI", 1);
    ui.RunPosted();
    // The user was asked a second time, yet the list of jobs stays as it was.
    EXPECT_EQ(ui.FileRequests.size(), 2u);
    EXPECT_EQ(printer.Jobs, std::vector<int>{2});
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ReceivePrintTest, AFileGoneBeforeItsTurnIsSaidAndTheNextIsPrinted)
{
    Start();
    const std::string gone = Arrive("FAX0001.FXI", 1);
    // The fax is deleted while its print still waits in the queue, so the loss is found only when
    // its turn comes.
    fs::remove(gone);
    Arrive("FAX0002.FXI", 2);
    ui.RunPosted();
    // The missing file costs one message and no job, and it does not hold up the fax behind it.
    EXPECT_EQ(printer.Jobs, std::vector<int>{2});
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_TRUE(ui.Messages[0].Text.startsWith("The received fax " + QString::fromStdString(gone)))
        << ui.Messages[0].Text.toStdString();
}

} // namespace

namespace {

TEST(StartingFaxForm, OkAndEscapePutTheNoticeAway)
{
    TStartingFaxForm form;
    EXPECT_EQ(form.windowTitle(), "Starting Receive mode...");
    // The size is fixed by the form, so it must not change with the platform's fonts or the length
    // of the texts.
    EXPECT_EQ(form.size(), QSize(353, 155));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.ShowStarting();
    form.show();
    EXPECT_FALSE(form.okbutton->isVisible());
    EXPECT_TRUE(form.StartingLabel->wordWrap());
    form.ShowReady();
    EXPECT_TRUE(form.okbutton->isVisible());
    EXPECT_TRUE(form.okbutton->isDefault());
    // The key goes to the form itself, and QDialog passes Return on as a click on its visible
    // default button.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    // The same form comes back after it was hidden; Escape then takes QDialog's own way of
    // rejecting, not the Ok button.
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

// Pictures of the notice in its two states, for a person to look at:
// MORVANE_SCREENSHOTS names the folder (run under xvfb-run with the xcb platform).
TEST(StartingFaxForm, Screenshots)
{
    // Runs only on request: without the variable the test is reported as skipped, not as passed.
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    TStartingFaxForm form;
    form.ShowStarting();
    form.show();
    // The window must be on the screen before it is grabbed; the short waits let the event loop
    // finish layout and painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    EXPECT_TRUE(form.grab().save(dir + "/notice-starting.png"));
    form.ShowReady();
    QTest::qWait(100);
    EXPECT_TRUE(form.grab().save(dir + "/notice-ready.png"));
}

} // namespace

namespace {

// A WAV file of a tenth of a second of silence.
void WriteWav(const std::string& path)
{
    const uint32_t rate = 8000, samples = 800;
    std::ofstream f(path, std::ios::binary);
    // The two helpers write numbers as they lie in memory. WAV wants the low byte first, so this
    // relies on a little-endian machine.
    const auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 36 bytes of headers and 800 * 2 of samples give
    // 1636 for a file of 1644.
    u32(36 + samples * 2);
    f.write("WAVEfmt ", 8);
    // The format block is 16 bytes long and describes plain PCM with one channel.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: 8000 samples of 2 bytes make 16000.
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(samples * 2);
    const std::vector<char> silence(samples * 2, 0);
    f.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

// The program's sound service on a machine that may have no audio device:
// playing starts and returns, and nothing is reported.
TEST(ArrivalSound, PlayingWithoutAnAudioDeviceIsNoError)
{
    testing_fx::TTempDir dir("sound");
    const std::string wav = dir.File("arrived.wav");
    WriteWav(wav);
    TFakeUi ui; // message boxes recorded
    // The real sound service is used here, while the fake interface is present only to catch
    // message boxes.
    ISound* sound = QtUiServices().Sound;
    ASSERT_NE(sound, nullptr);
    sound->PlayWav(QString::fromStdString(wav));
    // A file that does not exist has to be as quiet a failure as a missing audio device.
    sound->PlayWav(QString::fromStdString(dir.File("missing.wav")));
    // Playback errors may come in later through the event loop, so it runs for a moment before the
    // messages are checked.
    QTest::qWait(300);
    EXPECT_TRUE(ui.Messages.empty());
}

} // namespace
