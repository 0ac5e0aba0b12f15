/*
 * Checks how windows are placed and remembered, along with message boxes, the default font and a
 * popup menu. The plain tests feed rectangles to the arithmetic; the PlacementTest ones let real
 * widgets go through restore, save and centring and then read the INI file back. That file lies in
 * a temporary data home, and AppSettings, which is global, is reset around each of those tests.
 * Section names depend on the screen's resolution, so they are built at run time. TFakeUi answers
 * the dialogs, except in one test that opens a real box.
 */
#include "app/services/formplacement.h"
#include "app/services/settings.h"
#include "platform/ini/inifile.h"
#include "platform/richtext/view/richedit.h"
#include "testing/ui/fakeui.h"

#include <gtest/gtest.h>

#include "testing/util/tempdir.h"

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace placement_test {

// Stand-ins named like the program's windows; the section name comes from the class name.
class TMainScreen : public QWidget {
    Q_OBJECT
};
// Q_OBJECT gives the class a meta-object of its own; without it Qt's className() would report the
// base class QWidget.
class TFaxViewer : public QWidget {
    Q_OBJECT
};

} // namespace placement_test

namespace {

using placement_test::TFaxViewer;
using placement_test::TMainScreen;

TEST(PlacementArithmetic, SectionNames)
{
    // Up to 96 dots per inch the name carries no number, so 72 and 96 share a section. Above that
    // the resolution is appended.
    EXPECT_EQ(PlacementSectionName("TMainScreen", 96), "TMainScreen_Placement");
    EXPECT_EQ(PlacementSectionName("TMainScreen", 72), "TMainScreen_Placement");
    EXPECT_EQ(PlacementSectionName("TMainScreen", 120), "TMainScreen_Placement120");
    EXPECT_EQ(PlacementSectionName("TFaxEditor", 144), "TFaxEditor_Placement144");
}

TEST(PlacementArithmetic, KeepOnScreenOnAllFourEdges)
{
    const QRect screen(0, 0, 1024, 768);
    // A window is moved before it is cut. The first case spans x 200 to 1099, 76 pixels past the
    // last column 1023, so it moves left to 124 and stays 900 wide. The fourth ends at 900 on a
    // screen 768 high and moves up 132, from 600 to 468. Only the fifth is larger than the screen,
    // and it shrinks to fill it.
    struct Case {
        QRect stored;
        QRect placed;
    } cases[] = {
        {QRect(QPoint(200, 10), QPoint(1099, 509)), QRect(QPoint(124, 10), QPoint(1023, 509))},
        {QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {QRect(-300, -50, 400, 300), QRect(0, 0, 400, 300)},
        {QRect(50, 600, 400, 300), QRect(50, 468, 400, 300)},
        {QRect(-10, -10, 2000, 1000), QRect(0, 0, 1024, 768)},
        {QRect(3000, 2000, 400, 300), QRect(624, 468, 400, 300)},
    };
    for (const Case& c : cases) {
        const QRect r = KeepOnScreen(c.stored, screen);
        EXPECT_EQ(r, c.placed) << c.stored.x() << "," << c.stored.y();
    }
    // A second screen to the right keeps its own coordinates.
    EXPECT_EQ(KeepOnScreen(QRect(2000, 100, 400, 300), QRect(1024, 0, 1280, 1024)), QRect(1904, 100, 400, 300));
}

TEST(PlacementArithmetic, ChooseScreenAndCentre)
{
    const QList<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
    EXPECT_EQ(ChooseScreen(QRect(1500, 100, 300, 300), screens), screens[1]);
    // The window covers x 900 to 1199: 124 columns lie on the first screen and 176 on the second.
    // In the next case, from 800, it is 224 against 76, so the first screen wins.
    EXPECT_EQ(ChooseScreen(QRect(900, 100, 300, 300), screens), screens[1]) << "most of it";
    EXPECT_EQ(ChooseScreen(QRect(800, 100, 300, 300), screens), screens[0]);
    EXPECT_EQ(ChooseScreen(QRect(-5000, 0, 300, 300), screens), screens[0]) << "gone: the primary";

    // Across, the spare 401 pixels halve to 200, giving 100 + 200 = 300; down, 301 halve to 150,
    // giving 50 + 150 = 200.
    EXPECT_EQ(CenteredTopLeft(QSize(400, 300), QRect(100, 50, 801, 601)), QPoint(300, 200));
    // A window larger than the area gets negative offsets. Down, 301 - 400 = -99 halves to -49, so
    // the top is 20 - 49 = -29; rounding down would give -30.
    EXPECT_EQ(CenteredTopLeft(QSize(500, 400), QRect(10, 20, 300, 301)), QPoint(-90, -29))
        << "halves round toward zero";
}

// Redirects the data home to a temporary folder, so the tests neither read nor change a user's INI
// file.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = folder_.Path();
        dataHome_ = std::make_unique<testing_fx::TScopedDataHome>(home_);
        // AppSettings is shared by the whole process; without the reset a font set in one test
        // would reach the next.
        AppSettings = TAppSettings();
        screen_ = QGuiApplication::primaryScreen()->availableGeometry();
        // The real screen decides which section the program uses, so the tests ask for its
        // resolution and do not assume 96.
        dpi_ = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    }
    void TearDown() override
    {
        dataHome_.reset();
        AppSettings = TAppSettings();
    }
    std::string Section(const char* cls) const { return PlacementSectionName(cls, dpi_); }

    // Declared before dataHome_ and so destroyed after it: the folder outlives the redirection
    // that points into it.
    testing_fx::TTempDir folder_{"placement"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome_;
    std::string home_;
    QRect screen_;
    int dpi_ = 96;
};

TEST_F(PlacementTest, FirstRestoreCentresAndWritesTheSection)
{
    TMainScreen main;
    main.resize(400, 300);
    RestoreFormPlacement(&main);
    const QPoint centred = CenteredTopLeft(QSize(400, 300), screen_);
    EXPECT_EQ(main.pos(), centred);
    EXPECT_EQ(main.size(), QSize(400, 300));

    const TIniFile ini(IniFileName());
    const std::string s = Section("TMainScreen");
    // The defaults in these reads differ from the expected values, so a key that was never written
    // fails the check.
    EXPECT_EQ(ini.ReadInteger(s, "Left", -1), centred.x());
    EXPECT_EQ(ini.ReadInteger(s, "Top", -1), centred.y());
    // Right and Bottom are stored as left plus width and top plus height, one more than QRect's
    // own right() and bottom().
    EXPECT_EQ(ini.ReadInteger(s, "Right", -1), centred.x() + 400);
    EXPECT_EQ(ini.ReadInteger(s, "Bottom", -1), centred.y() + 300);
    EXPECT_FALSE(ini.ReadBool(s, "Maximized", true));
}

TEST_F(PlacementTest, RestoreKeepsTheStoredRectangleOnTheScreen)
{
    {
        TIniFile ini(IniFileName());
        const std::string s = Section("TFaxViewer");
        // The stored window is 300 wide but starts 100 pixels before the last column. On a screen
        // 1024 wide that is 923 to 1223, and restoring must move it to 724 without narrowing it.
        ini.WriteInteger(s, "Left", screen_.right() - 100);
        ini.WriteInteger(s, "Top", 20);
        ini.WriteInteger(s, "Right", screen_.right() - 100 + 300);
        ini.WriteInteger(s, "Bottom", 220);
        ini.WriteBool(s, "Maximized", false);
        // Another resolution's section and another window's are not used.
        ini.WriteInteger(PlacementSectionName("TFaxViewer", dpi_ == 120 ? 96 : 120), "Bottom", 999);
        // If this section were read by mistake, the height would no longer be 200.
        ini.WriteInteger(Section("TMainScreen"), "Bottom", 999);
    }
    TFaxViewer viewer;
    RestoreFormPlacement(&viewer);
    EXPECT_EQ(viewer.geometry(), QRect(screen_.right() + 1 - 300, 20, 300, 200));
    const TIniFile ini(IniFileName());
    EXPECT_EQ(ini.ReadInteger(Section("TFaxViewer"), "Right", 0), screen_.right() + 1)
        << "the restored placement is saved again at once";
}

TEST_F(PlacementTest, MaximisedWindowKeepsItsNormalRectangle)
{
    {
        TIniFile ini(IniFileName());
        const std::string s = Section("TMainScreen");
        // The normal rectangle, 300 by 200 at (30, 40), which has to survive being opened and
        // saved maximised.
        ini.WriteInteger(s, "Left", 30);
        ini.WriteInteger(s, "Top", 40);
        ini.WriteInteger(s, "Right", 330);
        ini.WriteInteger(s, "Bottom", 240);
        ini.WriteBool(s, "Maximized", true);
    }
    TMainScreen main;
    RestoreFormPlacement(&main);
    EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);
    main.show();
    // The window has to be on the screen in its maximised state before saving; otherwise its
    // geometry could still be the normal one and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SaveFormPlacement(&main);
    const TIniFile ini(IniFileName());
    const std::string s = Section("TMainScreen");
    EXPECT_TRUE(ini.ReadBool(s, "Maximized", false));
    EXPECT_EQ(ini.ReadInteger(s, "Left", 0), 30);
    EXPECT_EQ(ini.ReadInteger(s, "Bottom", 0), 240);
}

TEST_F(PlacementTest, DialogsCentreOverTheMainWindowUnlessItIsMaximised)
{
    TMainScreen main;
    main.setGeometry(100, 80, 600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    QWidget dialog(nullptr, Qt::Dialog);
    // The odd height makes halving leave a remainder, so rounding is compared too.
    dialog.resize(200, 101);
    CenterOnMainScreen(&dialog);
    // The frame, title bar included, is the reference and not the client area, so it is read after
    // the window is exposed, when the frame is known.
    const QRect ref = main.frameGeometry();
    EXPECT_EQ(dialog.pos(), CenteredTopLeft(QSize(200, 101), ref));

    main.showMaximized();
    // Lets the change of state arrive before the dialog is centred again; from then on the
    // reference is the screen's available area.
    QApplication::processEvents();
    ASSERT_TRUE(main.isMaximized());
    CenterOnMainScreen(&dialog);
    EXPECT_EQ(dialog.pos(), CenteredTopLeft(QSize(200, 101), screen_));
}

// A dialog that its layout sizes is centred at the size it opens with, not at
// the default size of a window that has not been shown yet.
TEST_F(PlacementTest, DialogsSizedByTheirLayoutCentreAtTheirOpeningSize)
{
    TMainScreen main;
    main.setGeometry(100, 80, 600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    // SetFixedSize ties the dialog to its size hint, while the default constraint leaves it
    // resizable. The opening size has to be known in advance in both cases.
    for (const QLayout::SizeConstraint constraint : {QLayout::SetFixedSize, QLayout::SetDefaultConstraint}) {
        SCOPED_TRACE(int(constraint));
        QWidget dialog(nullptr, Qt::Dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QPushButton("Ok", &dialog));
        layout->setSizeConstraint(constraint);
        // Called before show(), so the layout has to be measured here. The size noted now is
        // compared with the one the dialog really opens with.
        CenterOnMainScreen(&dialog);
        const QPoint placed = dialog.pos();
        const QSize measured = dialog.size();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Qt gives an unshown top-level widget a width of 640, so a small width proves that the
        // layout set it.
        EXPECT_LT(dialog.width(), 300);
        EXPECT_EQ(measured, dialog.size());
        EXPECT_EQ(placed, CenteredTopLeft(measured, main.frameGeometry()));
    }

    // A size the caller set stays.
    QWidget sized(nullptr, Qt::Dialog);
    (new QVBoxLayout(&sized))->addWidget(new QPushButton("Ok", &sized));
    // Larger than the one button needs, so any fitting to the layout would show as a smaller size.
    sized.resize(331, 200);
    CenterOnMainScreen(&sized);
    EXPECT_EQ(sized.size(), QSize(331, 200));
    EXPECT_EQ(sized.pos(), CenteredTopLeft(QSize(331, 200), main.frameGeometry()));
}

TEST(MessageHelpers, FlagsCaptionsAndAnswers)
{
    TFakeUi fake;
    EXPECT_TRUE(AskYesNo("Delete the fax?", "Confirm"));
    // No answer is queued yet, so the fake returns the default button. That makes the same kind of
    // question true with AskYesNo and false here.
    EXPECT_FALSE(AskYesNoDefaultNo("Delete the fax?", "Confirm")) << "Enter answers No";
    // Queued answers are taken in order and override the defaults: Yes where No is the default,
    // then No where Yes is.
    fake.Answers = {idYes, idNo};
    EXPECT_TRUE(AskYesNoDefaultNo("a", "b"));
    EXPECT_FALSE(AskYesNo("a", "b"));
    ShowInformation(QString(300, QLatin1Char('x')));
    // Two questions on defaults, two with queued answers and one information box, which is
    // therefore at index 4.
    ASSERT_EQ(fake.Messages.size(), 5u);
    EXPECT_EQ(fake.Messages[0].Buttons, (std::vector<int>{idYes, idNo}));
    EXPECT_EQ(fake.Messages[0].Icon, TMessageIcon::Question);
    EXPECT_EQ(fake.Messages[0].DefaultButton, idYes);
    EXPECT_EQ(fake.Messages[1].DefaultButton, idNo);
    EXPECT_EQ(fake.Messages[4].Caption, "Information");
    EXPECT_EQ(fake.Messages[4].Icon, TMessageIcon::Information);
    EXPECT_EQ(fake.Messages[4].Buttons, (std::vector<int>{idOk}));
    EXPECT_EQ(fake.Messages[4].Text.size(), 255) << "at most 255 characters";
    // The queue is used up, so the default decides again; mfDefButton3 picks the third of Yes, No
    // and Cancel.
    EXPECT_EQ(ShowMessageBox("q", "c", mfYesNoCancel | mfDefButton3), idCancel);
}

TEST(MessageHelpers, EnterInTheRealBoxAnswersNo)
{
    // The box runs its own event loop and blocks the caller, so the key press has to be queued
    // beforehand. The timer fires once that loop is running, when the box is the active modal
    // widget.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(AskYesNoDefaultNo("Really delete?", "Confirm"));
}

TEST_F(PlacementTest, DefaultFontOnlyAddsStyles)
{
    // The values after the size are bold, italic and underline.
    AppSettings.DefaultFont = {"Liberation Serif", 14, true, false, false};
    QTextEdit editor;
    QTextCharFormat f;
    // Italic is set in the editor but off in the default font, so it shows whether applying the
    // font clears a style.
    f.setFontItalic(true);
    f.setFontPointSize(9);
    editor.setCurrentCharFormat(f);
    ApplyDefaultFont(&editor);
    const QTextCharFormat now = editor.currentCharFormat();
    EXPECT_EQ(now.fontFamilies().toStringList(), QStringList{"Liberation Serif"});
    EXPECT_EQ(now.fontPointSize(), 14);
    EXPECT_EQ(now.fontWeight(), QFont::Bold);
    EXPECT_TRUE(now.fontItalic()) << "a false setting clears nothing";
    EXPECT_FALSE(now.fontUnderline());

    // A size must fit in 0 to 255; 300 is passed over and the 11 points already in the format
    // remain.
    AppSettings.DefaultFont.Size = 300;
    QTextCharFormat g;
    g.setFontPointSize(11);
    ApplyDefaultFont(g);
    EXPECT_EQ(g.fontPointSize(), 11) << "a size beyond one byte is not applied";
}

TEST_F(PlacementTest, DefaultFontOfARichTextEditorIsWhatItTypes)
{
    AppSettings.DefaultFont = {"Liberation Serif", 14, true, false, false};
    TRichEdit editor;
    ApplyDefaultFont(&editor);
    // A new document: the caret keeps it when put at the start, and typing takes it.
    editor.CaretToStart();
    QTest::keyClicks(&editor, "x");
    const QTextCharFormat typed = editor.CurrentCharFormat();
    EXPECT_EQ(typed.fontFamilies().toStringList(), QStringList{"Liberation Serif"});
    EXPECT_EQ(typed.fontPointSize(), 14);
    EXPECT_EQ(typed.fontWeight(), QFont::Bold);
    // The font must also reach the saved RTF, not just the screen; -1 would mean that the name
    // does not occur.
    EXPECT_NE(editor.RichDocument().SaveRtf().indexOf("Liberation Serif"), -1);
}

TEST_F(PlacementTest, ChooseDefaultFontRereadsOnlyTheFont)
{
    {
        TIniFile ini(IniFileName());
        // The file says -1 and memory says 0, so the later checks can tell which of the two was
        // kept or written.
        ini.WriteInteger("Modem", "ComPort", -1);
        ini.WriteString("Default Font", "Name", "Liberation Mono");
        ini.WriteInteger("Default Font", "Size", 9);
        ini.WriteBool("Default Font", "Underline", true);
        ini.WriteString("Ports", "Com1", "/dev/pts/9");
    }
    AppSettings.Modem.ComPort = 0; // first run: chosen in memory only
    TFakeUi fake;

    // No FontAnswer is set, which stands for Cancel. The preset must show the font from the file,
    // since AppSettings still holds its initial one.
    ChooseDefaultFont();
    ASSERT_EQ(fake.FontPresets.size(), 1u);
    EXPECT_EQ(fake.FontPresets[0].Name, "Liberation Mono");
    EXPECT_EQ(fake.FontPresets[0].Size, 9);
    EXPECT_TRUE(fake.FontPresets[0].Underline);
    EXPECT_EQ(TIniFile(IniFileName()).ReadInteger("Modem", "ComPort", 7), -1) << "Cancel writes nothing";

    fake.FontAnswer = TFontChoice{"Liberation Serif", 12, true, true, false};
    ChooseDefaultFont();
    // A full reload would have brought back the -1 from the file. Memory keeps its 0, and the save
    // after the choice then writes that 0 to the file.
    EXPECT_EQ(AppSettings.Modem.ComPort, 0);
    const TIniFile ini(IniFileName());
    EXPECT_EQ(ini.ReadString("Default Font", "Name", ""), "Liberation Serif");
    EXPECT_EQ(ini.ReadInteger("Default Font", "Size", 0), 12);
    EXPECT_TRUE(ini.ReadBool("Default Font", "Italic", false));
    EXPECT_FALSE(ini.ReadBool("Default Font", "Underline", true));
    EXPECT_EQ(ini.ReadInteger("Modem", "ComPort", 7), 0);
    EXPECT_EQ(ini.ReadString("Ports", "Com1", ""), "/dev/pts/9");

    fake.FontAnswer->Name = QString::fromUtf8("Fa\u00e7ade");
    ChooseDefaultFont();
    // The letter ç is the single byte E7 here, where UTF-8 would take two. The literal is split
    // because a, d and e are hex digits and would be read as part of the escape.
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Default Font", "Name", ""), "Fa\xE7"
                                                                              "ade")
        << "the file holds Windows-1252 text";
    // The dialog was preset with the font chosen the time before, as the preset is taken before
    // the new answer comes.
    EXPECT_EQ(fake.FontPresets.back().Name, "Liberation Serif");
}

TEST(PopupUnderButton, OpensAtTheButtonsBottomLeft)
{
    QWidget window;
    window.setGeometry(50, 60, 300, 200);
    auto* button = new QPushButton("Styles", &window);
    button->setGeometry(20, 10, 80, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    menu.addAction("Bold");
    PopupUnderButton(button, &menu);
    EXPECT_TRUE(menu.isVisible());
    // The button is 24 high, so (0, 24) is the point just below its left edge. It is mapped
    // through the button because the window manager may have moved the window.
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(0, 24)));
    menu.close();
}

} // namespace

#include "formplacement_tests.moc"
