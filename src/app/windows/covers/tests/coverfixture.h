/*
 * Gives the cover tests a real template table in a temporary folder and plays the user in modal
 * dialogs. The fixture installs a modal runner that notes each dialog's class in Shown and passes
 * the dialog to Play, or cancels it if Play is empty. A test opens the table itself with
 * OpenCoverDBF before it uses AddTemplate, Descript or LoadCover. Placeholders and VisibleText
 * turn a document into plain values that can be compared and printed.
 */
#pragma once
// The template table in a scratch data folder, with the UI fakes and the
// editors' modal dialogs played by the test; and the placeholders of a
// document as a list to compare.

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/services/faxtables.h"
#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/windows/editor/tools/modal.h"
#include "platform/richtext/insertpoint.h"
#include "platform/richtext/richdocument.h"
#include "platform/richtext/richformat.h"
#include "platform/text/cp1252.h"
#include "testing/ui/fakeui.h"
#include "testing/util/tempdir.h"

struct TSeenPlaceholder {
    int Tag;
    QString Marker;
    QString Text;
    // Part of the comparison, so an expected value written with three members also demands a
    // placeholder that is not hidden.
    bool Hidden = false;
    friend bool operator==(const TSeenPlaceholder&, const TSeenPlaceholder&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TSeenPlaceholder& p)
    {
        return os << "{" << p.Tag << " '" << p.Marker.toStdString() << "' '" << p.Text.toStdString() << "'"
                  << (p.Hidden ? " hidden" : "") << "}";
    }
};

inline std::vector<TSeenPlaceholder> Placeholders(const QTextDocument* doc)
{
    std::vector<TSeenPlaceholder> out;
    const QString text = doc->toPlainText();
    // Each hit is the position of a marker's object character; the step past it keeps the next
    // search from finding the same one. In "To: " followed by a placeholder the marker is at 4 and
    // its text starts at 5.
    for (int pos = 0; (pos = richtext::FindInsertPoint(doc, pos)) >= 0; ++pos) {
        // QTextCursor takes a non-const document; the cursor is used for reading here.
        QTextCursor c(const_cast<QTextDocument*>(doc));
        // charFormat() describes the character before the cursor, so the cursor goes just behind
        // the marker to read the marker's properties.
        c.setPosition(pos + 1);
        const QTextCharFormat f = c.charFormat();
        out.push_back({f.intProperty(richtext::kInsertPointTag), f.stringProperty(richtext::kInsertPointMarker),
                       text.mid(pos + 1, richtext::AutoTextLength(doc, pos)),
                       f.boolProperty(richtext::kInsertPointHidden)});
    }
    return out;
}

// The text without the markers' object characters.
inline QString VisibleText(const QTextDocument* doc)
{
    return doc->toPlainText().remove(QChar::ObjectReplacementCharacter);
}

// GoogleTest finds this overload by the argument's type and prints readable text when a QString
// comparison fails.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class CoverTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppSettings is global. It is reset here and again in TearDown, so a default font set by
        // one test does not reach the next.
        AppSettings = TAppSettings();
        Tables.Folder = Home.Path();
        editcmd::SetModalRunner([this](QDialog& d) {
            Shown.push_back(d.metaObject()->className());
            return Play ? Play(d) : int(mrCancel);
        });
    }
    void TearDown() override
    {
        // The runner holds a pointer to this fixture, so it must be removed before the fixture
        // goes.
        editcmd::SetModalRunner({});
        Tables.CoverTable.Close();
        AppSettings = TAppSettings();
    }

    // A template record made directly in the table.
    void AddTemplate(const QString& description, const std::function<void(TRichDocument&)>& fill)
    {
        TTable& t = Tables.CoverTable;
        TRichDocument doc;
        fill(doc);
        TRichDocumentIo io(doc);
        t.Append();
        // The field holds CP1252 bytes, so the text is converted on the way in; Descript converts
        // it back.
        t.FieldByName("DESCRIPT").SetAsString(Utf8ToCp1252(description.toStdString()));
        // The sheet is saved between Append() and Post(), so description and sheet are stored as
        // one record.
        Tables.SaveRichText(io, t.FieldByName("COVER"), Tables.CoverApollo);
        t.Post();
    }

    QString Descript()
    {
        return QString::fromStdString(Cp1252ToUtf8(Tables.CoverTable.FieldByName("DESCRIPT").AsString()));
    }

    void LoadCover(TRichDocument& doc)
    {
        TRichDocumentIo io(doc);
        Tables.LoadRichText(io, Tables.CoverTable.FieldByName("COVER"), Tables.CoverApollo);
    }

    // Declared before Tables and therefore destroyed after it, so the folder is still there while
    // the table object is torn down.
    testing_fx::TTempDir Home{"covers"};
    testing_fx::TScopedDataHome DataHome{Home.Path()};
    TFakeUi Ui;
    TFaxTables Tables;
    // Every modal dialog shown, by class name; Play (when set) plays the user.
    std::vector<std::string> Shown;
    // Gets the open dialog, may work its widgets, and returns the modal result that the code under
    // test will see.
    std::function<int(QDialog&)> Play;
};

// A template with all five placeholders between text, and one of a tag the
// program does not fill.
inline void FillFiveTags(TRichDocument& doc)
{
    QTextCursor c(doc.Document());
    c.insertText("To: ");
    TRichDocument::InsertInsertPoint(c, 1, "*", "[RECIPIENT]");
    c.insertText(" at ");
    TRichDocument::InsertInsertPoint(c, 2, "*", "[FAX#]");
    c.insertBlock();
    c.insertText("Re: ");
    TRichDocument::InsertInsertPoint(c, 3, "*", "[SUBJECT]");
    c.insertBlock();
    TRichDocument::InsertInsertPoint(c, 4, "*", "[DATE]");
    c.insertText(", ");
    TRichDocument::InsertInsertPoint(c, 5, "*", "[TIME]");
    c.insertBlock();
    c.insertText("Ref ");
    TRichDocument::InsertInsertPoint(c, 7, "*", "[OTHER]");
}
