/*
 * Forwards engine-style calls to the bound table and builds new table files in steps. Creation
 * runs sx_CreateNew, then sx_CreateField once per announced field, then sx_CreateExec, with the
 * pending name and fields held in between. Most table calls go through Table(), which throws when
 * nothing is bound.
 */
#include "platform/tables/apollo.h"

#include "platform/tables/dbferror.h"

TTable& TApollo::Table()
{
    if (!DataSet)
        throw EDatabaseError("No table is bound to this work area");
    return *DataSet;
}

bool TApollo::sx_CreateNew(const std::string& fileName, int driver, int fieldCount)
{
    NewFields.clear();
    NewFileName.clear();
    NewFailed = false;
    // A refusal leaves the pending name empty, which makes the later creation steps fail as well.
    if (fileName.empty() || driver != kDriverFoxPro || fieldCount < 1 || fieldCount > 255)
        return false;
    NewFileName = fileName;
    NewFieldCount = fieldCount;
    return true;
}

bool TApollo::sx_CreateField(const std::string& name, const std::string& type, int width, int decimals)
{
    if (NewFileName.empty() || type.size() != 1 || int(NewFields.size()) >= NewFieldCount) {
        // The failure sticks until the next sx_CreateNew, so one bad or surplus field stops the
        // whole file from being written.
        NewFailed = true;
        return false;
    }
    NewFields.push_back(TFieldDef{name, type[0], width, decimals, 0});
    return true;
}

bool TApollo::sx_CreateExec()
{
    // Too few fields also fail: 3 announced and 2 added writes nothing.
    bool ok = !NewFileName.empty() && !NewFailed && int(NewFields.size()) == NewFieldCount;
    if (ok) {
        try {
            TDbfFile::Create(NewFileName, NewFields);
        } catch (const EDatabaseError&) {
            ok = false;
        }
    }
    NewFileName.clear();
    NewFields.clear();
    return ok;
}

int TApollo::sx_IndexTag(const std::string& indexFile, const std::string& tag, const std::string& key, int option,
                         bool descending, const std::string& condition)
{
    if (!indexFile.empty())
        throw EDatabaseError("Only the structural index is supported (" + indexFile + ")");
    (void)option;
    return Table().IndexTag(tag, key, descending, condition);
}

int TApollo::sx_TagArea(const std::string& tag)
{
    return Table().TagArea(tag);
}
void TApollo::sx_SetOrder(int order)
{
    Table().SetOrder(order);
}
int TApollo::sx_IndexOrd()
{
    // Answers 0 for an unbound or inactive table instead of throwing.
    return DataSet && DataSet->Active() ? DataSet->IndexOrd() : 0;
}
void TApollo::sx_CloseIndexes()
{
    Table().CloseIndexes();
}

void TApollo::sx_Query(const std::string& expression)
{
    Table().SetQuery(expression);
    // Set after the table accepts the expression; if SetQuery throws, the previous filter text
    // stays.
    Filter = expression;
}

uint32_t TApollo::sx_QueryRecCount()
{
    return Table().QueryRecCount();
}
uint32_t TApollo::sx_RecNo()
{
    return Table().RecNo();
}
uint32_t TApollo::sx_RecCount()
{
    return Table().RecordCount();
}
void TApollo::sx_Go(uint32_t recno)
{
    Table().Go(recno);
}

bool TApollo::sx_Pack()
{
    try {
        // Table() is called inside the try, so an unbound table also gives false.
        Table().Pack();
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

bool TApollo::sx_BlobToFile(const std::string& field, const std::string& fileName)
{
    return DataSet && DataSet->BlobToFile(field, fileName);
}

void TApollo::sx_Replace(const std::string& field, int kind, const std::string& fileName)
{
    if (kind != kReplaceFromFile)
        throw EDatabaseError("Unsupported replace kind");
    Table().ReplaceFromFile(field, fileName);
}
