// libFuzzer target for the fax image file's page walk: the input bytes are
// the file; every page is found and its records or raw bytes read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "faximage/fxiformat.h"
#include "memoryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    MemoryFile& file = MORVANE_MEMORY_FILE("fxi-input");
    if (!file.Fill(data, size))
        return 0;
    HasFxiSignature(file.Name());
    FxiPageReader reader;
    if (reader.Open(file.Name()) < 0)
        return 0;
    const unsigned pages = reader.Header().PageCount;
    std::vector<uint8_t> rec;
    uint8_t raw[4096];
    for (unsigned p = 1; p <= pages && p <= 64; ++p) {
        FxiPageHeader header;
        if (reader.SeekPage(p, &header) < 0)
            break;
        if (header.Flags & pfLineRecords) {
            uint32_t used = 0;
            while (used < header.DataLength) {
                uint32_t consumed = 0;
                if (reader.ReadRecord(rec, &consumed) < 0)
                    break;
                used += consumed;
            }
        } else {
            while (reader.ReadRaw(raw, sizeof raw) > 0) {
            }
        }
    }
    return 0;
}
