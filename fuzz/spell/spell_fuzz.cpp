// Opens arbitrary bytes as a main and as a user dictionary and walks them.
#include <cstdint>

#include "memoryfile.h"
#include "spell/spellengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same bytes as a main dictionary (read only) and as a user
    // dictionary (written as words are added), each in a memory file.
    MemoryFile& mainFile = MORVANE_MEMORY_FILE("spell-main");
    MemoryFile& userFile = MORVANE_MEMORY_FILE("spell-user");
    if (!mainFile.Fill(data, size) || !userFile.Fill(data, size))
        return 0;

    SpellEngine main;
    InitSpellEngine(main);
    if (OpenMainDictionary(main, mainFile.Name())) {
        LookupWord(main, "DICTIONARY");
        LookupWord(main, "cat's");
        SuggestWords(main, "recieve", 10);
    }
    CloseDictionaries(main);

    SpellEngine user;
    InitSpellEngine(user);
    const int id = OpenUserDictionary(user, userFile.Name());
    if (id >= 0) {
        AddWordToDictionary(user, "ZEBRA", id);
        AddWordToDictionary(user, "AARDVARK", id);
        LookupWord(user, "ZEBRA");
        SuggestWords(user, "ZEBAR", 5);
    }
    CloseDictionaries(user);
    return 0;
}
