// Steps 3 and 4: a fax composed with a cover template, bold text, a page
// break and a spelling correction; then viewed, zoomed, turned and printed.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>

#include "acceptance/checks.h"
#include "acceptance/stepkit.h"
#include "app/windows/viewer/viewfax.h"
#include "faximage/qt/faxviewer.h"
#include "platform/richtext/view/richedit.h"

namespace acceptance {

namespace {

// ---- 3: compose ----
const char kTemplateName[] = "Standard cover";
const char kSubject[] = "Quarterly figures";
// The check after the spelling correction wants kCorrected in the document and this spelling gone,
// so kCorrected must not contain it.
const char kMisspelt[] = "recieved";
const char kCorrected[] = "received";
const char kBoldWords[] = "Figures attached";
// How many words the spell check may stop at before it must be done.
constexpr int kMaxSpellStops = 12;

// What an editor holds, as its pages show it.
QString EditorText(TUser& u, const TWindow& edit)
{
    // An edit that is gone or is no TRichEdit gives an empty text, so the callers' checks for
    // expected words fail instead of reading a dead widget.
    return u.Gui([&] {
        auto* e = qobject_cast<TRichEdit*>(edit.data());
        return e ? e->Document()->toPlainText() : QString();
    });
}

// Whether the editor shows text in bold.
bool ShowsBold(TUser& u, const TWindow& edit, const QString& text)
{
    return u.Gui([&] {
        auto* e = qobject_cast<TRichEdit*>(edit.data());
        if (!e)
            return false;
        // Goes through the blocks and each run of equal formatting in them. The words must lie
        // within one such run: typed between two Ctrl+B presses, "Figures attached" forms a run of
        // its own. Weights heavier than bold count as well.
        for (QTextBlock b = e->Document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().text().contains(text) && it.fragment().charFormat().fontWeight() >= QFont::Bold)
                    return true;
        return false;
    });
}

// The template browser from the main window: a new template with all five
// placeholders, one to a line.
std::string MakeTemplate(TRun& run, const TWindow& main)
{
    TUser& u = run.User;
    u.Menu(main, Qt::Key_F, Qt::Key_O); // File > Cover Sheets
    const TWindow browser = OpenedDialog(run, QStringLiteral("TCoverBrowse"), "the cover-template browser");
    u.Click(u.Child(browser, QStringLiteral("NewButton")));
    const TWindow editor = u.WaitForModal(QStringLiteral("TCoverEditor"));
    u.Type(u.Child(editor, QStringLiteral("CoverDescription")), QString::fromLatin1(kTemplateName));
    const TWindow sheet = u.Child(editor, QStringLiteral("WPCover"));
    u.Click(sheet);
    const struct {
        const char* Label;
        Qt::Key Item;
    } lines[] = {{"To: ", Qt::Key_R},
                 {"Fax: ", Qt::Key_F},
                 {"Subject: ", Qt::Key_S},
                 {"Date: ", Qt::Key_D},
                 {"Time: ", Qt::Key_T}};
    for (const auto& line : lines) {
        u.Type(sheet, QString::fromLatin1(line.Label));
        u.Click(u.Child(editor, QStringLiteral("InsertButton")));
        u.Key(u.WaitForPopup(), line.Item);
        // An open popup takes the keyboard, so the Return for the next line must wait until the
        // menu has gone.
        u.WaitUntil([&] { return !QApplication::activePopupWidget(); }, "the Insert menu to close");
        u.Key(sheet, Qt::Key_Return);
    }
    // Read while the editor is open, as sheet is its child and goes with it. A menu key that
    // picked the wrong item shows up here as a missing placeholder.
    const QString written = EditorText(u, sheet);
    for (const char* placeholder : {"[RECIPIENT]", "[FAX#]", "[SUBJECT]", "[DATE]", "[TIME]"})
        Check(written.contains(QString::fromLatin1(placeholder)),
              "the template shows no " + std::string(placeholder) + ": " + Quoted(written));
    u.Tour(editor, "cover-template");
    u.Click(u.Child(editor, QStringLiteral("OKbutton")));
    u.WaitClosed(editor, "the template editor");
    std::vector<QString> rows;
    const TWindow grid = u.Child(browser, QStringLiteral("CoverGrid"));
    // The list may fill after the editor closes, so wait for a row first; the data folder started
    // fresh, so this template must then be the only one.
    u.WaitUntil([&] { return !(rows = TUser::TableRows(grid)).empty(); }, "the template in the browser's list");
    Check(rows == std::vector<QString>{QString::fromLatin1(kTemplateName)}, "the browser lists " + Joined(rows));
    u.Click(u.Child(browser, QStringLiteral("CloseButton")));
    u.WaitClosed(browser, "the template browser");
    return "template " + Quoted(kTemplateName) + " made with the five placeholders";
}

} // namespace

std::string Compose(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    // Comes first because the cover sheet below is loaded from this template, and the wait there
    // expects exactly one in the list.
    const std::string madeTemplate = MakeTemplate(run, main);

    u.Click(u.Child(main, QStringLiteral("Newbutton")));
    const TWindow editor = OpenedDialog(run, QStringLiteral("TFaxEditor"), "the fax editor");

    // The recipient from the phone book: the second entry.
    u.Click(u.Child(editor, QStringLiteral("AddressButton")));
    const TWindow book = u.WaitForModal(QStringLiteral("TPhoneBook"));
    const TWindow bookGrid = u.Child(book, QStringLiteral("PhoneGrid"));
    u.WaitUntil([&] { return TUser::TableRows(bookGrid).size() == std::size(kEntries); }, "the phone book's entries");
    // The list is in name order: Anna Berg, then Carl Dunn & Sons.
    u.ClickRow(bookGrid, 1);
    // OK is pressed only once row 1 is current; rows count from 0, so this is the second entry,
    // kRecipient.
    u.WaitUntil([&] { return Must<QAbstractItemView>(bookGrid)->currentIndex().row() == 1; }, "the entry to be chosen");
    u.Click(u.Child(book, QStringLiteral("OKButton")));
    u.WaitClosed(book, "the phone book");
    // The editor takes the entry once the phone book's modal loop has ended.
    const TWindow recipientEdit = u.Child<QLineEdit>(editor, QStringLiteral("Recipient"));
    const TWindow numberEdit = u.Child<QLineEdit>(editor, QStringLiteral("FaxNumber"));
    // Declared outside the wait, so that the message on a timeout can show what the fields last
    // held. After a match they serve as the expected values for the cover sheet, and the recipient
    // also for the outgoing list.
    QString recipient, number;
    try {
        u.WaitUntil(
            [&] {
                recipient = Must<QLineEdit>(recipientEdit)->text();
                number = Must<QLineEdit>(numberEdit)->text();
                return recipient == QString::fromUtf8(kRecipient.Name) &&
                       number == QString::fromUtf8(kRecipient.Number);
            },
            "the entry in the editor");
    } catch (const TStepFailure&) {
        throw TStepFailure("the phone book gave " + Quoted(recipient) + " " + Quoted(number));
    }
    u.Type(u.Child<QLineEdit>(editor, QStringLiteral("Subject")), QString::fromLatin1(kSubject));

    // The cover sheet from the template, its placeholders filled in.
    u.Click(u.Child(editor, QStringLiteral("CoverButton")));
    u.Click(u.Child(editor, QStringLiteral("LoadCoverButton")));
    const TWindow picker = u.WaitForModal(QStringLiteral("TCoverBrowse"));
    const TWindow coverGrid = u.Child(picker, QStringLiteral("CoverGrid"));
    u.WaitUntil([&] { return TUser::TableRows(coverGrid).size() == 1; }, "the template in the list");
    u.ClickRow(coverGrid, 0);
    u.Click(u.Child(picker, QStringLiteral("Acceptbutton")));
    u.WaitClosed(picker, "the template browser");
    const TWindow cover = u.Child(editor, QStringLiteral("WPCover"));
    QString coverText;
    // The recipient's name marks the moment the template has been filled in; only then is the text
    // read for the other values.
    u.WaitUntil([&] { return Must<TRichEdit>(cover)->Document()->toPlainText().contains(recipient); },
                "the cover sheet to show the recipient");
    coverText = EditorText(u, cover);
    const QString today = Today(u);
    // The time is not compared, since it moves on while the step runs. Were [TIME] left as it
    // stands, the bracket test after this loop would catch it, as none of the compared values
    // holds a bracket.
    for (const QString& filled : {recipient, number, QString::fromLatin1(kSubject), today})
        Check(coverText.contains(filled), "the cover sheet lacks " + Quoted(filled) + ": " + Quoted(coverText));
    Check(!coverText.contains(QLatin1Char('[')), "a placeholder was left unfilled: " + Quoted(coverText));

    // Two pages of document: bold words, a page break, a word misspelt.
    u.Click(u.Child(editor, QStringLiteral("DocumentButton")));
    const TWindow doc = u.Child(editor, QStringLiteral("WPDoc"));
    u.Click(doc);
    // The click may put the cursor anywhere in the text; Ctrl+End moves it to the end before
    // typing.
    u.Key(doc, Qt::Key_End, Qt::ControlModifier);
    u.Type(doc, QStringLiteral("Dear Carl,"));
    u.Key(doc, Qt::Key_Return);
    // Ctrl+B switches bold on for the words that follow and the second press switches it off, so
    // ShowsBold can find them as one run and the rest stays plain.
    u.Key(doc, Qt::Key_B, Qt::ControlModifier);
    u.Type(doc, QString::fromLatin1(kBoldWords));
    u.Key(doc, Qt::Key_B, Qt::ControlModifier);
    u.Type(doc, QStringLiteral(": the numbers we ") + QString::fromLatin1(kMisspelt) + QStringLiteral(" last week."));
    u.Click(u.Child(editor, QStringLiteral("DocPageBreakButton")));
    const QString breakQuestion = u.AnswerMessageBox(QStringLiteral("Yes"));
    Check(breakQuestion == QStringLiteral("Add a page break here?"), "the page break asked " + Quoted(breakQuestion));
    u.Type(doc, QStringLiteral("The second page holds the details."));
    // These two pages and the cover sheet make the three that View expects.
    u.WaitUntil([&] { return Must<TRichEdit>(doc)->PageCount() == 2; }, "a second page");
    Check(ShowsBold(u, doc, QString::fromLatin1(kBoldWords)), "the document shows no bold text");

    // The spell check stops at the misspelt word; the suggestion replaces it.
    u.Click(u.Child(u.Child(editor, QStringLiteral("WPToolDoc")), QStringLiteral("SpellCheckButton")));
    const TWindow speller = u.WaitForModal(QStringLiteral("TSpellCheckDialog"));
    const TWindow word = u.Child(speller, QStringLiteral("Word"));
    std::vector<QString> skipped;
    bool replaced = false;
    QString complete;
    // Each pass waits for the next word or the closing message box, acts on it, then waits for the
    // dialog to move on. The pass that meets the box counts too, so twelve passes allow eleven
    // words before it. If they run out, complete stays empty and the check after the loop fails.
    for (int stop = 0; stop < kMaxSpellStops && complete.isEmpty(); ++stop) {
        QString shown;
        bool asked = false;
        u.WaitUntil(
            [&] {
                // Two outcomes end this wait: a message box on top, which sets asked, or a word in
                // the visible dialog, which is left in shown. The box is tested first because the
                // word field may still hold the last word behind it.
                QWidget* m = QApplication::activeModalWidget();
                asked = m && m->inherits("QMessageBox");
                if (asked)
                    return true;
                shown = Must<QLineEdit>(word)->text();
                return asked || (!shown.isEmpty() && speller && speller->isVisible());
            },
            "the spell check's next word");
        if (asked) {
            complete = u.AnswerMessageBox();
            break;
        }
        if (shown == QString::fromLatin1(kMisspelt)) {
            const TWindow list = u.Child(speller, QStringLiteral("WordList"));
            // Exact matching keeps out suggestions that only contain the word. The row is -1 when
            // the list does not offer it, and the check then ends the step.
            const int row = u.Gui([&] {
                const auto found =
                    Must<QListWidget>(list)->findItems(QString::fromLatin1(kCorrected), Qt::MatchExactly);
                return found.isEmpty() ? -1 : Must<QListWidget>(list)->row(found.front());
            });
            Check(row >= 0, "the spell check offers no " + Quoted(QString::fromLatin1(kCorrected)));
            // visualItemRect gives viewport coordinates, so the click below goes to the viewport
            // and not to the list itself.
            const QPoint at = u.Gui([&] {
                auto* l = Must<QListWidget>(list);
                return l->visualItemRect(l->item(row)).center();
            });
            // The lambda holds copies of list and at and casts again when it runs, so it needs
            // nothing from this pass. The wait on ReplaceAs tells whether the click was taken.
            u.Post([list, at] {
                if (auto* l = qobject_cast<QListWidget*>(list.data()))
                    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            });
            const TWindow replaceAs = u.Child(speller, QStringLiteral("ReplaceAs"));
            // Replace must not be pressed before the suggestion is in the field, or another text
            // could go into the document.
            u.WaitUntil([&] { return Must<QLineEdit>(replaceAs)->text() == kCorrected; }, "the suggestion to be taken");
            u.Click(u.Child(speller, QStringLiteral("Replace")));
            replaced = true;
        } else {
            skipped.push_back(shown);
            u.Click(u.Child(speller, QStringLiteral("GetNextWordButton")));
        }
        // Without this wait the next pass could read the same word again and press a button twice
        // for one stop. A message box, a closed dialog or a different word counts as progress.
        u.WaitUntil(
            [&] {
                QWidget* m = QApplication::activeModalWidget();
                return (m && m->inherits("QMessageBox")) || !speller || !speller->isVisible() ||
                       Must<QLineEdit>(word)->text() != shown;
            },
            "the spell check to go on");
    }
    Check(replaced, "the spell check never stopped at " + Quoted(QString::fromLatin1(kMisspelt)));
    Check(complete == QStringLiteral("Spell check complete"), "the spell check did not finish: " + Quoted(complete));
    u.WaitClosed(speller, "the spell check");
    const QString docText = EditorText(u, doc);
    // Looks at the document itself, since the dialog's closing message does not prove that the
    // word was replaced.
    Check(docText.contains(QString::fromLatin1(kCorrected)) && !docText.contains(QString::fromLatin1(kMisspelt)),
          "the document reads " + Quoted(docText));
    u.Tour(editor, "fax-editor");

    u.Click(u.Child(editor, QStringLiteral("OKButton")));
    u.WaitClosed(editor, "the fax editor");
    const TWindow grid = u.Child(main, QStringLiteral("FaxGrid"));
    std::vector<QString> rows;
    // Exactly one row: View and Send later click row 0 and take it for this fax.
    u.WaitUntil([&] { return (rows = TUser::TableRows(grid)).size() == 1; }, "the new fax in the outgoing list");
    Check(rows.front().contains(recipient) && rows.front().contains(QString::fromLatin1(kSubject)),
          "the outgoing list shows " + Joined(rows));

    std::string skippedText;
    for (const QString& w : skipped)
        skippedText += (skippedText.empty() ? "" : ", ") + w.toStdString();
    return madeTemplate + "; recipient " + Quoted(recipient) + " " + number.toStdString() +
           " picked from the phone book; the template picked, cover filled in (" + Quoted(today) +
           "); two document pages with bold " + Quoted(QString::fromLatin1(kBoldWords)) + " and a page break; " +
           Quoted(QString::fromLatin1(kMisspelt)) + " corrected to " + Quoted(QString::fromLatin1(kCorrected)) +
           " in the spell check" + (skipped.empty() ? "" : " (skipped: " + skippedText + ")") +
           "; the outgoing list shows " + Quoted(rows.front());
}

// ---- 4: view ----
std::string View(TRun& run)
{
    TUser& u = run.User;
    const TWindow main = MainWindow(run);
    const TWindow grid = u.Child(main, QStringLiteral("FaxGrid"));
    u.ClickRow(grid, 0);
    u.Click(u.Child(main, QStringLiteral("ViewFaxButton")));
    const TWindow viewer = u.WaitForModal(QStringLiteral("TFaxViewer"));
    const TWindow control = u.Child<TFxFaxViewer>(viewer, QStringLiteral("FaxViewer"));
    const auto fv = [&] { return qobject_cast<TFxFaxViewer*>(control.data()); };
    u.WaitUntil([&] { return fv() && fv()->PageTotal() > 0; }, "the fax's pages in the viewer");
    const int pages = u.Gui([&] { return int(fv()->PageTotal()); });
    // The cover sheet and the document's two pages.
    Check(pages == 3, "the viewer shows " + std::to_string(pages) + " pages, not 3");
    // Keep what the viewer shows: the file is the viewer's own and goes with it.
    const std::string file = u.Gui([&] { return fv()->FileName(); });
    // Send decodes this copy with FxiPages and compares its pages with what the far end received,
    // so it must outlive the viewer.
    run.ShownFax = run.Scratch + "/viewed.fxi";
    // QFile::copy does not overwrite and returns false when the target exists; a copy already
    // there is accepted.
    Check(QFile::copy(QString::fromStdString(file), QString::fromStdString(run.ShownFax)) ||
              QFile::exists(QString::fromStdString(run.ShownFax)),
          "the fax file " + file + " could not be read");

    u.Tour(viewer, "fax-viewer");
    // Zoom in, then turn the page.
    const auto zoom = [&] { return u.Gui([&] { return Must<TFaxViewer>(viewer)->ZoomPercent; }); };
    // Only a rise is asked for, so the check holds whatever zoom the viewer opens at or steps by.
    const int zoomBefore = zoom();
    u.Click(u.Child(viewer, QStringLiteral("ZoomInButton")));
    u.WaitUntil([&] { return Must<TFaxViewer>(viewer)->ZoomPercent > zoomBefore; }, "the zoom");
    const int zoomAfter = zoom();
    const TWindow viewMenu = u.OpenMenu(viewer, Qt::Key_V);
    u.ChooseItem(viewMenu, QStringLiteral("Rotate 90 degrees"));
    u.WaitUntil([&] { return fv()->PageRotation() == 1; }, "the page to turn");

    // Print to a PDF file (no printer here).
    const std::string pdf = run.Scratch + "/outgoing.pdf";
    u.Click(u.Child(viewer, QStringLiteral("Printbutton")));
    const TWindow range = u.WaitForModal(QStringLiteral("TPrePrintForm"));
    u.Click(u.Child(range, QStringLiteral("BitBtn1")));
    const TWindow saveAs = u.WaitForModal(QStringLiteral("QFileDialog"));
    const TWindow name = u.Child(saveAs, QStringLiteral("fileNameEdit"));
    // Emptied first, or the path could be typed onto a name the dialog already proposes.
    u.Gui([&] { Must<QLineEdit>(name)->clear(); });
    u.Type(name, QString::fromStdString(pdf));
    u.Key(name, Qt::Key_Return);
    u.WaitClosed(saveAs, "the file dialog");
    std::vector<int> ink;
    u.WaitUntil([&] { return QFile::exists(QString::fromStdString(pdf)); }, "the PDF file", kPrintMs);
    // The file is complete once poppler reads every page.
    QElapsedTimer t;
    t.start();
    // A PDF still being written can give no pages or too few, so it is rendered again until the
    // count is right, here three, or kPrintMs has passed. The pause keeps pdftoppm from being
    // started without a break.
    while ((ink = PdfPageInk(pdf, run.Scratch)).size() != size_t(pages) && t.elapsed() < kPrintMs)
        u.Sleep(kPollMs * 10);
    Check(ink.size() == size_t(pages), "the PDF has " + std::to_string(ink.size()) + " pages");
    // With kInkedPixels at 40, a page with 40 dark pixels passes and one with 39 ends the step.
    // PdfPageInk leaves out the top and bottom strips, so a printed header line there cannot hide
    // a blank page.
    for (size_t p = 0; p < ink.size(); ++p)
        Check(ink[p] >= kInkedPixels, "PDF page " + std::to_string(p + 1) + " is blank");
    u.Click(u.Child(viewer, QStringLiteral("CloseButton")));
    u.WaitClosed(viewer, "the viewer");
    return "the viewer showed " + std::to_string(pages) + " pages, zoomed from " + std::to_string(zoomBefore) +
           "% to " + std::to_string(zoomAfter) + "%, turned 90 degrees; printed to PDF: " + std::to_string(ink.size()) +
           " pages, each with ink";
}

} // namespace acceptance
