// The paragraph dialog: what each value shows as and is applied as, the units,
// the first-line mode, bad input, and applying to a rich-text document.

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "app/services/modalresult.h"
#include "app/windows/editor/tools/parprop.h"
#include "testing/ui/fakeui.h"

namespace {

// An editor whose caret paragraph is `Props`, recording what is applied.
class TRecordingEditor : public IParagraphEditor {
public:
    // The values are in twips. FirstIndent is measured from the same edge as LeftIndent, not from
    // the left indent itself, so equal values mean a first line flush with the rest.
    TParagraphProps Props;
    std::vector<std::string> Calls;
    TParagraphProps CurrentParagraph() const override { return Props; }
    // The values are written back into Props, where a test finds what was applied; Calls only
    // keeps the order.
    void SetSpacing(int before, int after, int lineHeight) override
    {
        Calls.push_back("spacing");
        Props.SpaceBefore = before;
        Props.SpaceAfter = after;
        Props.LineHeight = lineHeight;
    }
    void SetIndents(int first, int left, int right) override
    {
        Calls.push_back("indents");
        Props.FirstIndent = first;
        Props.LeftIndent = left;
        Props.RightIndent = right;
    }
};

// Drives the dialog through its handlers, mostly without showing it. The locale is fixed because
// the expected texts have a decimal point, and TearDown restores the system's so that later tests
// do not inherit it.
class ParagraphDialogTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // A fresh dialog's FormShow on the editor's paragraph, as showing it runs it.
    void Open(const TParagraphProps& p)
    {
        Editor.Props = p;
        // This destroys the dialog before it, so a pointer to one of its edits must not be kept
        // past the next Open. The new one starts in inches again, even if the last was left in
        // centimetres.
        Owned = std::make_unique<TParagraphPropDlg>();
        Owned->Editor = &Editor;
        Owned->FormShow();
    }
    void ChooseUnit(const char* unit)
    {
        // A choice made in code does not emit the combo's activated signal, which is for a user's
        // choice, so the handler is called by hand afterwards.
        Dlg().ComboBox1->setCurrentText(unit);
        Dlg().ComboBox1Change();
    }
    void ChooseFirstMode(const char* mode)
    {
        Dlg().FirstIndentCombo->setCurrentText(mode);
        Dlg().FirstIndentComboClick();
    }
    // Same order as the values in TParagraphProps, so a case's shown texts line up with its twips.
    QStringList Texts()
    {
        return {Dlg().FirstIndent->text(),    Dlg().LeftIndent->text(),    Dlg().RightIndent->text(),
                Dlg().SpaceBeforePts->text(), Dlg().SpaceAfterPts->text(), Dlg().LineHeightPts->text()};
    }
    // OK's handler does not destroy the dialog, so a test can go on changing it after this.
    TParagraphProps Applied()
    {
        Dlg().OkbuttonClick();
        return Editor.Props;
    }

    // Declared first, so it exists before a dialog is built and outlives it. Editor likewise
    // outlives the dialog that points to it.
    TFakeUi Ui;
    TRecordingEditor Editor;
    // This first dialog has no Editor and is built before SetUp fixes the locale; tests that read
    // values call Open first, which replaces it.
    std::unique_ptr<TParagraphPropDlg> Owned = std::make_unique<TParagraphPropDlg>();
    TParagraphPropDlg& Dlg() { return *Owned; }
};

// What is applied is the shown text read back, not the twips that came in. Indents round to two
// decimals of the unit and spacing to whole points of 20 twips: 30 twips are 1.5 points, shown as
// 2 and applied as 40.
TEST_F(ParagraphDialogTest, ValuesAreShownInTheUnitAndAppliedAsShown)
{
    struct Case {
        const char* unit;
        TParagraphProps in;
        QStringList shown;
        TParagraphProps applied;
    } cases[] = {
        // 1000 twips: 0.694 inch shown as 0.69, read back as 993.6 -> 994.
        {"Inch", {1000, 1000, 0, 250, 270, 0}, {"0.69", "0.69", "0.00", "12", "14", "0"}, {994, 994, 0, 240, 280, 0}},
        // 12.5 points rounds to the even 12, 13.5 to the even 14.
        // The dialog opens in inches: 994 twips then show as 1.75 cm, read back as 992.
        {"Cm",
         {1000, 1000, 720, 250, 270, 240},
         {"1.75", "1.75", "1.27", "12", "14", "12"},
         {992, 992, 720, 240, 280, 240}},
        {"Inch",
         {1440, 720, 2880, 0, 20, 300},
         {"1.00", "0.50", "2.00", "0", "1", "15"},
         {1440, 720, 2880, 0, 20, 300}},
        // A hanging first line lies left of the left indent.
        {"Inch", {-360, 360, 0, 10, 30, 0}, {"-0.25", "0.25", "0.00", "0", "2", "0"}, {-360, 360, 0, 0, 40, 0}},
    };
    for (const Case& c : cases) {
        Open(c.in);
        if (QString(c.unit) != "Inch")
            ChooseUnit(c.unit);
        // The texts are compared before OK is pressed, so a mismatch tells a display error from an
        // applying one.
        EXPECT_EQ(Texts(), c.shown) << c.unit << " " << c.in.LeftIndent;
        EXPECT_EQ(Applied(), c.applied) << c.unit << " " << c.in.LeftIndent;
    }
    // Spacing goes first, then the indents.
    EXPECT_EQ(Editor.Calls.front(), "spacing");
    // Calls gathers over all the cases, so these two look at the first case's first call and the
    // last case's last one.
    EXPECT_EQ(Editor.Calls.back(), "indents");
    EXPECT_EQ(Dlg().result(), mrOk);
    EXPECT_TRUE(Ui.Messages.empty());
}

// Showing a value also rounds it, so a mere change of unit can move it: 1000 twips become 994 on
// opening in inches, then 992 in centimetres.
TEST_F(ParagraphDialogTest, SwitchingUnitsShowsAgainAndMovesValuesByTheirRounding)
{
    Open({0, 1000, 1000, 0, 0, 0});
    EXPECT_EQ(Dlg().ComboBox1->currentText(), "Inch");
    EXPECT_EQ(Dlg().LeftIndent->toolTip(), "Specify left indent for the paragraph in inches");
    EXPECT_EQ(Dlg().RightIndentTwips, 994);
    ChooseUnit("Cm");
    EXPECT_EQ(Dlg().RightIndent->text(), "1.75"); // 994 twips
    EXPECT_EQ(Dlg().RightIndentTwips, 992);
    EXPECT_EQ(Dlg().LeftIndent->toolTip(), "Specify left indent for the paragraph in centimeters");
    EXPECT_EQ(Dlg().RightIndent->toolTip(), "Specify right indent for the paragraph in centimeters");
    EXPECT_EQ(Dlg().FirstIndent->toolTip(), "Specify first line indent for the paragraph in centimeters");
    ChooseUnit("Inch");
    // 992 twips are 0.689 inch, which shows as 0.69 again and so reads back as 994.
    EXPECT_EQ(Dlg().RightIndent->text(), "0.69");
    EXPECT_EQ(Dlg().FirstIndent->toolTip(), "Specify first line indent for the paragraph in inches");
    // Typing into an indent reads it in the unit shown.
    Dlg().RightIndent->setText("2");
    EXPECT_EQ(Dlg().RightIndentTwips, 2880);
    ChooseUnit("Cm");
    Dlg().RightIndent->setText("2");
    // 2 cm / 2.54 * 1440 = 1133.9, rounded to 1134; the same text meant 2880 twips while inches
    // were shown.
    EXPECT_EQ(Dlg().RightIndentTwips, 1134);
    // 1000 twips shown in centimetres: 1.764 shown as 1.76, read back as 997.8 -> 998.
    Dlg().RightIndentTwips = 1000;
    // Assigning the field leaves the edit's text alone; ShowValues brings the two together and
    // rounds the field on the way.
    Dlg().ShowValues();
    EXPECT_EQ(Dlg().RightIndent->text(), "1.76");
    EXPECT_EQ(Dlg().RightIndentTwips, 998);
}

TEST_F(ParagraphDialogTest, TheFirstLineFollowsTheLeftIndentUntilIndentedBy)
{
    // 500 twips are 0.347 inch and show as 0.35, which is why a digit typed at the end gives
    // "0.351".
    Open({500, 500, 0, 0, 0, 0});
    EXPECT_EQ(Dlg().FirstIndentCombo->currentText(), "Same as Left Indent");
    EXPECT_FALSE(Dlg().FirstIndent->isEnabled());
    QTest::keyClicks(Dlg().LeftIndent, "1"); // "0.351"
    EXPECT_EQ(Dlg().FirstIndent->text(), Dlg().LeftIndent->text());
    Dlg().LeftIndent->setText("1.5");
    EXPECT_EQ(Dlg().FirstIndent->text(), "1.5");
    EXPECT_EQ(Dlg().FirstIndentTwips, 2160);

    // "Indented by" keeps the first line where it is and lets it be typed.
    ChooseFirstMode("Indented by");
    EXPECT_TRUE(Dlg().FirstIndent->isEnabled());
    EXPECT_EQ(Dlg().FirstIndentTwips, 2160);
    Dlg().LeftIndent->setText("1");
    EXPECT_EQ(Dlg().FirstIndent->text(), "1.5");
    Dlg().FirstIndent->setText("0.25");
    // 0.25 inch is 360 twips from the margin, not 360 added to the left indent of 1440; the mode's
    // name does not make the value relative.
    EXPECT_EQ(Applied().FirstIndent, 360);
    EXPECT_EQ(Editor.Props.LeftIndent, 1440);

    // Back to "Same as": the first line takes the left indent again.
    ChooseFirstMode("Same as Left Indent");
    EXPECT_FALSE(Dlg().FirstIndent->isEnabled());
    EXPECT_EQ(Dlg().FirstIndentTwips, 1440);

    // A paragraph whose first line differs opens in "Indented by".
    Open({720, 0, 0, 0, 0, 0});
    EXPECT_EQ(Dlg().FirstIndentCombo->currentText(), "Indented by");
    EXPECT_TRUE(Dlg().FirstIndent->isEnabled());
}

// An edit's value changes only when its text can be read. A refused text gives one message and
// leaves the last good number in the field, here 120 twips from the "6".
TEST_F(ParagraphDialogTest, EmptyCountsAsZeroAndNonNumbersAreRefusedKeepingTheValue)
{
    Open({720, 720, 0, 240, 0, 0});
    Dlg().SpaceBeforePts->setText("");
    EXPECT_EQ(Dlg().SpaceBeforeTwips, 0);
    EXPECT_TRUE(Ui.Messages.empty());

    Dlg().SpaceBeforePts->setText("6");
    struct Bad {
        QLineEdit* edit;
        const char* text;
    } bad[] = {{Dlg().SpaceBeforePts, "-"}, {Dlg().SpaceBeforePts, "1,000"}, {Dlg().RightIndent, "abc"},
               {Dlg().RightIndent, " "},    {Dlg().LeftIndent, "1e300"},     {Dlg().LineHeightPts, "inf"}};
    // The messages are cleared for each text so the count is that text's own. "1e300" is a number
    // but is refused too, as its twips would not fit an int.
    for (const Bad& b : bad) {
        Ui.Messages.clear();
        b.edit->setText(b.text);
        ASSERT_EQ(Ui.Messages.size(), 1u) << b.text;
        EXPECT_EQ(Ui.Messages[0].Text, QString("'%1' is not a valid floating point value").arg(b.text));
        EXPECT_EQ(Ui.Messages[0].Icon, TMessageIcon::Error);
    }
    EXPECT_EQ(Dlg().SpaceBeforeTwips, 120);
    EXPECT_EQ(Dlg().RightIndentTwips, 0);
    EXPECT_EQ(Dlg().LeftIndentTwips, 720);
    // The first line follows the left indent here, yet the refused "1e300" changed neither value
    // and raised no second message.
    EXPECT_EQ(Dlg().FirstIndentTwips, 720);
    EXPECT_EQ(Dlg().LineHeightTwips, 0);
    // Typing on from a lone minus sign gives a number again.
    Dlg().SpaceAfterPts->clear();
    // The edit is emptied first, or the keys would land after its "0". The minus alone is refused,
    // then "-3" is read as -3 * 20 = -60 twips; negative spacing is accepted.
    QTest::keyClicks(Dlg().SpaceAfterPts, "-3");
    EXPECT_EQ(Dlg().SpaceAfterTwips, -60);
}

TEST_F(ParagraphDialogTest, TheDecimalSeparatorIsTheUsersOwn)
{
    // Must come before Open, which builds the dialog and formats the texts under the locale then
    // in force.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Open({0, 1000, 0, 0, 0, 0});
    EXPECT_EQ(Dlg().LeftIndent->text(), "0,69");
    Dlg().LeftIndent->setText("1,5");
    EXPECT_EQ(Dlg().LeftIndentTwips, 2160);
}

TEST_F(ParagraphDialogTest, ShownItOpensMidScreenAndCancelChangesNothing)
{
    TRichDocument doc;
    doc.LoadRtf("{\\rtf1\\ansi\\pard\\li720\\sb100 one\\par\\pard\\li1440\\fi-360 two\\par three\\par}");
    // The caret is in "two", whose first line lies 360 twips left of its indent: 1440 - 360 =
    // 1080. The \pard before it drops the spacing of "one".
    QTextCursor caret(doc.Document()->findBlockByNumber(1));
    TRichParagraphEditor editor(doc, caret);
    const TParagraphProps before = doc.ParagraphAt(caret.position());
    EXPECT_EQ(before, (TParagraphProps{1080, 1440, 0, 0, 0, 0}));

    TParagraphPropDlg dlg;
    dlg.Editor = &editor;
    dlg.move(0, 0); // as a caller's centring over the main window might leave it
    // exec() blocks, so the checks are queued to run inside its event loop. The closing key must
    // be reached or exec() would not return, which is why these are EXPECTs: an ASSERT would leave
    // the lambda early.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(dlg.LeftIndent->text(), "1.00");
        EXPECT_EQ(dlg.FirstIndent->text(), "0.75");
        EXPECT_EQ(dlg.FirstIndentCombo->currentText(), "Indented by");
        const QRect screen = dlg.screen()->geometry();
        // One pixel is allowed because the centre of an even-sized rectangle is rounded.
        EXPECT_LE(std::abs(dlg.frameGeometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(dlg.frameGeometry().center().y() - screen.center().y()), 1);
        dlg.LeftIndent->setText("2");
        QTest::keyClick(dlg.LeftIndent, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.exec(), mrCancel);
    EXPECT_EQ(doc.ParagraphAt(caret.position()), before);
    EXPECT_EQ(dlg.windowTitle(), "Paragraph Properties");
    EXPECT_EQ(dlg.size(), QSize(494, 137));
    EXPECT_EQ(dlg.SpaceBeforePts->toolTip(), "Specify spacing before paragraph in points (1 point=1/72 inch)");
    EXPECT_EQ(dlg.SpaceAfterPts->toolTip(), "Specify spacing after paragraph in points (1 point=1/72 inch)");
    EXPECT_EQ(dlg.LineHeightPts->toolTip(), "Specify spacing between lines of paragraph in points (1 point=1/72 inch)");
    EXPECT_EQ(dlg.FirstIndentCombo->toolTip(), "Specify special handling for first line indent");
    EXPECT_EQ(dlg.ComboBox1->toolTip(), "Change unit of measurement to inches or centimeters");
}

TEST_F(ParagraphDialogTest, OkAppliesToTheSelectedParagraphsOfADocument)
{
    TRichDocument doc;
    doc.LoadRtf("{\\rtf1\\ansi one\\par two\\par three\\par}");
    QTextCursor sel(doc.Document()->findBlockByNumber(0));
    // The selection ends one character into "two"; a partly selected paragraph still gets the
    // values whole.
    sel.setPosition(doc.Document()->findBlockByNumber(1).position() + 1, QTextCursor::KeepAnchor);
    TRichParagraphEditor editor(doc, sel);

    TParagraphPropDlg dlg;
    dlg.Editor = &editor;
    QTimer::singleShot(0, [&] {
        dlg.ComboBox1->setCurrentText("Cm");
        // The unit has to change before anything is typed, or the "2" would be read as inches and
        // give 2880.
        dlg.ComboBox1Change();
        dlg.LeftIndent->setText("2");
        dlg.RightIndent->setText("1");
        dlg.SpaceBeforePts->setText("6");
        dlg.SpaceAfterPts->setText("3");
        dlg.LineHeightPts->setText("18");
        QTest::keyClick(dlg.LineHeightPts, Qt::Key_Return); // OK is the default button
    });
    EXPECT_EQ(dlg.exec(), mrOk);
    // 2 cm are 1134 twips and 1 cm 567; 6, 3 and 18 points are 120, 60 and 360. The first line was
    // never typed: it equalled the left indent on opening, so it follows to 1134.
    const TParagraphProps want{1134, 1134, 567, 120, 60, 360};
    EXPECT_EQ(doc.ParagraphAt(doc.Document()->findBlockByNumber(0).position()), want);
    EXPECT_EQ(doc.ParagraphAt(doc.Document()->findBlockByNumber(1).position()), want);
    EXPECT_EQ(doc.ParagraphAt(doc.Document()->findBlockByNumber(2).position()), TParagraphProps{});
    // And it is what the document stores.
    const QByteArray rtf = doc.SaveRtf();
    // RTF keeps indents and spacing in twips, so the applied numbers appear unchanged.
    EXPECT_TRUE(rtf.contains("\\li1134")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\sb120")) << rtf.constData();
}

} // namespace
