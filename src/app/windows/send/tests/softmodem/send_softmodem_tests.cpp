// The whole send of a stored fax, in real time: the Send command builds the
// fax file from the record's two documents, the dialog opens the termios
// port on the COM number that "[Ports]" points at the soft modem's
// pseudo-terminal, and spandsp's T.30 terminal at the far end receives the
// fax into a TIFF, which libtiff reads back row for row.  The record is read
// back with python3-dbf.  Then the faults on the same road: busy, no answer,
// the line cut in the middle of page 2, and Cancel pressed in the status
// window during page 1.
//
// MORVANE_SCREENSHOTS=<folder> saves the dialog and the status window
// during the call as PNG files there.

#include "app/services/faxbuild.h"
#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "app/services/modemport.h"
#include "app/widgets/pzlabel.h"
#include "app/windows/main/mainscreen.h"
#include "app/windows/send/radiogroup.h"
#include "app/windows/send/sendfax.h"
#include "app/windows/send/tests/sendfixture.h"
#include "platform/base/fxerrors.h"
#include "faximage/textreader.h"
#include "faxprotocol/qt/fxfaxstatus.h"
#include "testing/image/decoderows.h"
#include "testing/softmodem/softmodemclient.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

#include <filesystem>
#include <fstream>

namespace {

using testing_fx::Row;
constexpr int kRowBytes = 1728 / 8;
// Our send puts this many blank rows above the header line of every page.
constexpr int kBlankRowsAbove = 8;
// The longest one call may take here: two fine pages at 14400 bit/s with
// the negotiation, or two dial attempts with the wait between them.
constexpr int kCallMs = 90000;

// Every page of a TIFF as rows, 1 = black.
std::vector<std::vector<Row>> ReadTiff(const std::string& path)
{
    std::vector<std::vector<Row>> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr) << path;
    if (!t)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(w, 1728u);
        std::vector<Row> rows;
        Row row(static_cast<size_t>(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < h; ++y) {
            EXPECT_EQ(TIFFReadScanline(t, row.data(), y), 1);
            Row r(row.begin(), row.begin() + kRowBytes);
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (uint8_t& b : r)
                    b = static_cast<uint8_t>(~b);
            rows.push_back(r);
        }
        pages.push_back(rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

bool HasInk(const std::vector<Row>& rows, size_t from, size_t to)
{
    for (size_t y = from; y < to && y < rows.size(); ++y)
        for (uint8_t b : rows[y])
            if (b)
                return true;
    return false;
}

int HeaderRows()
{
    ConverterState* st = nullptr;
    CreateTextReader(st);
    LoadGlyphTable(st, "FXFAX.FNT", 16, true);
    const int rows = static_cast<TextReaderState*>(st->ReaderState)->Metrics.RowsPerGlyph;
    FreeTextReader(st);
    return rows;
}

void Fill(TRichDocument& doc, const QStringList& paragraphs)
{
    doc.Clear();
    QTextCursor cursor(doc.Document());
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i)
            cursor.insertBlock();
        cursor.insertText(paragraphs[i]);
    }
}

// What the far end got (rx, a TIFF), page by page, against what the builder
// made (built, the fax file as it was sent): our blank rows and the header
// line above each page, then every row of the page as it was built.
void ExpectPagesArrivedAsBuilt(const std::string& rx, const std::string& built)
{
    const auto received = ReadTiff(rx);
    ASSERT_EQ(received.size(), 2u);
    const int header = HeaderRows();
    for (int p = 1; p <= 2; ++p) {
        const std::vector<Row> page = testing_fx::DecodeFxiRows(built, p, kRowBytes).Rows;
        const std::vector<Row>& got = received[size_t(p - 1)];
        ASSERT_EQ(got.size(), size_t(kBlankRowsAbove + header) + page.size()) << "page " << p;
        EXPECT_FALSE(HasInk(got, 0, kBlankRowsAbove)) << "page " << p;
        EXPECT_TRUE(HasInk(got, kBlankRowsAbove, size_t(kBlankRowsAbove + header))) << "no header line, page " << p;
        int differing = 0;
        for (size_t y = 0; y < page.size(); ++y)
            if (got[size_t(kBlankRowsAbove + header) + y] != page[y])
                ++differing;
        EXPECT_EQ(differing, 0) << "page " << p;
        EXPECT_TRUE(HasInk(page, 0, page.size())) << "page " << p << " is blank";
    }
}

// One press of Send and what came of it.
struct TAttempt {
    QString Finished;     // the message at the finish
    QStringList Statuses; // status texts the window showed, in order, once each
    bool WindowShown = false;
    bool WindowUpAtFinish = false;
    bool PortOpenAfter = true;
    size_t ModemLines = 0; // the soft modem's event lines by the end of it
};

using TDuringCall = std::function<void(TSendFaxForm&, TFxFaxStatusForm&)>;

// Presses Send and runs the call to its finish, as the user waits for it
// with the status window up.
TAttempt PressSend(TSendFaxForm& form, TFakeUi& ui, SoftModemProcess& modem, const TDuringCall& duringCall)
{
    TAttempt a;
    const size_t before = ui.Messages.size();
    form.SendFaxButton->click();
    TFxFaxStatusForm* w = form.FxFaxStatus1.Form();
    const bool finished = sendtest::RunEventsUntil(
        [&] {
            if (w && w->isVisible()) {
                a.WindowShown = true;
                if (a.Statuses.isEmpty() || a.Statuses.last() != w->StatusLabel->text())
                    a.Statuses << w->StatusLabel->text();
                if (duringCall)
                    duringCall(form, *w);
            }
            if (ui.Messages.size() > before && a.Finished.isEmpty()) {
                a.Finished = ui.Messages[before].Text;
                a.WindowUpAtFinish = w && w->isVisible();
            }
            return !form.SendBusy;
        },
        kCallMs);
    EXPECT_TRUE(finished) << "the call did not end in time";
    if (!finished)
        form.FxSendFax1.AbortSession();
    sendtest::RunEventsUntil([&] { return !form.SendBusy; }, 10000);
    a.PortOpenAfter = form.FxComPort1.Open();
    a.ModemLines = modem.Lines().size();
    return a;
}

class SendSoftModemTest : public sendtest::TSendFixture {
protected:
    void SetUp() override
    {
        TSendFixture::SetUp();
        InitFaxEngineUnit();
        AppSettings.Modem.ComPort = 1; // COM2
        AppSettings.Modem.FaxClass = 1;
        AppSettings.Modem.MaximumBPS = 14400;
        AppSettings.User.Name = "Ann Lee";
        AppSettings.User.Fax = "555 0199";
        AppSettings.Dialing.DialAttempts = 1;
        AppSettings.Dialing.RetryWait = 2;
        AppSettings.Dialing.Timeout = 30;
        StoreFax();
        builder.SetStatus = [this](const QString& text) { statusTexts << text; };
        builder.EnableButtonBar = [this](bool on) { barStates.push_back(on); };
        builder.LoadDocuments = [this](TRichDocument& cover, TRichDocument& doc) {
            TRichDocumentIo c(cover), d(doc);
            tables->LoadRichText(c, tables->FaxTable.FieldByName("RTFCOVER"), tables->FaxApollo);
            tables->LoadRichText(d, tables->FaxTable.FieldByName("RTFDOC"), tables->FaxApollo);
        };
        host.CreateFaxFile = [this] {
            const std::string file = builder.CreateFaxFile();
            // The pages as built, for the comparison with what arrived.
            if (!file.empty())
                std::filesystem::copy_file(file, Path("built.FXI"), std::filesystem::copy_options::overwrite_existing);
            return file;
        };
        host.BuiltFaxPages = [this] { return builder.BuiltFaxPages; };
        host.RunDialog = [this](TSendFaxForm& form) {
            form.show();
            for (int i = 0; i < presses; ++i)
                attempts.push_back(PressSend(form));
            form.CloseButton->click();
            return form.result();
        };
    }

    // A fax as the editor stores it: a cover sheet and a one-page letter.
    void StoreFax()
    {
        AddFax("Far End", "Figures", "5550100");
        TTable& t = tables->FaxTable;
        TRichDocument cover, doc;
        Fill(cover, {"FAX", "To: Far End", "From: Ann Lee", "Pages: 2"});
        QStringList letter{"Dear Sir,", ""};
        for (int i = 0; i < 12; ++i)
            letter << QStringLiteral("Line %1 of the figures: 1234567890 ABCDEFGHIJ").arg(i + 1);
        Fill(doc, letter);
        t.Edit();
        TRichDocumentIo c(cover), d(doc);
        tables->SaveRichText(c, t.FieldByName("RTFCOVER"), tables->FaxApollo);
        tables->SaveRichText(d, t.FieldByName("RTFDOC"), tables->FaxApollo);
        t.Post();
    }

    void StartModem(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"--far=fax-receive", "--time-limit=170", "--ident=SOFT RECEIVER",
                                         "--rx-file=" + Path("rx.tif")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(modem.Start(args)) << SoftModemProcess::BinaryPath();
        // COM2 is the soft modem; no other COM number reaches a device.
        std::ofstream ini(Path("MRV.INI"));
        ini << "[Ports]\r\n";
        for (int n = 1; n <= 6; ++n)
            ini << "Com" << n << "=" << (n == 2 ? modem.Pty() : Path("no-tty-" + std::to_string(n))) << "\r\n";
    }

    TAttempt PressSend(TSendFaxForm& form) { return ::PressSend(form, ui, modem, duringCall); }

    void Screenshot(QWidget& w, const char* name)
    {
        const QByteArray dir = qgetenv("MORVANE_SCREENSHOTS");
        if (!dir.isEmpty())
            w.grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    }

    // The modem is still there for the next program: the port opens and it answers.
    void ExpectPortFreeAndModemReady()
    {
        TFxComPort port;
        port.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
        port.SetComNumber(2);
        std::string message;
        ASSERT_TRUE(OpenComPort(port, message)) << message;
        EXPECT_TRUE(ProbeModem(port));
        port.SetOpen(false);
    }

    void ExpectFarEndGotThePagesAsBuilt() { ExpectPagesArrivedAsBuilt(Path("rx.tif"), Path("built.FXI")); }

    // Waits for a line that begins with text, however many came before it.
    bool WaitForLine(const std::string& text, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!modem.Saw(text)) {
            if (t.elapsed() > timeoutMs)
                return false;
            modem.WaitFor("", 200);
        }
        return true;
    }

    void ExpectNoFileLeft() { EXPECT_EQ(TemporaryFiles(), std::set<std::string>{}); }

    SoftModemProcess modem;
    TFaxFileBuilder builder;
    int presses = 1;
    std::vector<TAttempt> attempts;
    TDuringCall duringCall;
};

} // namespace

TEST_F(SendSoftModemTest, AStoredFaxArrivesIntactAndTheRecordSaysSent)
{
    StartModem({});
    bool shotTaken = false;
    QStringList pagesSeen;
    // The dialog with its status line, while the port is being opened.
    bool statusShot = false;
    ui.OnProcessMessages = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TSendFaxForm*>(w);
            if (!statusShot && form && form->status->Caption() == "Opening communications port...") {
                statusShot = true;
                Screenshot(*form, "send-dialog-opening-port.png");
            }
        }
    };
    duringCall = [&](TSendFaxForm& form, TFxFaxStatusForm& w) {
        if (pagesSeen.isEmpty() || pagesSeen.last() != w.PageLabel->text())
            pagesSeen << w.PageLabel->text();
        if (!shotTaken && w.PageLabel->text() == "2 of 2" && w.Progress->value() > 20) {
            shotTaken = true;
            EXPECT_EQ(w.RemoteIdLabel->text(), "SOFT RECEIVER");
            EXPECT_EQ(w.SpeedLabel->text(), "14400 bps");
            EXPECT_EQ(w.ResolutionLabel->text(), "Fine");
            EXPECT_EQ(w.DialAttemptLabel->text(), "1 of 1");
            EXPECT_TRUE(form.SendBusy);
            Screenshot(w, "fax-status-window.png");
            Screenshot(form, "send-dialog-during-call.png");
        }
    };
    SendButtonClick(host);
    ASSERT_EQ(attempts.size(), 1u);
    const TAttempt& a = attempts[0];
    EXPECT_EQ(a.Finished, "Finished: OK");
    EXPECT_TRUE(a.WindowShown);
    EXPECT_FALSE(a.WindowUpAtFinish);
    EXPECT_FALSE(a.PortOpenAfter);
    EXPECT_TRUE(shotTaken) << "the status window never showed page 2 under way";
    EXPECT_TRUE(pagesSeen.contains("1 of 2")) << pagesSeen.join(", ").toStdString();
    EXPECT_TRUE(a.Statuses.contains("Dialing")) << a.Statuses.join(", ").toStdString();
    EXPECT_TRUE(a.Statuses.contains("Sending page data")) << a.Statuses.join(", ").toStdString();

    const std::string phaseE = modem.WaitFor("PHASE-E", 10000);
    EXPECT_NE(phaseE.find("PHASE-E 0 pages=2"), std::string::npos) << phaseE;
    EXPECT_NE(phaseE.find("speed=14400"), std::string::npos) << phaseE;
    EXPECT_TRUE(modem.Saw("DIAL 5550100"));
    ExpectFarEndGotThePagesAsBuilt();

    auto record = RecordByPeer();
    EXPECT_EQ(record["PAGES"], "2");
    EXPECT_EQ(record["LASTRESULT"], "Sent");
    EXPECT_EQ(record["SENT"], "T");
    EXPECT_EQ(record["DATESENT"], "20261219");
    EXPECT_EQ(record["TIMESENT"], "09:30");
    ExpectNoFileLeft();
    EXPECT_FALSE(ui.Busy());
    ExpectPortFreeAndModemReady();
}

TEST_F(SendSoftModemTest, ABusyNumberIsRedialledThenReportedAndASecondTryDialsAgain)
{
    StartModem({"--busy"});
    AppSettings.Dialing.DialAttempts = 2;
    presses = 2;
    QString redialWait;
    duringCall = [&](TSendFaxForm&, TFxFaxStatusForm& w) {
        if (w.StatusLabel->text() == "Busy, waiting until redial...")
            redialWait = w.DialAttemptLabel->text() + " / " + w.RetryWaitLabel->text();
    };
    SendButtonClick(host);
    ASSERT_EQ(attempts.size(), 2u);
    for (const TAttempt& a : attempts) {
        EXPECT_EQ(a.Finished, "Finished: Called fax number was busy");
        EXPECT_FALSE(a.WindowUpAtFinish);
        EXPECT_FALSE(a.PortOpenAfter);
    }
    EXPECT_EQ(redialWait, "2 of 2 / 2 seconds");
    int dials = 0;
    for (const std::string& l : modem.Lines())
        dials += l.rfind("DIAL ", 0) == 0;
    EXPECT_EQ(dials, 4);
    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Called fax number was busy");
    EXPECT_EQ(record["SENT"], "F");
    EXPECT_EQ(record["PAGES"], "2");
    EXPECT_EQ(record["DATESENT"], "-");
    ExpectNoFileLeft();
    ExpectPortFreeAndModemReady();
}

TEST_F(SendSoftModemTest, NoAnswerEndsTheCallAndASecondTryFromTheDialogDialsAgain)
{
    StartModem({"--no-answer"});
    presses = 2;
    SendButtonClick(host);
    ASSERT_EQ(attempts.size(), 2u);
    for (const TAttempt& a : attempts) {
        // The engine reports a call nobody answers as it reports a busy one.
        EXPECT_EQ(a.Finished, "Finished: Called fax number was busy");
        EXPECT_FALSE(a.WindowUpAtFinish);
        EXPECT_FALSE(a.PortOpenAfter);
    }
    int unanswered = 0;
    for (const std::string& l : modem.Lines())
        unanswered += l == "FAULT no-answer";
    EXPECT_EQ(unanswered, 2);
    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Called fax number was busy");
    EXPECT_EQ(record["SENT"], "F");
    ExpectNoFileLeft();
    ExpectPortFreeAndModemReady();
}

TEST_F(SendSoftModemTest, ALineCutInPageTwoFailsTheFaxAndLeavesTheModemReady)
{
    // 3 s after the far end began to confirm page 1: the confirmation takes
    // about a second, page 2 about five.
    StartModem({"--cut-after-frame=MCF", "--cut-delay-ms=3000"});
    SendButtonClick(host);
    ASSERT_EQ(attempts.size(), 1u);
    const TAttempt& a = attempts[0];
    // Page 2's post-page message goes unanswered.
    EXPECT_EQ(a.Finished, "Finished: Fatal time out");
    EXPECT_FALSE(a.WindowUpAtFinish);
    EXPECT_FALSE(a.PortOpenAfter);
    EXPECT_TRUE(modem.Saw("FAULT cut after-frame"));
    EXPECT_FALSE(modem.Saw("FAR-RX EOP"));
    const std::string phaseE = modem.WaitFor("PHASE-E", 30000);
    EXPECT_NE(phaseE.find("pages=1"), std::string::npos) << phaseE;
    auto record = RecordByPeer();
    EXPECT_EQ(QString::fromStdString("Finished: " + record["LASTRESULT"]), a.Finished);
    EXPECT_EQ(record["SENT"], "F");
    ExpectNoFileLeft();
    ExpectPortFreeAndModemReady();
}

TEST_F(SendSoftModemTest, CancelDuringPageOneEndsTheCallAndTheNextSendArrives)
{
    StartModem({});
    presses = 2;
    bool cancelled = false;
    duringCall = [&](TSendFaxForm& form, TFxFaxStatusForm& w) {
        if (!cancelled && w.StatusLabel->text() == "Sending page data" && w.PageLabel->text() == "1 of 2" &&
            w.Progress->value() > 0) {
            cancelled = true;
            EXPECT_TRUE(form.isVisible());
            w.CancelButton->click();
        }
    };
    SendButtonClick(host);
    EXPECT_TRUE(cancelled) << "the status window never showed page 1 under way";
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].Finished, "Finished: Cancel requested");
    EXPECT_FALSE(attempts[0].WindowUpAtFinish);
    EXPECT_FALSE(attempts[0].PortOpenAfter);
    EXPECT_EQ(attempts[1].Finished, "Finished: OK");
    // The far end of the first call never saw a page through; the second
    // call brought both.
    const std::vector<std::string> lines = modem.Lines();
    for (size_t i = 0; i < attempts[0].ModemLines && i < lines.size(); ++i)
        EXPECT_NE(lines[i], "FAR-RX MPS");
    EXPECT_TRUE(WaitForLine("PHASE-E 0 pages=2", 30000));
    ExpectFarEndGotThePagesAsBuilt();
    auto record = RecordByPeer();
    EXPECT_EQ(record["LASTRESULT"], "Sent");
    EXPECT_EQ(record["SENT"], "T");
    ExpectNoFileLeft();
    ExpectPortFreeAndModemReady();
}

TEST_F(SendSoftModemTest, FindModemAndCheckFaxClassFromTheDialog)
{
    StartModem({"--far=none"});
    TSendFaxForm form;
    form.ComPort->SetItemIndex(0);
    form.sfFaxClass->SetItemIndex(0);
    form.show();
    ui.Answers = {idYes, idYes};
    // The two windows do their work when the modal loop runs their posted
    // activation, then wait for Ok.
    QTimer driver;
    int oks = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ui.RunPosted();
        QWidget* w = QApplication::activeModalWidget();
        if (auto* f = qobject_cast<TFindModemForm*>(w); f && f->OkButton->isVisible()) {
            EXPECT_EQ(f->Lines[1]->text(), "Com 2: MODEM");
            EXPECT_EQ(f->Lines[0]->text(), "Com 1: Port does not exist");
            ++oks;
            f->OkButton->click();
        }
        if (auto* c = qobject_cast<TCheckFaxClassForm*>(w); c && c->OkButton->isVisible()) {
            EXPECT_EQ(c->Label1->text(), "Class 1   : Supported (recommended)");
            ++oks;
            c->OkButton->click();
        }
    });
    driver.start(50);
    form.FindModemButton->click();
    EXPECT_EQ(form.ComPort->ItemIndex(), 1);
    EXPECT_EQ(form.FxComPort1.ComNumber(), 1); // the number it had; Send sets it from the group
    form.CheckFaxClassButton->click();
    driver.stop();
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(form.sfFaxClass->ItemIndex(), 1);
    EXPECT_FALSE(form.FxComPort1.Open());
    QStringList questions;
    for (const TMessageRequest& m : ui.Messages)
        questions << m.Text;
    EXPECT_EQ(questions, (QStringList{"Set Com Port to Com 2", "Set fax class as Class 1 ?"}));
    ExpectPortFreeAndModemReady();
}

namespace {

// The main window with its modal dialogs in the test's hands.
class TDrivenMainScreen : public TMainScreen {
public:
    using TMainScreen::TMainScreen;
    std::function<int(QDialog&)> Answer;
    int ShowModal(QDialog& dialog) override { return Answer ? Answer(dialog) : int(QDialog::Rejected); }
};

} // namespace

// A fax stored as the editor stores it goes out from the main window's Send
// command, with the settings of MRV.INI.
TEST(MainWindowSend, AFaxStoredInTheMainWindowGoesOutFromItsSendCommand)
{
    testing_fx::TTempDir home("mainsend");
    testing_fx::TScopedDataHome dataHome(home.Path());
    TFakeUi ui;
    const TAppSettings saved = AppSettings;
    AppSettings = TAppSettings{};
    InitFaxEngineUnit();
    SoftModemProcess modem;
    ASSERT_TRUE(modem.Start(
        {"--far=fax-receive", "--time-limit=170", "--ident=SOFT RECEIVER", "--rx-file=" + home.File("rx.tif")}))
        << SoftModemProcess::BinaryPath();
    {
        std::ofstream ini(home.File("MRV.INI"));
        ini << "[Ports]\r\nCom2=" << modem.Pty() << "\r\n"
            << "[Modem]\r\nComPort=1\r\nFaxClass=1\r\nMaximumBPS=14400\r\n"
            << "[User]\r\nName=Ann Lee\r\nFax=555 0199\r\n"
            << "[Dialing]\r\nDialAttempts=1\r\n";
    }
    std::vector<TAttempt> attempts;
    {
        TDrivenMainScreen w;
        w.show();
        ui.RunPosted();
        TRichDocument cover, doc;
        Fill(cover, {"FAX", "To: Far End"});
        Fill(doc, {"Dear Sir,", "", "the figures are attached."});
        TRichDocumentIo coverIo(cover), docIo(doc);
        w.AppendFaxRecord(TFaxDraft{"Far End", "5550100", "Figures", &coverIo, &docIo});
        w.SetButtons();
        ASSERT_TRUE(w.mnuSend->isEnabled());
        w.Answer = [&](QDialog& dialog) {
            auto* form = qobject_cast<TSendFaxForm*>(&dialog);
            EXPECT_NE(form, nullptr) << dialog.metaObject()->className();
            if (!form)
                return int(QDialog::Rejected);
            std::filesystem::copy_file(form->FaxFileName, home.File("built.FXI"));
            form->show();
            attempts.push_back(PressSend(*form, ui, modem, {}));
            form->CloseButton->click();
            return form->result();
        };
        w.mnuSend->trigger();
        EXPECT_TRUE(w.status->Caption().isEmpty());
    }
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].Finished, "Finished: OK");
    EXPECT_TRUE(modem.Saw("DIAL 5550100"));
    ExpectPagesArrivedAsBuilt(home.File("rx.tif"), home.File("built.FXI"));
    const auto record = sendtest::ParseDump(RunPeer("dump", home.File("MRV.DBF")), 1);
    EXPECT_EQ(record.at("SUBJECT"), "Figures");
    EXPECT_EQ(record.at("PAGES"), "2");
    EXPECT_EQ(record.at("LASTRESULT"), "Sent");
    EXPECT_EQ(record.at("SENT"), "T");
    EXPECT_EQ(record.at("DATESENT"), "20261219");
    EXPECT_EQ(record.at("TIMESENT"), "09:30");
    for (const auto& e : std::filesystem::directory_iterator(home.Path())) {
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(n.rfind("MRV_", 0) != 0 && n.rfind("MRVAX", 0) != 0 && n != "_TMP.BMP") << n;
    }
    AppSettings = saved;
}
