// The word walk: what a word is, what is passed over, and the walk following edits.
#include "platform/richtext/view/wordwalk.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using richtext::TWordWalk;

namespace {

// Collects the words in document order until the walk returns a null cursor. Without a letters
// argument an empty function is passed on, which leaves the choice of letters to the walk.
QStringList Walk(QTextDocument& doc, TWordWalk::TLetters letters = {})
{
    TWordWalk walk(&doc);
    walk.SetLetters(std::move(letters));
    QStringList words;
    for (QTextCursor w = walk.Next(); !w.isNull(); w = walk.Next())
        words << w.selectedText();
    return words;
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct WalkCase {
    const char* name;
    const char* text; // UTF-8; "\n" parts paragraphs
    QStringList words;
};

// A single hyphen or apostrophe between letters joins them, two hyphens part them, and a digit
// drops the whole token: MP3 gives no "MP". In the escapes, a \x takes in every hex digit that
// follows, so a letter from a to f right after one needs the literal split.
const WalkCase kCases[] = {
    {"Plain", "The quick  brown\tfox.", {"The", "quick", "brown", "fox"}},
    {"InnerHyphensAndApostrophes",
     "e-mail don't rock'n'roll well-known",
     {"e-mail", "don't", "rock'n'roll", "well-known"}},
    {"TypographicApostrophe", "it\xe2\x80\x99s", {"it\xe2\x80\x99s"}},
    {"OuterJoinersAreNotPartOfTheWord", "'quoted' -dash- trailing'", {"quoted", "dash", "trailing"}},
    {"DoubleHyphenParts", "well--known so---so", {"well", "known", "so", "so"}},
    {"DigitsSkipTheToken", "3rd MP3 a1b 2024 ok", {"ok"}},
    {"Punctuation", "Hello, world! (yes) [RECIPIENT] FAX#", {"Hello", "world", "yes", "RECIPIENT", "FAX"}},
    {"Paragraphs", "one\ntwo\n\nthree", {"one", "two", "three"}},
    {"Accents", "caf\xc3\xa9 na\xc3\xafve", {"caf\xc3\xa9", "na\xc3\xafve"}},
    {"Empty", "", {}},
    {"OnlyPunctuation", " -- ' ... ", {}},
};

class WordWalkCases : public testing::TestWithParam<WalkCase> {};

TEST_P(WordWalkCases, FindsTheWords)
{
    QTextDocument doc;
    doc.setPlainText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(Walk(doc), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Texts, WordWalkCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordWalk, LettersTheCheckerDoesNotKnowSkipTheToken)
{
    QTextDocument doc;
    // The last word starts with æ, which the rule below refuses. The whole token goes, so "on"
    // must not turn up as a word.
    doc.setPlainText(QString::fromUtf8("good Привет caf\xc3\xa9 \xc3\xa6on"));
    // Only ASCII letters and é.
    const QStringList words =
        Walk(doc, [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == QChar(0xE9); });
    EXPECT_EQ(words, (QStringList{"good", QString::fromUtf8("caf\xc3\xa9")}));
}

TEST(WordWalk, MarkersPartWordsAndTheWalkFollowsEdits)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    // Only the object replacement character stands between "Dear" and "Jane", with no space, so it
    // alone has to part them.
    c.insertText(QString("Dear") + QChar::ObjectReplacementCharacter + "Jane wrod two");
    TWordWalk walk(&doc);
    EXPECT_EQ(walk.Next().selectedText(), "Dear");
    EXPECT_EQ(walk.Next().selectedText(), "Jane");
    QTextCursor w = walk.Next();
    ASSERT_EQ(w.selectedText(), "wrod");
    // The found word replaced by a longer one: the walk goes on after the replacement.
    w.insertText("word, word");
    // "wrod" ended at offset 14 and its ten-character replacement ends at 20. A walk that kept the
    // old offset would find the second "word" here instead of "two".
    EXPECT_EQ(walk.Next().selectedText(), "two");
    EXPECT_TRUE(walk.Next().isNull());
    // A finished walk stays finished when asked again; only Restart takes it back to the first
    // word.
    EXPECT_TRUE(walk.Next().isNull());
    walk.Restart();
    EXPECT_EQ(walk.Next().selectedText(), "Dear");
}

} // namespace
