#pragma once
// The four tables of the program (sent faxes, received faxes, cover
// templates, phone book): their files, fields, index tags and grid columns;
// creating a missing table and opening it; reopening at the same record;
// moving a rich-text document between a memo field and an editor; the
// calculated "Sent" column; and the rebuild of all four tables' indexes.
//
// The main window owns one TFaxTables; the phone-book window brings its own
// table pair to OpenPhoneDBF.

#include <functional>
#include <string>
#include <vector>

#include "platform/tables/apollo.h"
#include "platform/tables/qt/tablemodel.h"
#include "platform/tables/table.h"

class QWidget;
class TRichDocument;

// One table's file, record layout and its one index tag.
struct TFaxTableDef {
    const char* FileName;
    std::vector<TFieldDef> Fields; // in creation order
    const char* Tag;
    const char* Key;
    bool Descending;
    std::vector<TGridColumn> Columns; // the persistent fields, in data-set order
};

extern const TFaxTableDef FaxRecord;    // "MRV.DBF"
extern const TFaxTableDef RecFaxRecord; // "MRVREC.DBF"
extern const TFaxTableDef CoverRecord;  // "MRVCOV.DBF"
extern const TFaxTableDef PhoneRecord;  // "MRVPB.DBF"

// The condition of every tag and the filter of every table.
inline constexpr const char* kNotDeleted = ".not. deleted()";
// Carries one document between a memo field and an editor.
inline constexpr const char* kExchangeFileName = "Eraseme.rtf";

// What the document routines need of a rich-text editor.
class IRichTextDocument {
public:
    virtual ~IRichTextDocument() = default;
    virtual void Clear() = 0;
    // RTF, chosen by the ".rtf" extension; false when the file cannot be read.
    virtual bool LoadFromFile(const std::string& fileName) = 0;
    virtual bool SaveToFile(const std::string& fileName) = 0;
    virtual void Repaint() {}
};

// A rich-text document of the editor layer, as the document routines see it.
class TRichDocumentIo : public IRichTextDocument {
public:
    explicit TRichDocumentIo(TRichDocument& document) : Document(document) {}
    void Clear() override;
    bool LoadFromFile(const std::string& fileName) override;
    bool SaveToFile(const std::string& fileName) override;

private:
    TRichDocument& Document;
};

class TFaxTables {
public:
    TFaxTables();
    virtual ~TFaxTables() = default;

    // The folder of the tables; ProgramDir() unless a test says otherwise.
    std::string Folder;

    TTable FaxTable, RecTable, CoverTable, PhoneTable;
    TApollo FaxApollo{&FaxTable}, RecApollo{&RecTable}, CoverApollo{&CoverTable}, PhoneApollo{&PhoneTable};
    // Repaints the sent-fax grid once the table is open (the main window sets it).
    std::function<void()> RepaintFaxGrid;

    // Creating: true when the DBF file exists afterwards.
    bool MakeFaxDBF();
    bool MakeRecFaxDBF();
    bool MakeCoverDBF();
    bool MakePhoneDBF(TTable& table, TApollo& apollo);

    // Opening (creating a missing table first): false when it cannot be opened.
    bool OpenFaxDBF();
    bool OpenRecFaxDBF();
    bool OpenCoverDBF();
    bool OpenPhoneDBF(TTable& table, TApollo& apollo);

    // Close and open again at the same record (after a record was added).
    void FaxTableCloseAndOpen();
    void RecTableCloseAndOpen();

    // The memo of the current record into an editor, and back. The last
    // argument (a plain memo control) is not used.
    void LoadRichText(IRichTextDocument& editor, TField& memoField, TApollo& apollo, void* memo = nullptr);
    void SaveRichText(IRichTextDocument& editor, TField& memoField, TApollo& apollo, void* memo = nullptr);

    // The OnCalcFields event of FaxTable: "Yes" or "No ".
    void FaxTableCalcFields(TTable& table);

    // "Rebuild Indexes": the rebuild window over the detached tables (defined
    // with that window, in app/windows/maintenance).
    void mnuRebuildIndexesClick(QWidget* parent);
    // What the rebuild window does: packs and re-tags all four tables, telling
    // `status` each step. Raises at the first failing step other than a pack.
    void RebuildIndexes(const std::function<void(const std::string&)>& status);

    std::string PathOf(const std::string& fileName) const;
    // The index file of a table: its name with the last three characters "CDX".
    std::string IndexFileOf(const std::string& tableName) const;

private:
    bool MakeTable(TApollo& apollo, const TFaxTableDef& def);
    enum class TAfterOpen { First, OrderByTag, Nothing };
    bool OpenTable(TTable& table, TApollo& apollo, const TFaxTableDef& def, bool closeFirst, TAfterOpen after,
                   const std::function<bool()>& make);
    void CreateTag(TApollo& apollo, const TFaxTableDef& def);
    void CloseAndOpen(TTable& table, TApollo& apollo);
};
