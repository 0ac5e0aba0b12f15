// The paragraph dialog on the editor control: it works on the control's document and caret, and
// the page on the screen follows.

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/services/modalresult.h"
#include "app/windows/editor/tools/parprop.h"
#include "platform/richtext/view/richedit.h"
#include "testing/ui/fakeui.h"

namespace {

TEST(ParagraphDialogOnTheEditor, IndentsTheSelectedParagraphsOnThePage)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TFakeUi ui;
    TRichEdit edit;
    edit.resize(900, 600);
    edit.show();
    edit.RichDocument().LoadRtf("{\\rtf1\\ansi\\pard\\tqr\\tx7200 To:\\tab Jane\\par two\\par three\\par}");
    edit.SetSelection(0, 11); // the first paragraph and into "two"
    auto screenX = [&](int block) {
        QTextDocument* d = edit.Document();
        d->documentLayout()->documentSize();
        const QTextBlock b = d->findBlockByNumber(block);
        return edit.DocumentToViewport(b.layout()->position() + QPointF(b.layout()->lineAt(0).x(), 0)).x();
    };
    const double before = screenX(0);

    TRichParagraphEditor editor(edit.RichDocument(), edit.TextCursor());
    TParagraphPropDlg dlg;
    dlg.Editor = &editor;
    QTimer::singleShot(0, [&] {
        dlg.LeftIndent->setText("0.5");
        QTest::keyClick(dlg.LeftIndent, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.exec(), mrOk);

    EXPECT_EQ(edit.CurrentParagraph().LeftIndent, 720);
    EXPECT_EQ(edit.RichDocument().ParagraphAt(edit.Document()->findBlockByNumber(1).position()).LeftIndent, 720);
    EXPECT_EQ(edit.RichDocument().ParagraphAt(edit.Document()->lastBlock().position()).LeftIndent, 0);
    // Half an inch further right on the screen; the right stop stays where it was on the page.
    EXPECT_NEAR(screenX(0) - before, 48 * edit.Scale(), 1);
    EXPECT_EQ(edit.RichDocument().TabStopsAt(0), (std::vector<TTabStop>{{7200, TTabKind::tkRight}}));
    QLocale::setDefault(QLocale::system());
}

} // namespace
