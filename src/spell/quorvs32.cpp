/*
 * Wraps one spell engine as an object and opens its main dictionary lazily. Checking, adding or
 * suggesting a word first goes through EnsureOpen, while user dictionaries are opened and created
 * without it. Two flags shared by the opening and closing methods decide whether another attempt
 * is made.
 */
#include "spell/quorvs32.h"

#include <algorithm>

TQuorvSpell::TQuorvSpell()
{
    InitSpellEngine(engine_);
}

TQuorvSpell::~TQuorvSpell()
{
    Close();
}

void TQuorvSpell::SetMaxSuggestions(int value)
{
    maxSuggestions_ = std::clamp(value, 0, 220);
}

bool TQuorvSpell::Open()
{
    mainOpen_ = OpenMainDictionary(engine_, DictionaryName);
    return mainOpen_;
}

bool TQuorvSpell::OpenMain(const std::string& fileName)
{
    // DictionaryName changes on success alone, so a file that fails to open leaves the earlier
    // name for a later Open.
    if (mainOpen_ || !OpenMainDictionary(engine_, fileName))
        return false;
    mainOpen_ = true;
    DictionaryName = fileName;
    return true;
}

int TQuorvSpell::OpenUser(const std::string& fileName)
{
    return OpenUserDictionary(engine_, fileName);
}

void TQuorvSpell::Close()
{
    CloseDictionaries(engine_);
    mainOpen_ = false;
    openTried_ = false;
}

void TQuorvSpell::EnsureOpen()
{
    if (mainOpen_ || openTried_)
        return;
    openTried_ = true;
    Open();
}

bool TQuorvSpell::CheckWord(const std::string& word)
{
    EnsureOpen();
    return LookupWord(engine_, word);
}

bool TQuorvSpell::AddWord(const std::string& word, int userDictionaryId)
{
    EnsureOpen();
    return AddWordToDictionary(engine_, word, userDictionaryId);
}

const std::vector<std::string>& TQuorvSpell::Suggest(const std::string& word)
{
    EnsureOpen();
    return SuggestWords(engine_, word, maxSuggestions_);
}

int TQuorvSpell::CreateUser(const std::string& fileName, const std::vector<std::string>& words)
{
    return FillUserDictionary(engine_, fileName, words);
}
