/*
 * Checks three small controls: a label with inline style escapes, a bevelled panel and an edit
 * that turns Enter into a focus move. The caption tests follow a caption's own path, from escapes
 * to markers, to wrapped runs on a canvas, to alignment in a client rectangle. A fake canvas with
 * fixed character sizes records those runs, so expected coordinates can be worked out by hand. The
 * widget tests read grabbed pixels or send mouse and key events, and need a running QApplication.
 */
#include "app/widgets/entedit.h"
#include "app/widgets/graphp.h"
#include "app/widgets/pzlabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Builds what one style escape becomes: M('d') is character 1 followed by d.
QString M(char letter)
{
    return QString(kStyleMarker) + QLatin1Char(letter);
}

TEST(PZLabelEscapes, Table)
{
    struct Case {
        QString caption;
        QString translated;
    } cases[] = {
        {"\\Bbold\\b plain", M('d') + "bold" + M('e') + " plain"},
        {"\\I\\i\\U\\u", M('f') + M('g') + M('h') + M('i')},
        {"\\\\b", "\\b"},
        {"\\\\\\B", "\\" + M('d')},
        {"a\\\\\\\\z", "a\\\\z"},
        {"\\cRed\\CRED\\cred", M('t') + M('t') + M('t')},
        {"\\n\\N", M('j') + M('j')},
        {"\\cNavy", M('o')},
        {"\\cN\\cn", M('}') + M('}')},
        {"\\cBlack\\cLtGray\\cDkGray\\cWhite\\cGray\\cGreen", M('k') + M('z') + M('{') + M('|') + M('r') + M('m')},
        {"\\cb", "\\cb"}, // "\c" and a letter that names nothing
        {"a\r\nb\n\rc\rd\ne\\LBf\\lbg", "a\nb\nc\nd\ne\nf\ng"},
        {"\r\r\n\n", "\n\n"},
        {"\\x \\", "\\x \\"},
        {"50\\%", "50\\%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateEscapes(c.caption), c.translated) << c.caption.toStdString();
}

// Every character 10 pixels wide, lines 12 high; records what is drawn and in which state.
class TFakeCanvas : public IPZCanvas {
public:
    // One TextOut call; its state is a copy, so later SetState calls leave it unchanged.
    struct Drawn {
        int x, y;
        QString text;
        TPZFontState state;
    };
    TPZFontState State() const override { return state_; }
    void SetState(const TPZFontState& s) override { state_ = s; }
    // Counts marker characters too: a style marker measured as text would add 20 pixels and shift
    // the wrapping.
    int TextWidth(const QString& text) override { return 10 * int(text.size()); }
    int TextHeight(const QString&) override { return 12; }
    void TextOut(int x, int y, const QString& text) override { drawn.push_back({x, y, text, state_}); }

    std::vector<Drawn> drawn;

private:
    TPZFontState state_;
};

// This colour differs from the black a TPZFontState starts with, so seeing it proves that it came
// from the label.
const TPZFontState kLabel{false, false, false, QColor(1, 2, 3)};

struct Line {
    int x, y;
    const char* text;
};

// Compares the runs in drawing order. A wrong count leaves this helper at once, so the loop can't
// index past the end of drawn.
void ExpectDrawn(const TFakeCanvas& c, std::initializer_list<Line> lines)
{
    ASSERT_EQ(c.drawn.size(), lines.size());
    size_t i = 0;
    for (const Line& l : lines) {
        EXPECT_EQ(c.drawn[i].x, l.x) << l.text;
        EXPECT_EQ(c.drawn[i].y, l.y) << l.text;
        EXPECT_EQ(c.drawn[i].text, QString::fromLatin1(l.text));
        ++i;
    }
}

TEST(PZLabelLayout, WrapsAtBlanksAndDropsTheTrailingBlank)
{
    TFakeCanvas c;
    // "one two " with its trailing blank is exactly 80 pixels and still fits; adding "three" would
    // need 130.
    const TPZRect b = LayoutCaption(c, "one two three", kLabel, {0, 0, 80, 100}, haLeft, false);
    ExpectDrawn(c, {{0, 0, "one two"}, {0, 12, "three"}});
    EXPECT_EQ(b, (TPZRect{0, 0, 80, 24})) << "the widest line counts with its trailing blank";

    TFakeCanvas r;
    // The trailing blank doesn't count for alignment: "abc" is 30 wide and starts at 50 - 30 = 20,
    // or at (50 - 30) / 2 = 10 when centred.
    LayoutCaption(r, "abc def", kLabel, {0, 0, 50, 100}, haRight, false);
    ExpectDrawn(r, {{20, 0, "abc"}, {20, 12, "def"}});
    TFakeCanvas m;
    LayoutCaption(m, "abc def", kLabel, {0, 0, 50, 100}, haCenter, false);
    ExpectDrawn(m, {{10, 0, "abc"}, {10, 12, "def"}});
}

TEST(PZLabelLayout, LineBreaksWithoutEmptyLines)
{
    TFakeCanvas c;
    const TPZRect b = LayoutCaption(c, "one\r\ntwo\\lbthree", kLabel, {0, 0, 500, 100}, haLeft, false);
    ExpectDrawn(c, {{0, 0, "one"}, {0, 12, "two"}, {0, 24, "three"}});
    EXPECT_EQ(b.Bottom, 36);

    TFakeCanvas d;
    LayoutCaption(d, "a\r\n\r\nb", kLabel, {0, 0, 500, 100}, haLeft, false);
    ExpectDrawn(d, {{0, 0, "a"}, {0, 24, "b"}}); // two breaks leave one empty line
}

TEST(PZLabelLayout, LongWordsBreakBetweenCharactersNeverInAMarker)
{
    TFakeCanvas c;
    // Three characters take 30 of the 35 pixels and a fourth would need 40, so the word breaks
    // after every third.
    LayoutCaption(c, "abcdefghij", kLabel, {0, 0, 35, 100}, haLeft, false);
    ExpectDrawn(c, {{0, 0, "abc"}, {0, 12, "def"}, {0, 24, "ghi"}, {0, 36, "j"}});

    TFakeCanvas m;
    // The marker has no width, so c and d share a line of 20 pixels. The style change still splits
    // them into two runs, the second at x 10.
    LayoutCaption(m, "abc\\Bd", kLabel, {0, 0, 25, 100}, haLeft, false);
    ExpectDrawn(m, {{0, 0, "ab"}, {0, 12, "c"}, {10, 12, "d"}});
    EXPECT_FALSE(m.drawn[1].state.Bold);
    EXPECT_TRUE(m.drawn[2].state.Bold);

    TFakeCanvas tiny;
    LayoutCaption(tiny, "ab cd", kLabel, {0, 0, 5, 100}, haLeft, false);
    ExpectDrawn(tiny, {{0, 0, "ab"}, {0, 12, "cd"}}); // nothing fits: whole words overflow
}

TEST(PZLabelLayout, StylesLastAcrossLinesAndStartAgainEachLayout)
{
    TFakeCanvas c;
    // "x " and "y " each fill the 20 pixels, so every letter gets its own line. Bold is switched
    // on once, before y, and must still hold for z.
    LayoutCaption(c, "x \\By z", kLabel, {0, 0, 20, 100}, haLeft, false);
    ExpectDrawn(c, {{0, 0, "x"}, {0, 12, "y"}, {0, 24, "z"}});
    EXPECT_FALSE(c.drawn[0].state.Bold);
    EXPECT_TRUE(c.drawn[1].state.Bold);
    EXPECT_TRUE(c.drawn[2].state.Bold);
    EXPECT_EQ(c.State(), kLabel) << "the canvas gets the label's font back";
    c.drawn.clear();
    LayoutCaption(c, "x \\By z", kLabel, {0, 0, 20, 100}, haLeft, false);
    EXPECT_FALSE(c.drawn[0].state.Bold);

    TFakeCanvas colours;
    // Each marker here ends a run, which gives five, and the blanks beside a marker are kept. \cN
    // brings back only the label's colour, so the b before it keeps its red.
    LayoutCaption(colours, "\\cRed a \\Ib\\cN c\\cnavy d\\n e", {false, true, false, QColor(1, 2, 3)}, {0, 0, 500, 100},
                  haLeft, false);
    ASSERT_EQ(colours.drawn.size(), 5u);
    EXPECT_EQ(colours.drawn[0].text, " a "); // "a" first: the caption starts with a marker
    EXPECT_EQ(colours.drawn[0].state.Color, QColor(255, 0, 0));
    EXPECT_EQ(colours.drawn[2].text, " c");
    EXPECT_EQ(colours.drawn[2].state.Color, QColor(1, 2, 3));
    EXPECT_EQ(colours.drawn[3].state.Color, QColor(0, 0, 128));
    EXPECT_EQ(colours.drawn[1].text, "b");
    EXPECT_TRUE(colours.drawn[1].state.Italic);
    EXPECT_EQ(colours.drawn[4].text, " e");
    EXPECT_TRUE(colours.drawn[4].state.Italic) << "\\n goes back to the label's style, italic here";
}

TEST(PZLabelLayout, BoldWordBetweenPlainOnes)
{
    TFakeCanvas c;
    LayoutCaption(c, "\\Bbold\\b plain", kLabel, {0, 0, 500, 20}, haLeft, false);
    ExpectDrawn(c, {{0, 0, "bold"}, {40, 0, " plain"}});
    EXPECT_TRUE(c.drawn[0].state.Bold);
    EXPECT_FALSE(c.drawn[1].state.Bold);

    TFakeCanvas e;
    // The doubled backslash is a plain one by the time of the layout, which must not read it and
    // the b as "bold off".
    LayoutCaption(e, "\\\\bx", kLabel, {0, 0, 500, 20}, haLeft, false);
    ExpectDrawn(e, {{0, 0, "\\bx"}});
    EXPECT_FALSE(e.drawn[0].state.Bold);
}

// Markers with no valid letter after them: at the end, doubled, or before a blank or line break.
// Exact positions are left open; no marker character may be drawn.
TEST(PZLabelLayout, StrayMarkerCharactersStayInBounds)
{
    const QString one(kStyleMarker);
    for (const QString& caption : {QString("abc") + one, one, one + one, QString("ab") + one + " cd" + one,
                                   QString("ab") + one + "\ncd", one + "d" + one}) {
        TFakeCanvas c;
        const TPZRect b = LayoutCaption(c, caption, kLabel, {0, 0, 25, 100}, haCenter, false);
        EXPECT_GE(b.Bottom, 0);
        for (const auto& d : c.drawn)
            EXPECT_FALSE(d.text.contains(kStyleMarker));
    }
}

TEST(PZLabelLayout, PaintMovesTheBoundsByTheAlignments)
{
    TFakeCanvas c;
    // The text is 20 by 12, so it lands at (100 - 20) / 2 = 40 across and 50 - 12 = 38 down.
    PaintCaption(c, "ab", kLabel, {0, 0, 100, 50}, haCenter, vaBottom);
    ExpectDrawn(c, {{40, 38, "ab"}});

    TFakeCanvas r;
    // The whole text needs 60 pixels, so it wraps. The moved bounds end at 45, which puts "abc" at
    // 45 - 30 = 15 and "de" at 45 - 20 = 25.
    PaintCaption(r, "abc de", kLabel, {0, 0, 45, 50}, haRight, vaCenter);
    // Bounds 40 x 24 (the first line with its blank); moved by (5, 13).
    ExpectDrawn(r, {{15, 13, "abc"}, {25, 25, "de"}});
}

TEST(PZLabelWidget, DefaultsAndPaint)
{
    TPZLabel label;
    EXPECT_EQ(label.size(), QSize(65, 17));
    EXPECT_TRUE(label.Transparent());
    EXPECT_EQ(label.HorzAlignment(), haLeft);
    EXPECT_EQ(label.VertAlignment(), vaTop);

    label.resize(200, 40);
    label.SetTransparent(false);
    label.SetColor(QColor(0, 0, 255));
    label.SetCaption("\\cRed MMMM");
    const QImage img = label.grab().toImage();
    EXPECT_EQ(img.pixelColor(199, 39), QColor(0, 0, 255)) << "opaque: filled with Color";
    // The blue limit keeps the background out of the count, and the low threshold leaves room for
    // different fonts.
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).blue() < 80)
                ++red;
    EXPECT_GT(red, 10) << "the text is red";

    QSignalSpy clicks(&label, &TPZLabel::Click);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(GraphicPanel, TitleBarAndBevels)
{
    TGraphicPanel bar;
    EXPECT_EQ(bar.size(), QSize(185, 41));
    EXPECT_EQ(bar.Alignment(), taCenter);
    EXPECT_EQ(bar.BevelOuter(), bvRaised);
    EXPECT_EQ(bar.BevelWidth(), 1);

    // The main window's bars: no bevel, no border, a plain coloured bar.
    bar.SetBevelOuter(bvNone);
    bar.SetColor(QColor(0, 128, 0));
    bar.SetCaption("Outgoing Faxes");
    QImage img = bar.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 128, 0));
    EXPECT_EQ(img.pixelColor(184, 40), QColor(0, 128, 0));
    // Starts inverted, so a bar with no text drawn fails the check that left is below right.
    int left = 185, right = -1;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 185; ++x)
            if (img.pixelColor(x, y) != QColor(0, 128, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(left, right) << "the caption is drawn";
    EXPECT_LE(std::abs((left + right) / 2 - 92), 3) << "and centred";

    // With no caption, no glyph can cover a sampled pixel. From the edge inwards come one pixel of
    // border, two of bevel, then the fill from (3, 3).
    bar.SetCaption("");
    bar.SetBevelOuter(bvRaised);
    bar.SetBevelWidth(2);
    bar.SetBorderStyle(bsSingle);
    img = bar.grab().toImage();
    // Compared as the 8-bit pixels they become.
    const QColor light = QColor(bar.palette().color(QPalette::Light).rgb());
    const QColor dark = QColor(bar.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(184, 40), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(1, 1), light);
    EXPECT_EQ(img.pixelColor(2, 20), light);
    EXPECT_EQ(img.pixelColor(183, 39), dark);
    EXPECT_EQ(img.pixelColor(182, 20), dark);
    EXPECT_EQ(img.pixelColor(1, 39), dark) << "the bottom edge runs under the left one";
    EXPECT_EQ(img.pixelColor(3, 3), QColor(0, 128, 0));
}

TEST(GraphicPanel, DrawBevelFrameShrinksByItsWidth)
{
    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QRect r(0, 0, 10, 8);
    // r is changed by the call: 3 pixels off each side turn 10 by 8 into 4 by 2 at (3, 3).
    TGraphicPanel::DrawBevelFrame(p, r, Qt::red, Qt::blue, 3);
    p.end();
    EXPECT_EQ(r, QRect(3, 3, 4, 2));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(9, 0), QColor(Qt::blue)) << "top-right corner";
    EXPECT_EQ(img.pixelColor(0, 7), QColor(Qt::blue)) << "bottom-left corner";
    // Left edge of the innermost ring, which spans rows 2 to 5.
    EXPECT_EQ(img.pixelColor(2, 4), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(3, 3), QColor(Qt::white));
}

TEST(EnterEdit, EnterMovesOnAndNeverPressesTheDefaultButton)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // Creation order gives the tab order that Enter follows: recipient, number, ok.
    auto* recipient = new TEnterEdit(&dialog);
    auto* number = new TEnterEdit(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    layout->addWidget(recipient);
    layout->addWidget(number);
    layout->addWidget(ok);
    // As ok is the default button and wired to accept, an Enter that reached the dialog would be
    // counted in accepted.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QSignalSpy accepted(&dialog, &QDialog::accepted);

    dialog.show();
    // Only a widget in the active window gets keyboard focus, so the focus checks depend on this
    // wait.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    recipient->setFocus();
    ASSERT_TRUE(recipient->hasFocus());

    QTest::keyClicks(recipient, "Ann");
    QTest::keyClick(recipient, Qt::Key_Return);
    EXPECT_TRUE(number->hasFocus());
    EXPECT_EQ(recipient->text(), "Ann") << "the Enter character is discarded";
    QTest::keyClick(number, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(ok->hasFocus());
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());

    // A plain edit hands Enter to the dialog: the default button is pressed.
    auto* plain = new QLineEdit(&dialog);
    layout->addWidget(plain);
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
}

} // namespace
