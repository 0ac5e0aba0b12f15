// Opens arbitrary bytes as a main and as a user dictionary and walks them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "spell/spellengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/morvane-spell-fuzz-" + std::to_string(::getpid()) + ".dct";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    SpellEngine main;
    InitSpellEngine(main);
    if (OpenMainDictionary(main, path)) {
        LookupWord(main, "DICTIONARY");
        LookupWord(main, "cat's");
        SuggestWords(main, "recieve", 10);
    }
    CloseDictionaries(main);

    SpellEngine user;
    InitSpellEngine(user);
    const int id = OpenUserDictionary(user, path);
    if (id >= 0) {
        AddWordToDictionary(user, "ZEBRA", id);
        AddWordToDictionary(user, "AARDVARK", id);
        LookupWord(user, "ZEBRA");
        SuggestWords(user, "ZEBAR", 5);
    }
    CloseDictionaries(user);
    return 0;
}
