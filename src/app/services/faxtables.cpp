/*
 * Describes the four tables as data and runs creating, opening, reopening and rebuilding through
 * shared helpers that take such a description. Opening creates a missing file first, then adds the
 * tag if needed and sets the filter that hides deleted records. Each table is paired with the
 * TApollo object built on it, and the two must be passed together. Rich text travels between memo
 * fields and editors through one exchange file in the table folder, so only one transfer can run
 * at a time. The index rebuild opens the phone and cover tables itself but works on the two fax
 * tables as it finds them.
 */
#include "app/services/faxtables.h"

#include "app/services/settings.h"
#include "platform/files/fileio.h"
#include "platform/files/paths.h"
#include "platform/richtext/richdocument.h"
#include "platform/tables/dbferror.h"
#include "platform/ui/uiservices.h"

// SentYesNo is a grid column without a field in the file: the constructor adds it as a calculated
// field. The key puts eight date characters before five time characters, so records sort by day
// first and by time within the day, and the descending flag puts the latest first. PAGES is two
// digits wide and so holds at most 99.
const TFaxTableDef FaxRecord = {"MRV.DBF",
                                {{"SUBJECT", 'C', 50},
                                 {"SENT", 'L', 1},
                                 {"DATESENT", 'D', 8},
                                 {"TIMESENT", 'C', 5},
                                 {"RECIPIENT", 'C', 35},
                                 {"PHONE", 'C', 25},
                                 {"PAGES", 'N', 2},
                                 {"LASTRESULT", 'C', 100},
                                 {"RTFCOVER", 'M', 10},
                                 {"RTFDOC", 'M', 10}},
                                "DATESENT",
                                "DTOS(DATESENT)+TIMESENT",
                                true,
                                {{"SentYesNo", "Sent", 0, true},
                                 {"SENT", "SENT", 0, false},
                                 {"DATESENT", "Date Sent", 0, true},
                                 {"TIMESENT", "Time Sent", 0, true},
                                 {"RECIPIENT", "Recipient", 20, true},
                                 {"PHONE", "Phone", 15, true},
                                 {"PAGES", "Pages", 5, true},
                                 {"SUBJECT", "Subject", 20, true},
                                 {"RTFCOVER", "RTFCOVER", 0, false},
                                 {"RTFDOC", "RTFDOC", 0, false},
                                 {"LASTRESULT", "Last Attempt", 35, true}}};

// The tag name DATETIME is not a field here, unlike in the other three tables, where the tag is
// named after a field. FAXFILE is 12 characters wide, enough for an 8.3 file name but not for one
// with its folder path.
const TFaxTableDef RecFaxRecord = {"MRVREC.DBF",
                                   {{"DATEREC", 'D', 8},
                                    {"TIMEREC", 'C', 5},
                                    {"FROM", 'C', 20},
                                    {"PAGES", 'N', 2},
                                    {"FAXFILE", 'C', 12},
                                    {"NOTES", 'C', 60}},
                                   "DATETIME",
                                   "DTOS(DATEREC)+TIMEREC",
                                   true,
                                   {{"DATEREC", "Date Rec'd", 0, true},
                                    {"TIMEREC", "Time Rec'd", 0, true},
                                    {"FROM", "From", 0, true},
                                    {"PAGES", "Pages", 0, true},
                                    {"FAXFILE", "FAXFILE", 0, false},
                                    {"NOTES", "Notes", 60, true}}};

const TFaxTableDef CoverRecord = {"MRVCOV.DBF", {{"DESCRIPT", 'C', 35}, {"COVER", 'M', 10}},
                                  "DESCRIPT",   "DESCRIPT",
                                  false,        {{"DESCRIPT", "Description", 100, true}, {"COVER", "COVER", 0, false}}};

const TFaxTableDef PhoneRecord = {"MRVPB.DBF", {{"NAME", 'C', 35}, {"PHONE", 'C', 25}},
                                  "NAME",      "NAME",
                                  false,       {{"NAME", "Name", 31, true}, {"PHONE", "Fax #", 0, true}}};

namespace {

// Lets waiting window events run, so that a status text can be painted during long work. Without
// an installed pump it does nothing.
void ProcessMessages()
{
    if (Ui().Pump)
        Ui().Pump->ProcessMessages();
}

} // namespace

// The calculated field is three characters wide, which fits both "Yes" and "No ". The event
// handler keeps the this pointer, so the object must stay at its address as long as FaxTable can
// raise the event.
TFaxTables::TFaxTables() : Folder(ProgramDir())
{
    FaxTable.AddCalcField("SentYesNo", 3);
    FaxTable.OnCalcFields = [this](TTable& table) { FaxTableCalcFields(table); };
}

std::string TFaxTables::PathOf(const std::string& fileName) const
{
    return JoinPath(Folder, fileName);
}

std::string TFaxTables::IndexFileOf(const std::string& tableName) const
{
    // "MRV.DBF" keeps "MRV." and becomes "MRV.CDX". A name shorter than three characters gives
    // just "CDX", because substr must not be asked for a wrapped-around length.
    std::string name = tableName.size() >= 3 ? tableName.substr(0, tableName.size() - 3) : std::string();
    return PathOf(name + "CDX");
}

void TRichDocumentIo::Clear()
{
    Document.Clear();
}
bool TRichDocumentIo::LoadFromFile(const std::string& fileName)
{
    return Document.LoadFromFile(fileName);
}
bool TRichDocumentIo::SaveToFile(const std::string& fileName)
{
    return Document.SaveToFile(fileName);
}

// ---- creating ----

bool TFaxTables::MakeTable(TApollo& apollo, const TFaxTableDef& def)
{
    // The field count announced to sx_CreateNew has to match the number of sx_CreateField calls
    // that follow, so both come from def.Fields. An exception in any step becomes false, which
    // OpenTable in turn reports as a table that cannot be opened.
    try {
        if (!apollo.sx_CreateNew(PathOf(def.FileName), TApollo::kDriverFoxPro, int(def.Fields.size())))
            return false;
        for (const auto& f : def.Fields)
            apollo.sx_CreateField(f.Name, std::string(1, f.Type), f.Width, 0);
        apollo.sx_CreateExec();
        // Success is judged by the file on disk, not by what the creating calls report.
        return FileExists(PathOf(def.FileName));
    } catch (const std::exception&) {
        return false;
    }
}

bool TFaxTables::MakeFaxDBF()
{
    return MakeTable(FaxApollo, FaxRecord);
}
bool TFaxTables::MakeRecFaxDBF()
{
    return MakeTable(RecApollo, RecFaxRecord);
}
bool TFaxTables::MakeCoverDBF()
{
    return MakeTable(CoverApollo, CoverRecord);
}
// The table argument is ignored, since the TApollo object alone leads to the table.
bool TFaxTables::MakePhoneDBF(TTable&, TApollo& apollo)
{
    return MakeTable(apollo, PhoneRecord);
}

// ---- opening ----

void TFaxTables::CreateTag(TApollo& apollo, const TFaxTableDef& def)
{
    // With kNotDeleted as its condition the tag leaves out records marked as deleted, in step with
    // the filter that OpenTable sets.
    apollo.sx_IndexTag("", def.Tag, def.Key, 0, def.Descending, kNotDeleted);
}

bool TFaxTables::OpenTable(TTable& table, TApollo& apollo, const TFaxTableDef& def, bool closeFirst, TAfterOpen after,
                           const std::function<bool()>& make)
{
    table.DatabaseName = Folder;
    table.TableName = def.FileName;
    // make runs only when the file is missing; an existing file is never created anew, so its
    // records are kept.
    if (!FileExists(table.FullName()) && !make())
        return false;
    try {
        if (closeFirst)
            table.Close();
        table.Open();
    } catch (const std::exception&) {
        return false;
    }
    // The table is open: what follows may fail without failing the open.
    try {
        // The tags live in memory, so a table opened afresh needs its tag even
        // when another program left an index file of that name.
        if (!FileExists(IndexFileOf(def.FileName)) || apollo.sx_TagArea(def.Tag) == 0)
            CreateTag(apollo, def);
        // The fax table goes to its first record, the phone and cover tables are switched to their
        // tag so that they list by name or description, and the received-fax table is left as
        // opened.
        if (after == TAfterOpen::First)
            table.First();
        else if (after == TAfterOpen::OrderByTag)
            apollo.sx_SetOrder(apollo.sx_TagArea(def.Tag));
        apollo.sx_Query(kNotDeleted);
        // The address comparison limits the repaint to this object's own sent-fax table; the
        // callback may be unset.
        if (&table == &FaxTable && RepaintFaxGrid)
            RepaintFaxGrid();
    } catch (const std::exception&) {
    }
    return true;
}

bool TFaxTables::OpenFaxDBF()
{
    return OpenTable(FaxTable, FaxApollo, FaxRecord, true, TAfterOpen::First, [this] { return MakeFaxDBF(); });
}

bool TFaxTables::OpenRecFaxDBF()
{
    return OpenTable(RecTable, RecApollo, RecFaxRecord, true, TAfterOpen::Nothing, [this] { return MakeRecFaxDBF(); });
}

bool TFaxTables::OpenCoverDBF()
{
    return OpenTable(CoverTable, CoverApollo, CoverRecord, false, TAfterOpen::OrderByTag,
                     [this] { return MakeCoverDBF(); });
}

bool TFaxTables::OpenPhoneDBF(TTable& table, TApollo& apollo)
{
    // The lambda captures by reference, which holds because OpenTable calls it before returning
    // and does not keep it.
    return OpenTable(table, apollo, PhoneRecord, false, TAfterOpen::OrderByTag,
                     [&] { return MakePhoneDBF(table, apollo); });
}

// ---- reopening ----

void TFaxTables::CloseAndOpen(TTable& table, TApollo& apollo)
{
    // The record number has to be read before Close, as the position does not outlast the closed
    // table.
    uint32_t recno = apollo.sx_RecNo();
    // Controls stay detached while the table is closed and moved. Both ways out must enable them
    // again, otherwise the grid would stop following the table.
    table.DisableControls();
    try {
        table.Close();
        // Event handlers that run here find the table closed.
        ProcessMessages();
        table.Open();
        // The filter is set again after reopening, before moving to the record, just as on the
        // first opening.
        apollo.sx_Query(kNotDeleted);
        try {
            apollo.sx_Go(recno);
        } catch (const std::exception&) {
            // The record is gone: the table stays open where it is.
        }
    } catch (...) {
        table.EnableControls();
        throw;
    }
    table.EnableControls();
}

void TFaxTables::FaxTableCloseAndOpen()
{
    CloseAndOpen(FaxTable, FaxApollo);
}
void TFaxTables::RecTableCloseAndOpen()
{
    CloseAndOpen(RecTable, RecApollo);
}

// ---- documents ----

void TFaxTables::LoadRichText(IRichTextDocument& editor, TField& memoField, TApollo& apollo, void*)
{
    // Clearing first means that a record without a stored document shows an empty editor instead
    // of the previous record's text.
    editor.Clear();
    const std::string file = PathOf(kExchangeFileName);
    if (!apollo.sx_BlobToFile(memoField.FieldName(), file)) {
        // An exchange file left by an earlier save must not pass for this memo.
        EraseFile(file);
        return;
    }
    editor.LoadFromFile(file);
    editor.Repaint();
    EraseFile(file);
}

void TFaxTables::SaveRichText(IRichTextDocument& editor, TField& memoField, TApollo& apollo, void*)
{
    const std::string file = PathOf(kExchangeFileName);
    // Storing whatever an earlier save left in the file would put another
    // document into this record.
    EraseFile(file);
    // Raising here, before sx_Replace, leaves the memo of the record as it was when the document
    // cannot be written.
    if (!editor.SaveToFile(file))
        throw EDatabaseError("Unable to save the document to " + file);
    // Writes to the record that apollo currently stands on, so the caller must have positioned it.
    // The exchange file remains afterwards; the next load or save removes it.
    apollo.sx_Replace(memoField.FieldName(), TApollo::kReplaceFromFile, file);
}

void TFaxTables::FaxTableCalcFields(TTable& table)
{
    table.FieldByName("SentYesNo").SetAsString(table.FieldByName("SENT").AsBoolean() ? "Yes" : "No ");
}

// ---- rebuilding ----

void TFaxTables::RebuildIndexes(const std::function<void(const std::string&)>& status)
{
    auto show = [&](const char* text) {
        status(text);
        ProcessMessages();
    };
    // The indexes are closed before the file is erased, so that the table no longer holds it open.
    auto dropIndex = [&](TApollo& apollo, const TFaxTableDef& def) {
        apollo.sx_CloseIndexes();
        EraseFile(IndexFileOf(def.FileName)); // none there is no failure
    };
    // A pack that returns false is tried once more. An exception from it is not caught here and
    // ends the rebuild.
    auto pack = [](TApollo& apollo) {
        if (!apollo.sx_Pack())
            apollo.sx_Pack(); // a second failure is given up silently
    };
    // The new tag is also made the active order, since dropping the indexes took the former order
    // away.
    auto tag = [&](TApollo& apollo, const TFaxTableDef& def) {
        CreateTag(apollo, def);
        apollo.sx_SetOrder(apollo.sx_TagArea(def.Tag));
    };

    show("Removing FAX file records marked for deletion");
    // The order is drop, pack, tag: packing moves the remaining records to new numbers, so an
    // index built before it would point to wrong records.
    dropIndex(FaxApollo, FaxRecord);
    pack(FaxApollo);
    show("Rebuilding FAX file indexes");
    tag(FaxApollo, FaxRecord);

    dropIndex(RecApollo, RecFaxRecord);
    show("Removing Received FAX records marked for deletion");
    pack(RecApollo);
    show("Rebuilding Received FAX indexes");
    tag(RecApollo, RecFaxRecord);

    // The phone-book and cover tables are opened here and closed again at the
    // end, also when a step fails, so that their own windows can open them.
    try {
        // A phone table that cannot be opened is skipped and the cover table still gets its turn.
        // Opening creates a missing file, so a rebuild can leave a new, empty table behind.
        if (OpenPhoneDBF(PhoneTable, PhoneApollo)) {
            dropIndex(PhoneApollo, PhoneRecord);
            show("Removing PHONE file records marked for deletion");
            pack(PhoneApollo);
            show("Rebuilding PHONE file indexes");
            tag(PhoneApollo, PhoneRecord);
            PhoneTable.Close();
        }

        // Returning here is quiet: the caller gets no error, and the phone table is already
        // closed.
        if (!OpenCoverDBF())
            return;
        dropIndex(CoverApollo, CoverRecord);
        show("Removing COVER file records marked for deletion");
        pack(CoverApollo);
        show("Rebuilding COVER file indexes");
        tag(CoverApollo, CoverRecord);
        CoverTable.Close();
    } catch (...) {
        // Both are closed because the handler cannot tell which step failed. The two fax tables
        // are left open in every case.
        PhoneTable.Close();
        CoverTable.Close();
        throw;
    }
}
