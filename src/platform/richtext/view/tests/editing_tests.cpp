// Typing, selecting, formatting and undoing through real key and mouse events.
#include "platform/richtext/view/tests/editfixture.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>

using namespace richtext;
using richtext::test::EditFixture;

namespace {

using Editing = EditFixture;

TEST_F(Editing, TypesParagraphsTabsAndLineBreaks)
{
    Type("Dear Jane,");
    Key(Qt::Key_Return);
    Type("To:");
    Key(Qt::Key_Tab);
    Type("Fax");
    Key(Qt::Key_Return, Qt::ShiftModifier);
    Type("second line");
    // Shift+Enter stores U+2028, the line separator, and so breaks the line without starting a
    // paragraph. The list has two entries, not three.
    EXPECT_EQ(Texts(), (QStringList{"Dear Jane,", QString("To:\tFax") + QChar(0x2028) + "second line"}));
    // The tab went into the text, the focus stayed.
    EXPECT_TRUE(edit->hasFocus());

    Key(Qt::Key_Backspace);
    // Home goes to the start of the line and not of the paragraph: Delete then takes the "s" of
    // "second", while "To:" stays whole.
    Key(Qt::Key_Home);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Texts().value(1), QString("To:\tFax") + QChar(0x2028) + "econd lin");
    Key(Qt::Key_Up); // the paragraph's first line
    // The second Up leaves the paragraph for "Dear Jane,", where End puts the caret behind the
    // comma.
    Key(Qt::Key_Up);
    Key(Qt::Key_End);
    Type("!");
    EXPECT_EQ(Texts().value(0), "Dear Jane,!");
}

TEST_F(Editing, WindowMnemonicsAndShortcutsStillWork)
{
    // What the window's shortcuts get: the editor claims its own keys (Ctrl+Z, typed text, moves)
    // before any shortcut, and leaves Alt with a letter (a mnemonic) and the rest to the window.
    auto overridden = [&](Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
        // Qt sends this event before it looks for a matching shortcut. A widget that accepts it
        // gets the key as ordinary input instead.
        QKeyEvent e(QEvent::ShortcutOverride, key, mods, text);
        // Events start out accepted, so without this each check would report true even if the
        // editor did nothing.
        e.ignore();
        QApplication::sendEvent(edit, &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(overridden(Qt::Key_Z, Qt::ControlModifier, "\x1a"));
    EXPECT_TRUE(overridden(Qt::Key_B, Qt::ControlModifier, "\x02"));
    EXPECT_TRUE(overridden(Qt::Key_G, Qt::NoModifier, "g"));
    EXPECT_TRUE(overridden(Qt::Key_Left, Qt::NoModifier, ""));
    EXPECT_FALSE(overridden(Qt::Key_G, Qt::AltModifier, "g"));
    EXPECT_FALSE(overridden(Qt::Key_F1, Qt::NoModifier, ""));
    EXPECT_FALSE(overridden(Qt::Key_Escape, Qt::NoModifier, "\x1b"));
    // And Alt with a letter that reaches the editor is no text.
    Type("ab");
    Key(Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(Texts(), QStringList{"ab"});
}

TEST_F(Editing, KeyboardSelectionAndReplacement)
{
    Type("alpha beta gamma");
    Key(Qt::Key_Home);
    Key(Qt::Key_Right, Qt::ControlModifier); // after "alpha "
    // The word step includes the space that follows, so the selection starts at 6 and is 5 long:
    // "beta ".
    Key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->SelectedText(), "beta ");
    EXPECT_EQ(edit->SelStart(), 6);
    EXPECT_EQ(edit->SelLength(), 5);
    Type("B ");
    EXPECT_EQ(Texts(), QStringList{"alpha B gamma"});
    Key(Qt::Key_A, Qt::ControlModifier);
    // "alpha B gamma" has 5 + 1 + 1 + 1 + 5 = 13 characters.
    EXPECT_EQ(edit->SelLength(), 13);
    Key(Qt::Key_Left); // a selection ends at its start
    EXPECT_EQ(edit->SelStart(), 0);
    EXPECT_EQ(edit->SelLength(), 0);
}

TEST_F(Editing, MouseClickDragDoubleClickAndShiftClick)
{
    Type("The quick brown fox jumps");
    const int quick = PosOf("quick"), fox = PosOf("fox");
    // One pixel inside the left edge of "q" is nearer to the position before the letter than to
    // the one behind it.
    Click(CharCentre(quick) - QPoint(static_cast<int>(CharRect(quick).width() * edit->Scale() / 2) - 1, 0));
    EXPECT_EQ(edit->SelStart(), quick);
    EXPECT_EQ(edit->SelLength(), 0);

    // The drag starts just left of the centre of "q" and ends just right of the centre of "x".
    // Each end rounds to the nearer side of its letter, so both letters are included.
    Drag(CharCentre(quick) - QPoint(2, 0), CharCentre(fox + 2) + QPoint(3, 0));
    EXPECT_EQ(edit->SelectedText(), "quick brown fox");

    // A double click takes the word without the space after it, unlike the word step by key.
    QTest::mouseDClick(Vp(), Qt::LeftButton, {}, CharCentre(PosOf("brown") + 2));
    EXPECT_EQ(edit->SelectedText(), "brown");

    Click(CharCentre(quick) - QPoint(3, 0));
    Click(CharCentre(fox + 2) + QPoint(3, 0), Qt::ShiftModifier);
    EXPECT_EQ(edit->SelectedText(), "quick brown fox");
}

TEST_F(Editing, ClickBelowThePageTextLandsOnThatPage)
{
    Type("first page");
    edit->InsertPageBreak();
    Type("second page");
    ASSERT_EQ(edit->PageCount(), 2);
    // Low on page one, far below its only line: the caret goes to the end of that line.
    const QRectF sheet = edit->SheetRect(0);
    // The sheet can reach below the window, so the point is held 5 pixels above the viewport's
    // lower edge.
    const QPointF low(sheet.center().x(), std::min(sheet.bottom() - 20, Vp()->height() - 5.0));
    Click(low.toPoint());
    // "first page" is 10 characters long, so the caret is at its end and not in the second page's
    // text.
    EXPECT_EQ(edit->SelStart(), 10);
}

TEST_F(Editing, FormattingShortcutsOnSelectionAndWhatIsTypedNext)
{
    Type("plain bold");
    // From the end of the text one word step back selects "bold", and Ctrl+B formats just that.
    Key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_B, Qt::ControlModifier);
    Key(Qt::Key_End);
    // End dropped the selection, so these two keys change no stored text. They set what is typed
    // next, on top of the bold taken over from the text before the caret.
    Key(Qt::Key_I, Qt::ControlModifier);
    Key(Qt::Key_U, Qt::ControlModifier);
    Type(" both");
    // The same key switches underline off again, so " italic" keeps bold and italic alone.
    Key(Qt::Key_U, Qt::ControlModifier);
    Type(" italic");
    EXPECT_EQ(DumpDoc().toStdString(),
              "L li0 ri0 fi0 sb0 sa0 : [plain |Arial/10] [bold|Arial/10 b] [ both|Arial/10 b i u] "
              "[ italic|Arial/10 b i]\n");
    // The toolbar shows the writing attributes at the caret.
    EXPECT_TRUE(bar->BoldAction->isChecked());
    EXPECT_TRUE(bar->ItalicAction->isChecked());
    EXPECT_FALSE(bar->UnderlineAction->isChecked());
}

TEST_F(Editing, ToolbarSetsFontSizeColourAndAlignment)
{
    Type("Heading");
    Key(Qt::Key_A, Qt::ControlModifier);
    bar->FontName->setEditText("Times New Roman");
    // setEditText does not count as a user's choice, so the signal is raised by hand. For the size
    // the box must hold the text beforehand, since ApplyFontSize reads the box and not the
    // signal's argument.
    emit bar->FontName->textActivated("Times New Roman");
    bar->FontSize->setEditText("24");
    emit bar->FontSize->textActivated("24");
    // Entry 3 of StandardColours has a red part of 0xc0, which the dump shows as #c00000.
    bar->ColourMenu->actions().at(3)->trigger(); // red
    bar->AlignCenterAction->trigger();
    EXPECT_EQ(DumpDoc().toStdString(), "C li0 ri0 fi0 sb0 sa0 : [Heading|Times New Roman/24 #c00000]\n");
    EXPECT_EQ(edit->Alignment(), Qt::AlignHCenter);
    EXPECT_TRUE(bar->AlignCenterAction->isChecked());
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(edit->Alignment(), Qt::AlignRight);
    EXPECT_TRUE(bar->AlignRightAction->isChecked());
    Key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(edit->Alignment(), Qt::AlignJustify);
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(edit->Alignment(), Qt::AlignLeft);
    // Back to centred, which is why the dumps below start with "C".
    Key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(bar->FontSize->currentText(), "24");
    // The normal button takes bold, italic and underline away, nothing else.
    bar->BoldAction->trigger();
    bar->ItalicAction->trigger();
    EXPECT_EQ(DumpDoc().toStdString(), "C li0 ri0 fi0 sb0 sa0 : [Heading|Times New Roman/24 b i #c00000]\n");
    bar->NormalAction->trigger();
    EXPECT_EQ(DumpDoc().toStdString(), "C li0 ri0 fi0 sb0 sa0 : [Heading|Times New Roman/24 #c00000]\n");
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(Editing, UndoAndRedoThroughKeysAndToolbar)
{
    Type("one");
    Key(Qt::Key_Return);
    Type("two");
    // This selects one character, the "o" of "two", so that the bold becomes a step of its own.
    Key(Qt::Key_Left, Qt::ShiftModifier);
    Key(Qt::Key_B, Qt::ControlModifier);
    const QString full = DumpDoc();
    EXPECT_TRUE(bar->UndoAction->isEnabled());
    EXPECT_FALSE(bar->RedoAction->isEnabled());

    Key(Qt::Key_Z, Qt::ControlModifier); // the bold
    EXPECT_EQ(Texts(), (QStringList{"one", "two"}));
    EXPECT_EQ(DumpDoc().count(" b]"), 0);
    Key(Qt::Key_Z, Qt::ControlModifier); // "two", typed in one go
    EXPECT_EQ(Texts(), (QStringList{"one", ""}));
    // Four steps were made: "one", Return, "two" and the bold. Two were undone by key; the toolbar
    // undoes the other two through the same history.
    bar->UndoAction->trigger();
    bar->UndoAction->trigger();
    EXPECT_EQ(Texts(), QStringList{""});
    EXPECT_FALSE(bar->UndoAction->isEnabled());

    // Three steps by key and one by the toolbar redo the four undone above.
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Y, Qt::ControlModifier);
    bar->RedoAction->trigger();
    EXPECT_EQ(DumpDoc(), full);
}

TEST_F(Editing, ContextMenuOffersWhatCanBeDone)
{
    // The caller owns the menu, so the test holds it in a unique_ptr.
    std::unique_ptr<QMenu> menu(edit->CreateContextMenu());
    auto enabled = [&](const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a->isEnabled();
        // An entry that is missing fails the test; a bare false would pass for one that is merely
        // disabled.
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    EXPECT_FALSE(enabled("&Undo"));
    EXPECT_FALSE(enabled("&Copy"));
    // An empty document has nothing to select.
    EXPECT_FALSE(enabled("Select &All"));
    Type("word");
    Key(Qt::Key_A, Qt::ControlModifier);
    // A new menu is made because the text and the selection have changed since the first one.
    menu.reset(edit->CreateContextMenu());
    EXPECT_TRUE(enabled("&Undo"));
    EXPECT_TRUE(enabled("Cu&t"));
    EXPECT_TRUE(enabled("&Delete"));
    for (QAction* a : menu->actions())
        if (a->text() == "&Delete")
            a->trigger();
    EXPECT_EQ(Texts(), QStringList{""});
}

TEST_F(Editing, InputMethodPreeditThenCommit)
{
    Type("ab");
    // The caret now stands between "a" and "b", so the committed letter must land in the middle.
    Key(Qt::Key_Left);
    QInputMethodEvent pre("x", {});
    QApplication::sendEvent(edit, &pre);
    EXPECT_EQ(Texts(), QStringList{"ab"}); // the pre-edit text is shown, not stored
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("é"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("aéb")});
    // The accented letter counts as one position, although it takes two bytes in UTF-8: the caret
    // moves from 1 to 2.
    EXPECT_EQ(edit->SelStart(), 2);
    EXPECT_EQ(edit->inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("aéb"));
    EXPECT_EQ(edit->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

TEST_F(Editing, PageBreakParagraphTakesTheCaretsAttributes)
{
    QTextCharFormat f;
    f.setFontFamilies({"Times New Roman"});
    f.setFontPointSize(14);
    edit->SetCurrentCharFormat(f);
    Type("before after");
    // Five steps back pass over "after" and leave the space with "before ".
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Left);
    edit->InsertPageBreak();
    EXPECT_EQ(edit->PageCount(), 2);
    // The break is an empty paragraph of its own between the two halves. The dump shows its font
    // in round brackets because it has no text to carry it.
    EXPECT_EQ(DumpDoc().toStdString(), "L li0 ri0 fi0 sb0 sa0 : [before |Times New Roman/14]\n"
                                       "L li0 ri0 fi0 sb0 sa0 pagebreak : (Times New Roman/14)\n"
                                       "L li0 ri0 fi0 sb0 sa0 : [after|Times New Roman/14]\n");
    // Enter in the paragraph after it starts no further page.
    Key(Qt::Key_End);
    // The new paragraph must not inherit the page break, or the count would rise to 3.
    Key(Qt::Key_Return);
    EXPECT_EQ(edit->PageCount(), 2);
    // The second sheet lies below the first, with the grey desk between them.
    EXPECT_GT(edit->SheetRect(1).top(), edit->SheetRect(0).bottom());
}

TEST_F(Editing, InsertPointSplitsAWordAndTypingAroundItIsText)
{
    Type("Dearest");
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Left);
    // Three steps back from the end of "Dearest" is position 4, between "Dear" and "est".
    edit->InsertInsertPoint(1, "*", "[RECIPIENT]");
    EXPECT_EQ(Texts(), QStringList{"Dear*[RECIPIENT]est"});
    // After the insertion the caret is behind the automatic text, so this is ordinary text that a
    // merge leaves alone.
    Type("!");
    EXPECT_EQ(Texts(), QStringList{"Dear*[RECIPIENT]!est"});
    EXPECT_EQ(edit->RichDocument().InsertPointCount(), 1);
    // Right behind the marker, typing goes into the automatic text.
    edit->SetSelection(PosOf(QString(QChar::ObjectReplacementCharacter)) + 1, 0);
    Type("x");
    int calls = 0;
    edit->MergeInsertPoints([&](int tag, const QString& present) -> std::optional<QString> {
        ++calls;
        EXPECT_EQ(tag, 1);
        // The callback is given the present text, with the "x" typed into it; what it returns
        // replaces all of that.
        EXPECT_EQ(present, "x[RECIPIENT]");
        return QString("Jane");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Texts(), QStringList{"Dear*Jane!est"});
    edit->SetInsertPointMarkersHidden(true);
    // Hiding takes the marker out of the visible text, but the insert point is still there and
    // still counted.
    EXPECT_EQ(Texts(), QStringList{"DearJane!est"});
    EXPECT_EQ(edit->RichDocument().InsertPointCount(), 1);

    // An insert point asked for inside another one's text goes after it.
    edit->SetSelection(PosOf("Jane") + 2, 0);
    edit->InsertInsertPoint(2, "*", "[FAX#]");
    // The new one goes behind the whole of "Jane" instead of splitting it. Its marker shows,
    // although the earlier one was hidden before.
    EXPECT_EQ(Texts(), QStringList{"DearJane*[FAX#]!est"});
}

TEST_F(Editing, ParagraphPropertiesAndTabStopsOfTheSelection)
{
    Type("one");
    Key(Qt::Key_Return);
    Type("two");
    // With both paragraphs selected the setters below reach both, which the checks at Ctrl+Home
    // and Ctrl+End confirm.
    Key(Qt::Key_A, Qt::ControlModifier);
    edit->SetIndents(1440, 720, 360);
    edit->SetSpacing(240, 120, 0);
    edit->SetTabStops({{2880, TTabKind::tkRight}});
    Key(Qt::Key_Home, Qt::ControlModifier);
    // The six values are the arguments of SetIndents followed by those of SetSpacing, in the same
    // order.
    EXPECT_EQ(edit->CurrentParagraph(), (TParagraphProps{1440, 720, 360, 240, 120, 0}));
    EXPECT_EQ(edit->TabStops(), (std::vector<TTabStop>{{2880, TTabKind::tkRight}}));
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(edit->CurrentParagraph(), (TParagraphProps{1440, 720, 360, 240, 120, 0}));
    // A paragraph made with Enter keeps them.
    Key(Qt::Key_Return);
    EXPECT_EQ(edit->TabStops(), (std::vector<TTabStop>{{2880, TTabKind::tkRight}}));
}

TEST_F(Editing, ChangeNotificationAndSelectionApi)
{
    QSignalSpy changed(edit, &TRichEdit::Changed);
    Type("abc");
    // At least one signal for each key; the exact number is left open.
    EXPECT_GE(changed.count(), 3);
    changed.clear();
    edit->SetSelection(1, 1);
    // Moving the selection alters no text and so must not count as a change.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(edit->SelectedText(), "b");
    edit->NotifyChanged();
    EXPECT_EQ(changed.count(), 1);
    edit->SetSelection(0, 0);
    EXPECT_EQ(edit->SelLength(), 0);
    // From position 2 of "abc" one character is left, so a length of 99 selects just "c".
    edit->SetSelection(2, 99); // clamped to the text
    EXPECT_EQ(edit->SelectedText(), "c");

    QSignalSpy spell(edit, &TRichEdit::StartSpellCheck);
    bar->SpellCheckAction->trigger();
    EXPECT_EQ(spell.count(), 1);
}

TEST_F(Editing, ClearCaretToStartAndDefaultFont)
{
    Type("something");
    edit->Clear();
    EXPECT_TRUE(edit->RichDocument().IsEmpty());
    // Clear drops the undo history as well, so the old text cannot be brought back.
    EXPECT_FALSE(edit->CanUndo());
    // What the default-font setting does: the caret's attributes, taken by what is typed.
    QTextCharFormat f = edit->CurrentCharFormat();
    f.setFontFamilies({"Courier New"});
    f.setFontPointSize(12);
    f.setFontWeight(QFont::Bold);
    // Nothing is selected and there is no text, so the format waits at the caret until something
    // is typed.
    edit->SetCurrentCharFormat(f);
    Type("typed");
    Key(Qt::Key_Return);
    // The empty paragraph made by Return carries the format too, so writing on would keep it.
    EXPECT_EQ(DumpDoc().toStdString(), "L li0 ri0 fi0 sb0 sa0 : [typed|Courier New/12 b]\n"
                                       "L li0 ri0 fi0 sb0 sa0 : (Courier New/12 b)\n");
    edit->CaretToStart();
    EXPECT_EQ(edit->SelStart(), 0);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
}

TEST_F(Editing, ToolbarTakesWindowControlsUpToItsLimit)
{
    for (int i = 0; i < TRichToolBar::kMaxAddedControls; ++i)
        ASSERT_TRUE(bar->AddControl(new QWidget));
    auto* extra = new QWidget;
    EXPECT_FALSE(bar->AddControl(extra));
    // The refused control was not taken over, so the test has to delete it.
    delete extra;
    EXPECT_EQ(bar->AddedControlCount(), TRichToolBar::kMaxAddedControls);
    // Without an editor the toolbar's own buttons are off.
    bar->SetEditor(nullptr);
    EXPECT_FALSE(bar->BoldAction->isEnabled());
    EXPECT_FALSE(bar->FontName->isEnabled());
}

} // namespace

namespace {

TEST_F(Editing, WordWalkSelectsAndScrollsToTheWord)
{
    QTextCursor c(Doc());
    // Enough lines to push the last one well below the window; otherwise the scrolling checked at
    // the end would prove nothing.
    for (int i = 0; i < 120; ++i)
        c.insertText(QString("line %1 of filler text\n").arg(i));
    c.insertText("the target word");
    edit->SetZooming(100);
    edit->CaretToStart();
    // Digits are not letters here, so the line numbers are no words to the walk.
    edit->SetWordLetters([](QChar ch) { return ch.isLetter(); });
    edit->RestartWordWalk();
    QString w;
    int words = 0;
    while ((w = edit->NextWord()) != "target") {
        // An empty word marks the end of the text. Without this check a walk that missed "target"
        // would loop for ever.
        ASSERT_FALSE(w.isEmpty());
        ++words;
    }
    // Each line gives "line", "of", "filler" and "text", and the last one adds "the": 120 * 4 + 1
    // = 481 words before "target".
    EXPECT_EQ(words, 120 * 4 + 1);   // the numbers are passed over
    EXPECT_EQ(edit->SelLength(), 0); // finding a word does not select it
    edit->SelectWalkWord();
    EXPECT_EQ(edit->SelectedText(), "target");
    EXPECT_GT(edit->PageCount(), 1);
    const QRectF caret = edit->CaretRect();
    EXPECT_TRUE(QRectF(Vp()->rect()).contains(caret)) << caret.top() << " " << Vp()->height();
    EXPECT_TRUE(Vp()->rect().contains(CharCentre(PosOf("target"))));
    // Selecting the word does not disturb the walk: it goes on behind "target" and then reports
    // the end with an empty string.
    EXPECT_EQ(edit->NextWord(), "word");
    EXPECT_EQ(edit->NextWord(), "");
}

} // namespace
