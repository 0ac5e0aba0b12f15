#pragma once

#include <string>
#include <vector>

#include "spell/spellengine.h"

// The spelling component used by the spell-check dialog: a main dictionary
// (opened on first use) and any number of user dictionaries.
class TQuorvSpell {
public:
    TQuorvSpell();
    ~TQuorvSpell();
    TQuorvSpell(const TQuorvSpell&) = delete;
    TQuorvSpell& operator=(const TQuorvSpell&) = delete;

    std::string DictionaryName = "quorv.dct";
    std::string DictionaryUser = "custom.dct"; // kept only; nothing reads it

    int MaxSuggestions() const { return maxSuggestions_; }
    void SetMaxSuggestions(int value); // above 220 stored as 220

    bool Open();
    bool OpenMain(const std::string& fileName);
    int OpenUser(const std::string& fileName);
    void Close();
    bool CheckWord(const std::string& word);
    bool AddWord(const std::string& word, int userDictionaryId);
    // The engine's own list: the next call replaces its content.
    const std::vector<std::string>& Suggest(const std::string& word);
    int CreateUser(const std::string& fileName, const std::vector<std::string>& words);

private:
    void EnsureOpen();
    bool mainOpen_ = false;
    // A main dictionary that cannot be opened is tried once, not again for every word; Close
    // lets the next word try again.
    bool openTried_ = false;
    int maxSuggestions_ = 10;
    SpellEngine engine_;
};
