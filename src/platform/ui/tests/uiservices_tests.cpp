/*
 * Tests the decoding of message flags, the Qt services against a running application, and the
 * recording fake that window tests use. The Qt tests share the long-lived service objects, so each
 * must leave their state as it found it. Modal boxes would block the test, so the key press that
 * closes one is scheduled before the box is opened.
 */
#include "testing/ui/fakeui.h"
#include "platform/ui/qtuiservices.h"
#include "platform/ui/uiservices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// Each number splits into hex digits. 0x233 has button code 3 (Yes, No, Cancel), icon 0x30
// (warning) and default index 2, which is Cancel; 0x201 asks for index 2 of two buttons and so
// falls back to the first.
TEST(MessageFlags, DecodeButtonsIconAndDefault)
{
    struct Case {
        unsigned flags;
        std::vector<int> buttons;
        int def;
        TMessageIcon icon;
    } cases[] = {
        {0, {idOk}, idOk, TMessageIcon::None},
        {64, {idOk}, idOk, TMessageIcon::Information},
        {36, {idYes, idNo}, idYes, TMessageIcon::Question},
        {292, {idYes, idNo}, idNo, TMessageIcon::Question},
        {0x13, {idYes, idNo, idCancel}, idYes, TMessageIcon::Error},
        {0x233, {idYes, idNo, idCancel}, idCancel, TMessageIcon::Warning},
        {0x201, {idOk, idCancel}, idOk, TMessageIcon::None}, // no third button: the first
        {0x2, {idAbort, idRetry, idIgnore}, idAbort, TMessageIcon::None},
        {0x105, {idRetry, idCancel}, idCancel, TMessageIcon::None},
        {0x9, {idOk}, idOk, TMessageIcon::None},
    };
    for (const Case& c : cases) {
        const TMessageRequest r = MessageRequestFromFlags("t", "c", c.flags);
        EXPECT_EQ(r.Buttons, c.buttons) << c.flags;
        EXPECT_EQ(r.DefaultButton, c.def) << c.flags;
        EXPECT_EQ(r.Icon, c.icon) << c.flags;
        EXPECT_EQ(r.Text, "t");
        EXPECT_EQ(r.Caption, "c");
    }
}

// Presses a key in the message box as soon as it is up.
void PressInNextMessageBox(Qt::Key key)
{
    // The timer fires only once an event loop runs, and the next one to run is that of the box
    // itself. Call this right before ShowMessage; one call serves one box.
    QTimer::singleShot(0, [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, key);
    });
}

TEST(QtMessageBoxes, EnterAnswersTheDefaultButtonAndEscapeCancels)
{
    IMessageBoxes* boxes = QtUiServices().Messages;

    // 292 and 36 differ only in the default bit 0x100, so the same key must answer No here and Yes
    // in the next case.
    PressInNextMessageBox(Qt::Key_Return);
    EXPECT_EQ(boxes->ShowMessage(MessageRequestFromFlags("Delete?", "Confirm", 292)), idNo);

    PressInNextMessageBox(Qt::Key_Return);
    EXPECT_EQ(boxes->ShowMessage(MessageRequestFromFlags("Delete?", "Confirm", 36)), idYes);

    PressInNextMessageBox(Qt::Key_Escape);
    EXPECT_EQ(boxes->ShowMessage(MessageRequestFromFlags("Stop?", "Confirm", mfYesNoCancel)), idCancel);

    PressInNextMessageBox(Qt::Key_Return);
    EXPECT_EQ(boxes->ShowMessage(MessageRequestFromFlags("Done", "Information", 64)), idOk);
}

TEST(QtMessageBoxes, LineBreaksOfTheProgramAndNoMarkup)
{
    IMessageBoxes* boxes = QtUiServices().Messages;
    QString shown;
    // Starts at a value other than the expected one, so the check below also fails if the timer
    // never got to read the box.
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        // Closes the box; without this, ShowMessage would not return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Two single CRs must give an empty line, but CR LF just one break. The tags must come through
    // as typed.
    boxes->ShowMessage(MessageRequestFromFlags("Failed:\r\rDelete?\r\n(from: \"<b>X</b>\")", "c", 64));
    EXPECT_EQ(shown, "Failed:\n\nDelete?\n(from: \"<b>X</b>\")");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST(QtBusyCursor, OverrideCursorFollowsTheState)
{
    IBusyCursor* cursor = QtUiServices().Cursor;
    // The cursor service is shared by the whole run, so a state left on by an earlier test would
    // spoil the checks below.
    ASSERT_FALSE(cursor->Busy());
    cursor->SetBusy(true);
    // The repeated call must not stack a second cursor: the single SetBusy(false) below has to
    // remove it.
    cursor->SetBusy(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    cursor->SetBusy(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "on/off, not counted";
}

TEST(QtPoster, RunsOnceTheLoopRunsAndNotForAGoneReceiver)
{
    IPoster* poster = QtUiServices().Poster;
    int ran = 0;
    // Deleted after its call is queued but before the loop runs. The two calls add different
    // amounts, so 11 at the end would show that the call for the deleted object ran as well.
    auto* gone = new QObject;
    poster->Post(nullptr, [&] { ++ran; });
    poster->Post(gone, [&] { ran += 10; });
    delete gone;
    EXPECT_EQ(ran, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(QtHelp, PointsIntoTheHelpPages)
{
    // The three slashes checked below hold only for an absolute path.
    const QString url = HelpUrl(1016);
    EXPECT_TRUE(url.startsWith("file:///")) << url.toStdString();
    EXPECT_TRUE(url.endsWith("/help/mrv.html#ctx1016")) << url.toStdString();
}

// Covers lower and upper case in the pattern, several patterns in one list, a set that is already
// there, and a filter without parentheses, which must come back unchanged.
TEST(QtFileDialogs, FilterPatternsIgnoreLetterCase)
{
    const struct {
        const char* filter;
        const char* blind;
    } cases[] = {
        {"WAVE files (*.wav)", "WAVE files (*.[wW][aA][vV])"},
        {"Pictures (*.bmp *.PCX)", "Pictures (*.[bB][mM][pP] *.[pP][cC][xX])"},
        {"Faxes (*.fx[ia])", "Faxes (*.[fF][xX][iIaA])"},
        {"No patterns", "No patterns"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaseBlindFilter(c.filter).toStdString(), c.blind) << c.filter;
}

// Runs the real dialog over a folder with three wave files in different letter case and two files
// that must not be offered. "song.wav.txt" is there to catch a pattern that matches in the middle
// of a name.
TEST(QtFileDialogs, OpenDialogShowsTheFilesOfItsFilterInAnyLetterCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"arrival.wav", "BELL.WAV", "Chime.Wav", "notes.txt", "song.wav.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The start names a file, so the dialog must open in its folder and have that file selected.
    std::unique_ptr<QFileDialog> dialog(
        NewOpenFileDialog(nullptr, "Choose", dir.filePath("BELL.WAV"), "WAVE files (*.wav)"));
    // Only Qt's own dialog has the file model as a child object to look into; a native one would
    // not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()), QFileInfo(dir.path()));
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog->show();
    // The model lists the folder on a thread of its own and may announce it
    // loaded while rows are still coming (the preset file first): wait until
    // the three wave files are there, then look at what is offered.
    const QModelIndex root = model->index(dir.path());
    QStringList shown;
    auto offered = [&] {
        shown.clear();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex i = model->index(row, 0, root);
            // The model can list a name that its filter refuses as a disabled row, so only enabled
            // rows count as offered.
            if (model->flags(i) & Qt::ItemIsEnabled)
                shown << i.data().toString();
        }
        return shown.size() >= 3;
    };
    (void)QTest::qWaitFor(offered, 5000);
    QTest::qWait(50); // a file wrongly offered would come after them
    // Gathers the list afresh, so that rows which came during the extra wait are included.
    offered();
    // Rows arrive in no fixed order. The sort puts capitals before small letters, hence
    // "arrival.wav" last.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"BELL.WAV", "Chime.Wav", "arrival.wav"}));
    EXPECT_EQ(dialog->selectedFiles(), QStringList{dir.filePath("BELL.WAV")}) << "the preset file";
    // A desktop's own dialog may take the patterns as exact globs: they must
    // hold every letter case themselves.
    const QString filter = dialog->nameFilters().value(0);
    // Cuts out what stands between the parentheses, here "*.[wW][aA][vV]".
    const QString pattern = filter.mid(filter.indexOf('(') + 1).chopped(1);
    const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern));
    for (const char* name : {"arrival.wav", "BELL.WAV", "Chime.Wav"})
        EXPECT_TRUE(glob.match(name).hasMatch()) << name << " against " << pattern.toStdString();
    // The converted expression is anchored at both ends, so the extra ".txt" must make it fail.
    EXPECT_FALSE(glob.match("song.wav.txt").hasMatch());
    dialog->reject();
}

TEST(FakeUi, InstallsItselfAndRecords)
{
    // Ui() fills in the Qt services at first use, so this copy is complete even when the test runs
    // alone.
    const TUiServices before = Ui();
    {
        TFakeUi fake;
        EXPECT_EQ(Ui().Messages, &fake);
        // One answer for two boxes: the first takes it, the second gets the default button of 292,
        // which is No.
        fake.Answers = {idCancel};
        EXPECT_EQ(Ui().Messages->ShowMessage(MessageRequestFromFlags("a", "b", mfOkCancel)), idCancel);
        EXPECT_EQ(Ui().Messages->ShowMessage(MessageRequestFromFlags("a", "b", 292)), idNo)
            << "no scripted answer: the default button";
        ASSERT_EQ(fake.Messages.size(), 2u);

        {
            TBusyCursorScope busy;
            EXPECT_TRUE(Ui().Cursor->Busy());
        }
        EXPECT_FALSE(Ui().Cursor->Busy());
        // One change on entering the scope and one on leaving it.
        EXPECT_EQ(fake.CursorChanges, (std::vector<bool>{true, false}));

        int ran = 0;
        auto* gone = new QObject;
        Ui().Poster->Post(gone, [&] { ++ran; });
        // The outer call posts another while the queue is being run. RunPosted must run that one
        // too, which makes two calls, and must leave out the one for the deleted object.
        Ui().Poster->Post(nullptr, [&] { Ui().Poster->Post(nullptr, [&] { ran += 10; }); });
        delete gone;
        EXPECT_EQ(fake.RunPosted(), 2);
        EXPECT_EQ(ran, 10);

        TFontChoice font{"Arial", 10, false, false, false};
        // Without a scripted answer the dialog counts as cancelled. It still records its preset,
        // hence two presets after the second call.
        EXPECT_FALSE(Ui().Fonts->PickFont(font, nullptr));
        fake.FontAnswer = TFontChoice{"Courier", 12, true, false, true};
        EXPECT_TRUE(Ui().Fonts->PickFont(font, nullptr));
        EXPECT_EQ(font.Name, "Courier");
        EXPECT_EQ(fake.FontPresets.size(), 2u);

        EXPECT_FALSE(Ui().Printers->SelectPrinter("Nowhere"));
        EXPECT_TRUE(Ui().Printers->SelectPrinter("Fax Room"));
        EXPECT_EQ(Ui().Printers->CurrentPrinter(), "Fax Room");
    }
    // The end of the block destroyed the fake, which must have put the former services back.
    EXPECT_EQ(Ui().Messages, before.Messages);
}

} // namespace
