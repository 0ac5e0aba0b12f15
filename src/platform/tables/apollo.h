#pragma once
// The engine calls the application makes on a table, each on the work area
// of the table it is bound to: creating a table from a field list, index
// tags, the filter, record numbers, pack, and memos to and from files. They
// answer the way the windows expect (counts, order numbers, success flags),
// so the window code reads as its design does.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tables/dbffile.h"
#include "platform/tables/table.h"

class TApollo {
public:
    // The FoxPro-compatible DBF/memo driver, the only one there is.
    static constexpr int kDriverFoxPro = 2;
    // sx_Replace: the new value is the content of the named file.
    static constexpr int kReplaceFromFile = 8192;

    explicit TApollo(TTable* table = nullptr) : DataSet(table) {}
    TTable* DataSet;
    std::string Filter; // the last sx_Query expression

    // Creating: false when the name, driver, a field or the write fails.
    bool sx_CreateNew(const std::string& fileName, int driver, int fieldCount);
    bool sx_CreateField(const std::string& name, const std::string& type, int width, int decimals);
    bool sx_CreateExec();

    // Index tags (kept in memory; `indexFile` empty means the structural index).
    // Returns the new tag's order number and makes it the current order.
    int sx_IndexTag(const std::string& indexFile, const std::string& tag, const std::string& key, int option,
                    bool descending, const std::string& condition);
    int sx_TagArea(const std::string& tag);
    void sx_SetOrder(int order);
    int sx_IndexOrd();
    void sx_CloseIndexes();

    void sx_Query(const std::string& expression);
    uint32_t sx_QueryRecCount();

    uint32_t sx_RecNo();
    uint32_t sx_RecCount();
    void sx_Go(uint32_t recno);

    // False when the pack failed; the table is then as it was before.
    bool sx_Pack();
    bool sx_BlobToFile(const std::string& field, const std::string& fileName);
    void sx_Replace(const std::string& field, int kind, const std::string& fileName);

    // Engine-wide settings; this layer has none that change its behaviour.
    void sx_SysProp(int property) { LastSysProp = property; }
    int LastSysProp = 0;

private:
    TTable& Table();
    std::string NewFileName;
    int NewFieldCount = 0;
    std::vector<TFieldDef> NewFields;
    bool NewFailed = false;
};
