#pragma once
// A table as the application's windows use it: a data set over one DBF file
// with a current record, browse/edit/insert states, fields by name, a
// calculated-field hook, index tags kept in memory from their key expressions,
// a filter, and the maintenance operations (pack, memo to and from a file).
//
// Records marked deleted are hidden from browsing unless ShowDeleted is set.
// Text is Windows-1252 throughout (std::string holds the stored bytes).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/dbffile.h"
#include "platform/tables/xbaseexpr.h"

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

struct TDbfDate {
    int Year = 0, Month = 0, Day = 0; // all 0: the empty date
    bool IsNull() const { return Year == 0; }
    std::string Dtos() const;                        // "YYYYMMDD", eight blanks when empty
    static TDbfDate FromDtos(std::string_view text); // empty date when not a valid date
    static TDbfDate Today();
    friend bool operator==(const TDbfDate&, const TDbfDate&) = default;
};

class TTable;

// A field of the current record, found by name. The object lives as long as
// its table and survives closing and reopening it.
class TField {
public:
    const std::string& FieldName() const { return Name; }
    char DataType() const; // 'C', 'L', 'D', 'N', 'M'; 'S' for a calculated text
    bool Calculated() const;
    int Size() const;

    // Text fields come back without their trailing blanks; memos whole.
    std::string AsString() const;
    void SetAsString(std::string_view value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    long AsInteger() const;
    void SetAsInteger(long value);
    TDbfDate AsDate() const;
    void SetAsDate(const TDbfDate& value);
    bool IsNull() const;
    void Clear();

private:
    friend class TTable;
    TField(TTable& table, std::string name) : Owner(table), Name(std::move(name)) {}
    const TFieldDef& Def() const;
    TTable& Owner;
    std::string Name;
};

// Told when a table changes, so that grids can follow it.
class ITableObserver {
public:
    enum Change { Opened, Closed, DataChanged, Scrolled };
    virtual ~ITableObserver() = default;
    virtual void TableChanged(TTable& table, Change change) = 0;
};

class TTable {
public:
    TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;
    ~TTable();

    std::string DatabaseName; // folder
    std::string TableName;    // file name in that folder
    bool ShowDeleted = false;
    std::function<void(TTable&)> OnCalcFields;
    // Test seam: handed to the file's pack.
    TDbfFile::PackHook PackHook;

    std::string FullName() const;
    void AddCalcField(const std::string& name, int size);

    void Open();
    void Close();
    bool Active() const { return State_ != dsInactive; }
    TDataSetState State() const { return State_; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return AtEof; }
    bool Bof() const { return AtBof; }
    // The current record's number; RecordCount() + 1 when no record is current.
    uint32_t RecNo() const;
    // Every record in the file, the deleted ones too (0 while closed).
    uint32_t RecordCount() const;
    // Raises EDatabaseError when the record does not exist or is hidden.
    void Go(uint32_t recno);
    bool IsEmpty() const { return Cur.RecNo == 0; }

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete(); // sets the deletion mark
    void Refresh();

    TField& FieldByName(std::string_view name); // raises when there is none
    TField* FindField(std::string_view name);
    const std::vector<TFieldDef>& FieldDefs() const { return File.Fields(); }

    // Index tags: order 0 is the natural record order, tags count from 1.
    // Like a structural index, the tags come back (at order 0) when the same
    // table is opened again by this object; CloseIndexes drops them.
    int IndexTag(const std::string& tag, const std::string& key, bool descending, const std::string& condition);
    int TagArea(const std::string& tag) const; // 0 when there is no such tag
    void SetOrder(int order);
    int IndexOrd() const { return Order; }
    void CloseIndexes();

    // The filter: records for which it is false are hidden.
    void SetQuery(const std::string& expression);
    const std::string& Query() const { return Filter.Text(); }
    uint32_t QueryRecCount() const;

    // Raises EDatabaseError; the table stays open at its first record either way.
    void Pack();
    // Writes the memo of the current record to `fileName`; false (and no file)
    // when the memo is empty or cannot be written.
    bool BlobToFile(const std::string& field, const std::string& fileName);
    // The memo's new value is the file's content (edit or insert state).
    void ReplaceFromFile(const std::string& field, const std::string& fileName);

    // The records a grid shows, in the current order.
    std::vector<uint32_t> VisibleRecords() const;
    // Runs `fn` with record `recno` standing in as the current record (read only).
    void WithRecord(uint32_t recno, const std::function<void()>& fn);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return DisableCount > 0; }
    void AddObserver(ITableObserver* observer);
    void RemoveObserver(ITableObserver* observer);

private:
    friend class TField;
    struct TBuffer {
        uint32_t RecNo = 0;
        std::string Raw;
        std::map<std::string, std::string> PendingMemo;
        std::map<std::string, std::string> Calc;
    };
    struct TTag {
        std::string Name;
        TKeyExpression Key;
        bool Descending;
        TCondition Cond;
        std::vector<std::pair<std::string, uint32_t>> Entries; // ascending by (key, recno)
    };

    void RequireActive() const;
    void RequireBrowse() const;
    bool Visible(uint32_t recno, const std::string& raw) const;
    bool Visible(uint32_t recno) const;
    std::vector<uint32_t> OrderSequence() const;
    std::vector<uint32_t>::const_iterator PlaceOf(const std::vector<uint32_t>& seq) const;
    void Load(uint32_t recno);
    void LoadNone();
    void Calc(TBuffer& buffer);
    void BuildTag(TTag& tag);
    void UpdateTags(uint32_t recno, const std::string& raw);
    void Notify(ITableObserver::Change change);
    std::string MemoText(const TBuffer& buffer, const TFieldDef& def) const;
    TBuffer& Writable();

    TDbfFile File;
    TDataSetState State_ = dsInactive;
    TBuffer Cur;
    TBuffer EditBuf;
    TBuffer* Active_ = &Cur;
    bool AtEof = true, AtBof = true;
    int Order = 0;
    std::vector<TTag> Tags;
    struct TTagDef {
        std::string Name, Key, Condition;
        bool Descending;
    };
    std::vector<TTagDef> Structural;
    std::string StructuralFor; // the file the definitions belong to
    TCondition Filter;
    int DisableCount = 0;
    std::vector<ITableObserver*> Observers;
    std::map<std::string, std::unique_ptr<TField>> Fields;
    std::map<std::string, int> CalcFields; // name -> size
};
