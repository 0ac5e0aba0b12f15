// Edits bound to a table field: what the Windows-1252 check lets through.

#include "app/widgets/fieldlimit.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

TEST(FieldLimit, KeepsWhatTheCodePageHoldsAndRefusesTheRest)
{
    struct Case {
        const char* Utf8;
        bool Acceptable;
        const char* Refused; // the character the hint names
    } cases[] = {
        {"Caf\u00e9 \u20ac \u201cquoted\u201d \u2013 \u0160koda", true, ""},
        {"", true, ""},
        {"Check \u2713 mark", false, "\u2713"},
        {"Greek \u03a9", false, "\u03a9"},
        {"Face \U0001F600", false, "\U0001F600"}, // a pair of surrogates is one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8);
        TCp1252Validator v;
        QString text = QString::fromUtf8(c.Utf8);
        int pos = 0;
        EXPECT_EQ(v.validate(text, pos) == QValidator::Acceptable, c.Acceptable);
        EXPECT_EQ(v.LastHint(), c.Acceptable ? QString() : TCp1252Validator::HintFor(QString::fromUtf8(c.Refused)));
    }
}

TEST(FieldLimit, TheFieldsWidthIsTheEditsAndSetFieldTextSaysWhenItCuts)
{
    QLineEdit edit;
    LimitToField(&edit, 5);
    EXPECT_EQ(edit.maxLength(), 5);
    EXPECT_TRUE(SetFieldText(&edit, "Anna"));
    EXPECT_FALSE(SetFieldText(&edit, "Annabel"));
    EXPECT_EQ(edit.text(), "Annab");
    EXPECT_EQ(CutToField("[clone]Quarterly", 10), "[clone]Qua");
}

} // namespace
