// A window with a toolbar over an editor, shown off screen, and helpers that find characters on
// the screen, for tests that drive the editor through real key and mouse events.
#pragma once

#include "platform/richtext/tests/docdump.h"
#include "platform/richtext/view/richedit.h"
#include "platform/richtext/view/richtoolbar.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace richtext::test {

class EditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new TRichToolBar(window.get());
        edit = new TRichEdit(window.get());
        bar->SetEditor(edit);
        layout->addWidget(bar);
        layout->addWidget(edit);
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        edit->setFocus();
    }

    void TearDown() override { window.reset(); }

    QTextDocument* Doc() { return edit->Document(); }
    QStringList Texts() { return edit->RichDocument().ParagraphTexts(); }
    QString DumpDoc() { return Dump(Doc()); }
    QWidget* Vp() { return edit->viewport(); }

    // Where character pos is drawn, in layout units: its left edge, its centre, its line.
    QRectF CharRect(int pos)
    {
        Doc()->documentLayout()->documentSize();
        const QTextBlock b = Doc()->findBlock(pos);
        const QTextLayout* l = b.layout();
        const int rel = pos - b.position();
        const QTextLine line = l->lineForTextPosition(rel);
        const double x0 = line.cursorToX(rel), x1 = line.cursorToX(rel + 1);
        return QRectF(l->position().x() + x0, l->position().y() + line.y(), x1 - x0, line.height());
    }
    // The centre of character pos on the screen (viewport pixels).
    QPoint CharCentre(int pos) { return edit->DocumentToViewport(CharRect(pos).center()).toPoint(); }
    int PosOf(const QString& text, int from = 0) { return static_cast<int>(Doc()->toPlainText().indexOf(text, from)); }

    void Click(QPoint p, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(Vp(), Qt::LeftButton, mods, p); }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Vp(), Qt::LeftButton, {}, from);
        QTest::mouseMove(Vp(), (from + to) / 2);
        QTest::mouseMove(Vp(), to);
        QTest::mouseRelease(Vp(), Qt::LeftButton, {}, to);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(edit, key, mods); }
    void Type(const QString& text) { QTest::keyClicks(edit, text); }

    std::unique_ptr<QWidget> window;
    TRichToolBar* bar = nullptr;
    TRichEdit* edit = nullptr;
};

} // namespace richtext::test
