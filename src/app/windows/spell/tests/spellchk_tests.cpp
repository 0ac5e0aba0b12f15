// The spell-check dialog on an editor: a walk over misspellings, mixed case and hyphenated
// words whose replacements keep their format; adding words; the dictionaries it opens or makes;
// the end of the check and Cancel.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdlib>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "app/services/modalresult.h"
#include "spell/quorvs32.h"
#include "app/windows/spell/spellchk.h"
#include "platform/richtext/tests/docdump.h"
#include "platform/richtext/view/richedit.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kBuiltAssets = QStringLiteral(MORVANE_BINARY_DIR "/share/morvane");

QTextCharFormat Chars(double size, bool bold = false, bool italic = false, QColor colour = QColor())
{
    QTextCharFormat f;
    f.setFontFamilies({"Arial"});
    f.setFontPointSize(size);
    if (bold)
        f.setFontWeight(QFont::Bold);
    if (italic)
        f.setFontItalic(true);
    if (colour.isValid())
        f.setForeground(colour);
    return f;
}

using testing_fx::TScopedDataHome;
using testing_fx::TTempDir;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Sets an environment variable for the life of a test.
class TEnv {
public:
    TEnv(const char* name, const QString& value) : Name(name)
    {
        if (const char* old = std::getenv(name))
            Old = old, HadOld = true;
        ::setenv(name, value.toLocal8Bit().constData(), 1);
    }
    ~TEnv()
    {
        if (HadOld)
            ::setenv(Name, Old.c_str(), 1);
        else
            ::unsetenv(Name);
    }

private:
    const char* Name;
    std::string Old;
    bool HadOld = false;
};

class SpellCheckDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kBuiltAssets + "/mrv.dct")) << "the main dictionary is built with the tests";
        Edit.resize(700, 500);
        Edit.show();
    }

    // A new dialog on the editor, shown; its check has not started yet.
    TSpellCheckDialog& Open()
    {
        Dialog = std::make_unique<TSpellCheckDialog>();
        Dialog->SetEditor(&Edit);
        Dialog->show();
        return *Dialog;
    }
    // Lets the posted activation (and a posted close) run.
    void Run() { Ui.RunPosted(); }

    void Choose(const QString& suggestion)
    {
        const auto items = Dialog->WordList->findItems(suggestion, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << suggestion.toStdString();
        QTest::mouseClick(Dialog->WordList->viewport(), Qt::LeftButton, {},
                          Dialog->WordList->visualItemRect(items[0]).center());
        ASSERT_EQ(Dialog->ReplaceAs->text(), suggestion);
    }
    QStringList Suggestions()
    {
        QStringList s;
        for (int i = 0; i < Dialog->WordList->count(); ++i)
            s << Dialog->WordList->item(i)->text();
        return s;
    }
    QString Text() { return Edit.RichDocument().ParagraphTexts().join('\n'); }
    QString Dump() { return richtext::test::Dump(Edit.Document()); }

    TTempDir Home{"spellchk"};
    TScopedDataHome HomeEnv{Home.Path()};
    TEnv AssetsEnv{"MORVANE_ASSETS", kBuiltAssets};
    TFakeUi Ui;
    TRichEdit Edit;
    std::unique_ptr<TSpellCheckDialog> Dialog;
};

TEST_F(SpellCheckDialogTest, WalkReplacesMisspellingsKeepingTheirFormat)
{
    QTextCursor c(Edit.Document());
    c.insertText("Teh quick ", Chars(10));
    c.insertText("wierd", Chars(10, true, false, Qt::red));
    c.insertText(" fox. tHE WELL-known dog sent an e-mial; it's fine.", Chars(10));
    c.insertBlock();
    c.insertText("Recieve", Chars(14, false, true));
    c.insertText(" the 3rd item.", Chars(10));
    QSignalSpy changed(&Edit, &TRichEdit::Changed);

    TSpellCheckDialog& d = Open();
    EXPECT_TRUE(d.Addbutton->isEnabled());
    Run();
    // The first misspelling, selected in the editor; suggestions in the typed word's case.
    EXPECT_EQ(d.Word->text(), "Teh");
    EXPECT_EQ(Edit.SelectedText(), "Teh");
    EXPECT_TRUE(Suggestions().contains("The")) << Suggestions().join(',').toStdString();
    EXPECT_EQ(d.ReplaceAs->text(), Suggestions().value(0));
    Choose("The");
    QTest::mouseClick(d.Replace, Qt::LeftButton);

    EXPECT_EQ(d.Word->text(), "wierd");
    EXPECT_EQ(Edit.SelectedText(), "wierd");
    Choose("weird");
    QTest::mouseClick(d.Replace, Qt::LeftButton);
    // "tHE" is the word in any case, "WELL-known" two known words: the walk stops next at "e-mial".
    EXPECT_EQ(d.Word->text(), "e-mial");
    QTest::mouseClick(d.GetNextWordButton, Qt::LeftButton);

    EXPECT_EQ(d.Word->text(), "Recieve");
    EXPECT_TRUE(Suggestions().contains("Receive")) << Suggestions().join(',').toStdString();
    Choose("Receive");
    QTest::keyClick(&d, Qt::Key_Return); // the default button
    // "3rd" holds a digit and is passed over: the check is complete.
    ASSERT_EQ(Ui.Messages.size(), 1u);
    EXPECT_EQ(Ui.Messages[0].Text, "Spell check complete");
    EXPECT_EQ(Ui.Messages[0].Caption, "Information");
    EXPECT_FALSE(d.isVisible());
    Run();
    EXPECT_EQ(d.result(), mrCancel);

    EXPECT_EQ(Text(), "The quick weird fox. tHE WELL-known dog sent an e-mial; it's fine.\nReceive the 3rd item.");
    const QString dump = Dump();
    EXPECT_NE(dump.indexOf("[weird|Arial/10 b #ff0000]"), -1) << dump.toStdString();
    EXPECT_NE(dump.indexOf("[Receive|Arial/14 i]"), -1) << dump.toStdString();
    EXPECT_NE(dump.indexOf("[The quick |Arial/10]"), -1) << dump.toStdString();
    EXPECT_GE(changed.count(), 3);
    // Closing leaves no selection behind.
    EXPECT_EQ(Edit.SelStart(), 0);
    EXPECT_EQ(Edit.SelLength(), 0);
}

TEST_F(SpellCheckDialogTest, KeyboardChoiceThenEnterReplaces)
{
    QTextCursor(Edit.Document()).insertText("adress");
    TSpellCheckDialog& d = Open();
    Run();
    ASSERT_EQ(d.Word->text(), "adress");
    const int row = static_cast<int>(Suggestions().indexOf("address"));
    ASSERT_GE(row, 0) << Suggestions().join(',').toStdString();
    d.WordList->setFocus();
    QTest::keyClick(d.WordList, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(d.WordList, Qt::Key_Down);
    EXPECT_EQ(d.ReplaceAs->text(), "address");
    QTest::keyClick(d.WordList, Qt::Key_Return);
    EXPECT_EQ(Text(), "address");
}

TEST_F(SpellCheckDialogTest, AddedWordsGoToTheUserDictionaryMadeOnFirstUse)
{
    const QString user = Q(Home.File("mrvu.dct"));
    ASSERT_FALSE(QFile::exists(user));
    QTextCursor(Edit.Document()).insertText("Morvane sends faxes; Morvane receives them. Qwertz");
    TSpellCheckDialog& d = Open();
    EXPECT_TRUE(QFile::exists(user));
    EXPECT_NE(d.UserDictionaryId(), -1);
    Run();
    ASSERT_EQ(d.Word->text(), "Morvane");
    QTest::mouseClick(d.Addbutton, Qt::LeftButton);
    // The second "Morvane" is known now; "Qwertz" is not. The word is edited before it is added.
    ASSERT_EQ(d.Word->text(), "Qwertz");
    d.Word->setText("Qwertzy");
    QTest::mouseClick(d.Addbutton, Qt::LeftButton);
    EXPECT_EQ(Ui.Messages.size(), 1u);
    Run();

    TQuorvSpell check;
    ASSERT_NE(check.OpenUser(user.toStdString()), -1);
    EXPECT_TRUE(check.CheckWord("MORVANE"));
    EXPECT_TRUE(check.CheckWord("qwertzy"));
    EXPECT_FALSE(check.CheckWord("qwertz"));

    // The next check opens the same file: nothing is reported for the added word.
    Edit.Clear();
    QTextCursor(Edit.Document()).insertText("Morvane");
    Ui.Messages.clear();
    TSpellCheckDialog& again = Open();
    Run();
    EXPECT_EQ(again.Word->text(), "");
    EXPECT_EQ(Ui.Messages.size(), 1u);
}

TEST_F(SpellCheckDialogTest, NothingToReportCompletesAtOnce)
{
    // Possessives with either apostrophe count as their word.
    for (const char* text : {"", "All words here are right.", "123 -- 4.5", "The mother\xe2\x80\x99s car's door."}) {
        Edit.Clear();
        QTextCursor(Edit.Document()).insertText(QString::fromUtf8(text));
        Ui.Messages.clear();
        TSpellCheckDialog& d = Open();
        Run();
        ASSERT_EQ(Ui.Messages.size(), 1u) << text;
        EXPECT_EQ(Ui.Messages[0].Text, "Spell check complete");
        EXPECT_FALSE(d.isVisible()) << text;
        EXPECT_EQ(d.result(), mrCancel);
    }
}

TEST_F(SpellCheckDialogTest, CancelKeepsReplacementsAndReleasesTheSelection)
{
    QTextCursor(Edit.Document()).insertText("wierd and wierd");
    TSpellCheckDialog& d = Open();
    Run();
    ASSERT_EQ(d.Word->text(), "wierd");
    d.ReplaceAs->setText("weird");
    QTest::mouseClick(d.Replace, Qt::LeftButton);
    ASSERT_EQ(Edit.SelectedText(), "wierd");
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), mrCancel);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Text(), "weird and wierd");
    EXPECT_EQ(Edit.SelLength(), 0);
    EXPECT_TRUE(Ui.Messages.empty());
}

TEST_F(SpellCheckDialogTest, WithoutAUserDictionaryAddIsOffAndCheckingWorks)
{
    // A folder where the user dictionary should be: it can be neither opened nor made.
    ASSERT_TRUE(QDir(Q(Home.Path())).mkdir("mrvu.dct"));
    QTextCursor(Edit.Document()).insertText("teh");
    TSpellCheckDialog& d = Open();
    EXPECT_EQ(d.UserDictionaryId(), -1);
    EXPECT_FALSE(d.Addbutton->isEnabled());
    Run();
    EXPECT_EQ(d.Word->text(), "teh");
    Choose("the");
    QTest::mouseClick(d.Replace, Qt::LeftButton);
    EXPECT_EQ(Text(), "the");
}

TEST_F(SpellCheckDialogTest, FallbackDictionaryIsTheDataFoldersNotTheCurrentFolders)
{
    TTempDir emptyAssets("assets"), elsewhere("cwd");
    TEnv noAssets("MORVANE_ASSETS", Q(emptyAssets.Path()));
    // A dictionary of the fallback name in the current folder is not used ...
    ASSERT_TRUE(QFile::copy(kBuiltAssets + "/mrv.dct", Q(elsewhere.File("quorv.dct"))));
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Q(elsewhere.Path())));
    QTextCursor(Edit.Document()).insertText("bbbb the");
    TSpellCheckDialog& d = Open();
    Run();
    // ... so only the user dictionary counts, and it holds the word "A" only: suggested once.
    EXPECT_EQ(d.Word->text(), "bbbb");
    EXPECT_EQ(Suggestions(), QStringList{"a"});
    QTest::mouseClick(d.GetNextWordButton, Qt::LeftButton);
    EXPECT_EQ(d.Word->text(), "the");
    d.reject();

    // One of that name in the data folder is.
    ASSERT_TRUE(QFile::copy(kBuiltAssets + "/mrv.dct", Q(Home.File("quorv.dct"))));
    Ui.Messages.clear();
    TSpellCheckDialog& again = Open();
    Run();
    EXPECT_EQ(again.Word->text(), "bbbb");
    QTest::mouseClick(again.GetNextWordButton, Qt::LeftButton);
    EXPECT_EQ(Ui.Messages.size(), 1u);
    QDir::setCurrent(cwd);
}

TEST_F(SpellCheckDialogTest, WithoutDictionariesEveryWordIsReportedWithoutSuggestions)
{
    TTempDir emptyAssets("assets");
    TEnv noAssets("MORVANE_ASSETS", Q(emptyAssets.Path()));
    ASSERT_TRUE(QDir(Q(Home.Path())).mkdir("mrvu.dct"));
    QTextCursor(Edit.Document()).insertText("the end");
    TSpellCheckDialog& d = Open();
    Run();
    EXPECT_EQ(d.Word->text(), "the");
    EXPECT_EQ(d.WordList->count(), 0);
    EXPECT_EQ(d.ReplaceAs->text(), "the");
    // Replace with the word unchanged writes it again and goes on.
    QTest::mouseClick(d.Replace, Qt::LeftButton);
    EXPECT_EQ(d.Word->text(), "end");
    EXPECT_EQ(Text(), "the end");
}

TEST_F(SpellCheckDialogTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    QDir().mkpath(dir);
    QTextCursor(Edit.Document()).insertText("Please recieve the documents.");
    TSpellCheckDialog& d = Open();
    Run();
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(dir + "/spellcheck.png"));
    EXPECT_TRUE(Edit.grab().save(dir + "/spellcheck-editor.png"));
}

} // namespace
