// Steps 5 and 6: the fax sent through the soft modem to its far end, and a
// fax from the far end received in receive mode.

#include <fstream>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include "acceptance/checks.h"
#include "acceptance/stepkit.h"
#include "faximage/qt/faxviewer.h"
#include "testing/image/tiffpages.h"

namespace acceptance {

namespace {

// ---- 5: send ----
// What the record says of a fax that went through.
const char kSentResult[] = "Sent";

// ---- 6: receive ----
const char kFarIdent[] = "+44 20 7946 0000";
// Receive mode waits for a call; the far end calls once the port has been
// open and quiet for a while, then sends two pages in real time.
constexpr int kReceiveMs = 240000;

// Two pages that the far end sends: a framed block on the first, bars on the
// second, so that no page passes for the other.
std::vector<TPage> FarEndPages()
{
    constexpr int kRowBytes = 216;
    constexpr int kRows = 1100;
    std::vector<TPage> pages(2, TPage(kRows, testing_fx::Row(kRowBytes, 0)));
    for (int y = 100; y < 400; ++y)
        for (int x = 20; x < 120; ++x)
            pages[0][y][x] = (y < 110 || y >= 390 || x < 22 || x >= 118) ? 0xFF : 0x00;
    for (int y = 200; y < 1000; ++y)
        if ((y / 40) % 2 == 0)
            for (int x = 30; x < 180; ++x)
                pages[1][y][x] = 0xFF;
    return pages;
}

// Points COM1 at another pty, as a user edits "[Ports]" in MRV.INI.
void PointCom1At(TRun& run, const std::string& pty)
{
    const std::string path = run.Home + "/MRV.INI";
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line))
        text += (line.rfind("Com1=", 0) == 0 ? "Com1=" + pty : line) + "\n";
    in.close();
    std::ofstream(path, std::ios::trunc) << text;
}

} // namespace

std::string Send(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    u.ClickRow(u.Child(main, QStringLiteral("FaxGrid")), 0);
    u.Click(u.Child(main, QStringLiteral("SendButton")));
    const TWindow dialog = OpenedDialog(run, QStringLiteral("TSendFaxForm"), "the send dialog");
    const QString number = u.Text(u.Child(dialog, QStringLiteral("sfPhoneNumber")));
    Check(number == QString::fromUtf8(kRecipient.Number), "the send dialog dials " + Quoted(number));
    // The wizard asked for them on the first start; without it the user
    // types them here (the dialog keeps them as the new settings).
    const TWindow stationId = u.Child<QLineEdit>(dialog, QStringLiteral("sfStationID"));
    const TWindow userName = u.Child<QLineEdit>(dialog, QStringLiteral("sfusername"));
    if (u.Text(stationId).isEmpty())
        u.Type(stationId, QString::fromLatin1(kStationId));
    if (u.Text(userName).isEmpty())
        u.Type(userName, QString::fromLatin1(kUserName));
    u.WaitUntil([&] { return Must<QLineEdit>(stationId)->text() == QString::fromLatin1(kStationId); },
                "the station id in the send dialog");
    u.Tour(dialog, "send-dialog");
    u.Click(u.Child(dialog, QStringLiteral("SendFaxButton")));
    const QString finished = u.AnswerMessageBox({}, kCallMs);
    Check(finished == QStringLiteral("Finished: OK"), "the send ended with " + Quoted(finished));
    u.Click(u.Child(dialog, QStringLiteral("CloseButton")));
    u.WaitClosed(dialog, "the send dialog");
    const std::string farEnd = run.Modem.WaitFor("PHASE-E", kCallMs);
    Check(farEnd.rfind("PHASE-E 0 ", 0) == 0, "the far end said " + farEnd);

    // The far end's pages, below the header line the send put on top, are
    // the pages the viewer showed.
    std::string error;
    const std::vector<TPage> sent = TiffPages(run.Scratch + "/far-end-received.tif", error);
    Check(error.empty(), error);
    const std::vector<TPage> shown = FxiPages(run.ShownFax, error);
    Check(error.empty(), error);
    Check(sent.size() == shown.size(), "the far end has " + std::to_string(sent.size()) + " pages, the viewer showed " +
                                           std::to_string(shown.size()));
    int headerRows = 0;
    for (size_t p = 0; p < sent.size(); ++p) {
        const std::string diff = CompareBelowHeader(sent[p], shown[p], headerRows);
        Check(diff.empty(), "page " + std::to_string(p + 1) + ": " + diff);
    }

    const std::vector<QString> rows = u.Rows(u.Child(main, QStringLiteral("FaxGrid")));
    Check(rows.size() == 1, "the outgoing list shows " + Joined(rows));
    const QString today = Today(u);
    // Sent | Date Sent | Time Sent | Recipient | Phone | Pages | Subject | Last Attempt
    const QStringList cells = rows.front().split(QStringLiteral(" | "));
    Check(cells.size() == 8 && cells[0] == QStringLiteral("Yes") && cells[1] == today &&
              QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(cells[2]).hasMatch() &&
              cells[5] == QString::number(sent.size()) && cells[7] == QString::fromLatin1(kSentResult),
          "the record reads " + Quoted(rows.front()));
    return "sent through the soft modem (" + farEnd + "); the far end's " + std::to_string(sent.size()) +
           " pages equal the viewer's row for row below a " + std::to_string(headerRows) +
           "-row header; the record reads " + Quoted(rows.front());
}

std::string Receive(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);

    const std::vector<TPage> pages = FarEndPages();
    const std::string tiff = run.Scratch + "/far-end-sends.tif";
    Check(testing_fx::WriteFaxTiff(tiff, pages), "the far end's TIFF could not be written");
    SoftModemProcess caller;
    Check(caller.Start({"--far=fax-send", "--tx-file=" + tiff, "--ident=" + std::string(kFarIdent),
                        "--time-limit=" + std::to_string(kModemLimitS)}),
          "the calling soft modem did not start");
    PointCom1At(run, caller.Pty());

    u.Click(u.Child(main, QStringLiteral("ReceiveButton")));
    const TWindow notice = u.WaitForWindow(QStringLiteral("TStartingFaxForm"));
    u.Click(u.Button(notice, QStringLiteral("Ok"), kWindowMs));
    const TWindow receiveButton = u.Child(main, QStringLiteral("ReceiveButton"));
    u.WaitUntil([&] { return Must<QToolButton>(receiveButton)->text().remove('&') == QStringLiteral("STOP"); },
                "the Receive button to read STOP");

    // The fax comes in; it prints on arrival, into a PDF file the user names.
    const std::string pdf = run.Scratch + "/incoming.pdf";
    const TWindow saveAs = u.WaitForModal(QStringLiteral("QFileDialog"), kReceiveMs);
    const TWindow name = u.Child(saveAs, QStringLiteral("fileNameEdit"));
    u.Gui([&] { Must<QLineEdit>(name)->clear(); });
    u.Type(name, QString::fromStdString(pdf));
    u.Key(name, Qt::Key_Return);
    u.WaitClosed(saveAs, "the file dialog");
    const std::string farEnd = caller.WaitFor("PHASE-E", kReceiveMs);
    Check(farEnd.rfind("PHASE-E 0 ", 0) == 0, "the far end said " + farEnd);

    const TWindow grid = u.Child(main, QStringLiteral("RecFaxGrid"));
    std::vector<QString> rows;
    u.WaitUntil([&] { return (rows = TUser::TableRows(grid)).size() == 1; }, "the fax in the incoming list");
    // Date Received | Time | From | Pages | Notes
    Check(rows.front().contains(QString::fromLatin1(kFarIdent)) && rows.front().contains(QStringLiteral(" | 2")),
          "the incoming list shows " + Quoted(rows.front()));
    u.Tour(main, "incoming");

    std::vector<int> ink;
    QElapsedTimer t;
    t.start();
    while ((ink = PdfPageInk(pdf, run.Scratch)).size() != pages.size() && t.elapsed() < kPrintMs)
        u.Sleep(kPollMs * 10);
    Check(ink.size() == pages.size(), "the arrival print has " + std::to_string(ink.size()) + " pages");
    for (size_t p = 0; p < ink.size(); ++p)
        Check(ink[p] >= kInkedPixels, "page " + std::to_string(p + 1) + " of the arrival print is blank");

    // View: the pages the far end sent.
    u.Click(u.Child(main, QStringLiteral("ViewFaxButton")));
    const TWindow viewer = u.WaitForModal(QStringLiteral("TFaxViewer"));
    const TWindow control = u.Child<TFxFaxViewer>(viewer, QStringLiteral("FaxViewer"));
    u.WaitUntil([&] { return Must<TFxFaxViewer>(control)->PageTotal() > 0; }, "the fax's pages in the viewer");
    const int shown = u.Gui([&] { return int(Must<TFxFaxViewer>(control)->PageTotal()); });
    Check(shown == int(pages.size()), "the viewer shows " + std::to_string(shown) + " pages");
    const std::string file = u.Gui([&] { return Must<TFxFaxViewer>(control)->FileName(); });
    std::string error;
    const std::vector<TPage> received = FxiPages(file, error);
    Check(error.empty(), error);
    Check(received.size() == pages.size(), "the received file has " + std::to_string(received.size()) + " pages");
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string diff = ComparePages(received[p], pages[p]);
        Check(diff.empty(), "received page " + std::to_string(p + 1) + ": " + diff);
    }
    u.Click(u.Child(viewer, QStringLiteral("CloseButton")));
    u.WaitClosed(viewer, "the viewer");

    u.Click(receiveButton);
    u.WaitUntil([&] { return Must<QToolButton>(receiveButton)->text().remove('&') == QStringLiteral("Receive"); },
                "the Receive button to read Receive again");
    caller.Stop();
    PointCom1At(run, run.Modem.Pty());
    return "receive mode on; the far end (" + farEnd + ") sent 2 pages; the incoming list shows " +
           Quoted(rows.front()) + "; printed on arrival to PDF: " + std::to_string(ink.size()) +
           " pages with ink; the viewer showed 2 pages, row for row the far end's; receive mode off";
}

} // namespace acceptance
