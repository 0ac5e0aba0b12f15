// Zoom scales everything on the page, explicit font sizes included, and the caret, the selection
// and the mouse stay right at every zoom; word wrap breaks lines at the window and leaves the
// page layout alone.
#include "platform/richtext/view/tests/editfixture.h"
#include "platform/richtext/view/tests/sample.h"

#include <QImage>
#include <QSignalSpy>

using namespace richtext;
using richtext::test::EditFixture;

namespace {

class Zoom : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        test::MakeSampleCover(edit->RichDocument());
        edit->CaretToStart();
    }

    // The dark pixels of the first sheet's picture, as a box relative to the sheet's corner;
    // the caret is kept out of the picture.
    QRectF InkBox(const QRect& within = QRect())
    {
        edit->clearFocus();
        QApplication::processEvents();
        const QImage shot = Vp()->grab().toImage();
        const QRectF sheet = edit->SheetRect(0);
        QRect area = sheet.toRect().adjusted(2, 2, -2, -2).intersected(shot.rect());
        if (!within.isNull())
            area = area.intersected(within);
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < 0)
            return QRectF();
        return QRectF(QPointF(left, top), QPointF(right + 1, bottom + 1)).translated(-sheet.topLeft());
    }

    // The part of the viewport that shows the first paragraph (the 28-point heading).
    QRect HeadingArea()
    {
        const QTextBlock b = Doc()->begin();
        const QRectF r = b.layout()->boundingRect().translated(b.layout()->position());
        return QRectF(edit->DocumentToViewport(r.topLeft()), edit->DocumentToViewport(r.bottomRight())).toRect();
    }
};

// A box at zoom z is the box at 100 % times z / 100, give or take the rounding of glyphs.
void ExpectScaled(const QRectF& at100, const QRectF& atZoom, int zoom)
{
    const double f = zoom / 100.0;
    const double slack = 2.5;
    EXPECT_NEAR(atZoom.left(), at100.left() * f, slack) << zoom;
    EXPECT_NEAR(atZoom.top(), at100.top() * f, slack) << zoom;
    EXPECT_NEAR(atZoom.right(), at100.right() * f, slack) << zoom;
    EXPECT_NEAR(atZoom.bottom(), at100.bottom() * f, slack) << zoom;
}

TEST_F(Zoom, PageTextLandsAtProportionalPositions)
{
    ASSERT_EQ(edit->Zooming(), 100);
    const QRectF all100 = InkBox();
    const QRectF heading100 = InkBox(HeadingArea());
    ASSERT_FALSE(all100.isEmpty());
    ASSERT_FALSE(heading100.isEmpty());
    // The right-aligned column ends at its stop, 7.5 inches into the 8.5-inch sheet.
    EXPECT_NEAR(all100.right(), (720 + 10800) / 15.0, 3);
    const double sheetWidth100 = edit->SheetRect(0).width();
    for (int zoom : {80, 70}) {
        edit->SetZooming(zoom);
        EXPECT_NEAR(edit->SheetRect(0).width(), sheetWidth100 * zoom / 100.0, 1);
        ExpectScaled(all100, InkBox(), zoom);
        // The 28-point heading shrinks with the page, not only the default-size text.
        ExpectScaled(heading100, InkBox(HeadingArea()), zoom);
    }
    edit->SetZooming(100);
    ExpectScaled(all100, InkBox(), 100);
}

TEST_F(Zoom, CaretSelectionAndMouseAreRightAtEveryZoom)
{
    const int word = PosOf("quarterly");
    for (int zoom : {100, 80, 70, 150}) {
        edit->SetZooming(zoom);
        edit->setFocus();
        // A click in the middle of a character puts the caret in front of or behind it.
        const int target = word + 4;
        QTest::mouseClick(Vp(), Qt::LeftButton, {}, CharCentre(target) - QPoint(1, 0));
        EXPECT_EQ(edit->SelStart(), target) << zoom;
        // The caret stands at the character's left edge, as tall as its line.
        const QRectF caret = edit->CaretRect();
        const QRectF ch = CharRect(target);
        const QPointF edge = edit->DocumentToViewport(ch.topLeft());
        EXPECT_NEAR(caret.left(), edge.x(), 1) << zoom;
        EXPECT_NEAR(caret.top(), edge.y(), 1) << zoom;
        EXPECT_NEAR(caret.height(), ch.height() * edit->Scale(), 1) << zoom;

        // A word dragged over is selected, and painted where it is.
        Drag(CharCentre(word) - QPoint(1, 0), CharCentre(word + 8) + QPoint(1, 0));
        EXPECT_EQ(edit->SelectedText(), "quarterly") << zoom;
        edit->clearFocus();
        QApplication::processEvents();
        const QImage shot = Vp()->grab().toImage();
        const QColor highlight = edit->palette().color(QPalette::Active, QPalette::Highlight);
        int left = INT_MAX, right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == highlight)
                    left = std::min(left, x), right = std::max(right, x);
        const QRectF first = CharRect(word), last = CharRect(word + 8);
        EXPECT_NEAR(left, edit->DocumentToViewport(first.topLeft()).x(), 2) << zoom;
        EXPECT_NEAR(right + 1, edit->DocumentToViewport(last.topRight()).x(), 2) << zoom;
    }
}

TEST_F(Zoom, RangeAndSignal)
{
    QSignalSpy zoomed(edit, &TRichEdit::ZoomingChanged);
    edit->SetZooming(80);
    edit->SetZooming(80);
    EXPECT_EQ(zoomed.count(), 1);
    edit->SetZooming(1);
    EXPECT_EQ(edit->Zooming(), TRichEdit::kMinZoom);
    edit->SetZooming(100000);
    EXPECT_EQ(edit->Zooming(), TRichEdit::kMaxZoom);
}

TEST_F(Zoom, WordWrapBreaksAtTheWindowAndKeepsThePage)
{
    TRichDocument& doc = edit->RichDocument();
    const TPageLayout page = doc.PageLayout();
    const QByteArray stored = doc.SaveRtf();
    const int pages = doc.PageCount();
    const QTextBlock body = Doc()->findBlockByNumber(5);
    Doc()->documentLayout()->documentSize();
    const int pageLines = body.layout()->lineCount();

    window->resize(300, 600);
    edit->SetWordWrap(true);
    QApplication::processEvents();
    Doc()->documentLayout()->documentSize();
    EXPECT_GT(body.layout()->lineCount(), pageLines);
    // Lines fit the window: none runs past the sheet.
    EXPECT_LE(body.layout()->boundingRect().width() * edit->Scale(), Vp()->width());
    EXPECT_EQ(edit->PageCount(), 1);
    EXPECT_EQ(doc.PageLayout(), page);
    EXPECT_EQ(doc.SaveRtf(), stored);
    // A wider window breaks the lines later.
    const int narrowLines = body.layout()->lineCount();
    window->resize(800, 600);
    QApplication::processEvents();
    edit->Repaint();
    edit->PageCount();
    Doc()->documentLayout()->documentSize();
    EXPECT_LT(body.layout()->lineCount(), narrowLines);

    edit->SetWordWrap(false);
    Doc()->documentLayout()->documentSize();
    EXPECT_EQ(body.layout()->lineCount(), pageLines);
    EXPECT_EQ(edit->PageCount(), pages);
    EXPECT_EQ(doc.PageCount(), pages);
}

} // namespace

namespace {

TEST(ViewedDocument, PaintsTheSameFaxPageAsAHiddenOne)
{
    // Smoothing on the screen and word wrap leave the fax page as it is.
    TRichEdit edit;
    edit.resize(500, 400);
    edit.show();
    test::MakeSampleCover(edit.RichDocument());
    TRichDocument hidden;
    test::MakeSampleCover(hidden);
    auto page = [](const TRichDocument& doc) {
        QImage img(1728, 2200, QImage::Format_Mono);
        img.fill(0);
        doc.PaintPage(img, img.rect(), 0, 204);
        return img;
    };
    const QImage expected = page(hidden);
    EXPECT_EQ(page(edit.RichDocument()), expected);
    // Drawn while the view wraps at its window, the page is the page; the view wraps again.
    edit.SetWordWrap(true);
    EXPECT_EQ(page(edit.RichDocument()), expected);
    edit.grab();
    EXPECT_LT(edit.Document()->pageSize().width(), TwipsToUnits(edit.RichDocument().PageLayout().TextWidth()));
    edit.SetWordWrap(false);
    EXPECT_EQ(page(edit.RichDocument()), expected);
}

} // namespace
