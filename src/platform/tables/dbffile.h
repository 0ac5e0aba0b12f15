#pragma once
// One xBase table on disk: a FoxPro 2 DBF file and, when it has memo fields,
// its FPT memo file. Records are handled as raw bytes here (byte 0 is the
// deletion mark); what the bytes mean is the business of TField.
//
// A table is always opened exclusively (flock on the DBF file). Packing writes
// new files beside the old ones and renames them over, so an interrupted pack
// leaves either the old table or the packed one, never a mixture.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TFieldDef {
    std::string Name; // upper case, at most 10 characters
    char Type = 'C';  // 'C' character, 'L' logical, 'D' date, 'N' numeric, 'M' memo
    int Width = 0;
    int Decimals = 0;
    int Offset = 0; // position in the record (the deletion mark is at 0)
};

class TDbfFile {
public:
    // Text blocks of the memo file are this large (the FoxPro default).
    static constexpr int MemoBlockSize = 64;

    // Writes a new, empty table (and its memo file when a field is 'M'),
    // replacing any table of that name. Field names are upper-cased.
    static void Create(const std::string& path, std::vector<TFieldDef> fields);
    // The memo file beside `dbfPath`: its extension takes the DBF extension's case.
    static std::string MemoPathFor(const std::string& dbfPath);

    TDbfFile() = default;
    TDbfFile(const TDbfFile&) = delete;
    TDbfFile& operator=(const TDbfFile&) = delete;
    ~TDbfFile();

    // Opens exclusively; finishes a pack that was interrupted after it was
    // committed, and discards one that was not.
    void Open(const std::string& path);
    void Close();
    bool IsOpen() const { return DbfFd >= 0; }
    const std::string& Path() const { return DbfPath; }

    const std::vector<TFieldDef>& Fields() const { return FieldList; }
    int FieldIndex(std::string_view name) const; // -1 when there is none
    uint8_t Version() const { return VersionByte; }
    uint32_t RecordCount() const { return Count; }
    int RecordLength() const { return RecLength; }
    bool HasMemo() const { return MemoFd >= 0; }

    std::string BlankRecord() const;
    std::string ReadRecord(uint32_t recno) const; // 1-based
    void WriteRecord(uint32_t recno, const std::string& raw);
    uint32_t AppendRecord(const std::string& raw);

    // Memo blocks: 0 means "no memo". WriteMemo reuses the old block when the
    // text still fits there, else appends; empty text gives 0.
    std::string ReadMemo(uint32_t block) const;
    uint32_t WriteMemo(std::string_view data, uint32_t oldBlock);

    // Removes the records marked deleted and compacts the memo file. `hook` is
    // called with the name of each step ("written", "committed", "memo-renamed")
    // and may throw to stand in for a failure at that point.
    using PackHook = std::function<void(const char* step)>;
    void Pack(const PackHook& hook = {});

private:
    void ReadHeader();
    void WriteHeaderCount();
    void OpenMemo();

    std::string DbfPath;
    std::string MemoPath;
    int DbfFd = -1;
    int MemoFd = -1;
    uint8_t VersionByte = 0;
    uint16_t HeaderLength = 0;
    int RecLength = 0;
    uint32_t Count = 0;
    std::vector<TFieldDef> FieldList;
    uint32_t MemoNextFree = 0;
    bool DateWritten = false;
    uint32_t MemoBlock = MemoBlockSize;
};

// Raw field access; values are cut or blank-padded to the field's width.
std::string_view RawField(const std::string& raw, const TFieldDef& field);
void PutRawField(std::string& raw, const TFieldDef& field, std::string_view value);
inline bool IsDeletedRecord(const std::string& raw)
{
    return !raw.empty() && raw[0] == '*';
}
// The memo block number stored in a memo field (ASCII digits, or 4 bytes little-endian).
uint32_t MemoBlockOf(const std::string& raw, const TFieldDef& field);
void PutMemoBlock(std::string& raw, const TFieldDef& field, uint32_t block);
