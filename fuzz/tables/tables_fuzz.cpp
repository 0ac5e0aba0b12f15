// Tables come from other programs too: a damaged DBF or FPT file must give
// errors, never a crash or a hang. The input is split into the two files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "memoryfile.h"

#include "platform/tables/dbferror.h"
#include "platform/tables/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The two files live in a folder in memory: a pack writes new files beside
    // them and renames them over, as it does on disk.
    static const std::string& dir = MemoryFolder();
    size_t split = size >= 2 ? (size_t(data[0]) << 8 | data[1]) % (size + 1) : size;
    if (split < 2)
        split = 2;
    if (split > size)
        split = size;
    const std::string dbf = dir + "/F.DBF", fpt = dir + "/F.FPT";
    if (FILE* f = std::fopen(dbf.c_str(), "wb")) {
        if (size > 2)
            std::fwrite(data + 2, 1, split - 2, f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen(fpt.c_str(), "wb")) {
        std::fwrite(data + split, 1, size - split, f);
        std::fclose(f);
    }
    TTable t;
    t.DatabaseName = dir;
    t.TableName = "F.DBF";
    try {
        t.Open();
        t.SetQuery(".not. deleted()");
        int rows = 0;
        for (t.First(); !t.Eof() && rows < 1000; t.Next(), ++rows) {
            for (const auto& f : t.FieldDefs()) {
                try {
                    (void)t.FieldByName(f.Name).AsString();
                } catch (const EDatabaseError&) {
                }
            }
        }
        t.Pack();
    } catch (const EDatabaseError&) {
    }
    return 0;
}
