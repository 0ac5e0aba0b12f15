// Screenshots of the editor for a person to look at: written only when MORVANE_SCREENSHOTS names
// a folder (run the tests under xvfb-run with QT_QPA_PLATFORM=xcb to see the desktop's look).
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"
#include "platform/richtext/view/tests/sample.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(Screenshots, EditorAtEachZoom)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    QDir().mkpath(dir);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TRichToolBar(&window);
    auto* edit = new TRichEdit(&window);
    bar->SetEditor(edit);
    layout->addWidget(bar);
    layout->addWidget(edit);
    richtext::test::MakeSampleCover(edit->RichDocument());
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    edit->setFocus();
    edit->SetSelection(edit->Document()->findBlockByNumber(6).position() + 11, 9);
    for (int zoom : {100, 80, 70}) {
        edit->SetZooming(zoom);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QString("%1/editor-%2.png").arg(dir).arg(zoom)));
    }
    edit->SetZooming(100);
    edit->SetWordWrap(true);
    window.resize(560, 700);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + "/editor-wrap.png"));
    edit->SetWordWrap(false);
    edit->SetZooming(70);
    // The end of the first sheet and the start of the second, with the desk between them.
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->value() +
                                        static_cast<int>(edit->SheetRect(1).top()) - edit->viewport()->height() / 2);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + "/editor-pagebreak.png"));

    // As narrow as the editor windows open, with the buttons such a window adds.
    for (const char* text : {"Page", "Para", "Wrap", "Font", "Load Template"}) {
        auto* b = new QToolButton;
        b->setText(text);
        bar->AddControl(b);
    }
    window.resize(592, 403);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(dir + "/editor-narrow.png"));
}

} // namespace
