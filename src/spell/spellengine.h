#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Spelling dictionaries: files of one or more sections, each a letter tree of
// 3-byte nodes read node by node from the file (never loaded whole).  A main
// dictionary is read-only; a user dictionary is written node by node as words
// are added.

inline constexpr uint16_t kFreeNodeChild = 65000; // a free slot of a user dictionary
inline constexpr uint8_t kNodeLastOfRun = 0x40;
inline constexpr uint8_t kNodeWordEnd = 0x80;
inline constexpr size_t kDictionaryHeaderSize = 17;
inline constexpr int kMaxWordLength = 25;
inline constexpr int32_t kNodeLimit = 64000; // node numbers stay below 65000
inline constexpr int32_t kUserInitialNodes = 500;

struct DictionaryHeader {
    int32_t UsedNodes = 0;
    int32_t AllocatedNodes = 0;
    int32_t WordCount = 0;
    uint8_t Kind = 0; // 0 user dictionary, else main dictionary
    int32_t HeaderOffset = 0;

    void Serialize(uint8_t out[kDictionaryHeaderSize]) const;
    void Parse(const uint8_t in[kDictionaryHeaderSize]);
};

struct DictionaryNode {
    uint16_t Child = 0;
    uint8_t Flags = 0;
    int Letter() const { return Flags & 63; }
    bool LastOfRun() const { return Flags & kNodeLastOfRun; }
    bool WordEnd() const { return Flags & kNodeWordEnd; }
    bool HasChild() const { return Child != 0 && Child != kFreeNodeChild; }
};

// 1024 blocks of 8 nodes, keyed by the block's file offset, with the count
// of their bytes that the file holds (a block at the end of the file is short).
struct NodeCache {
    std::array<int64_t, 1024> Key;
    std::array<std::array<uint8_t, 24>, 1024> Block;
    std::array<uint8_t, 1024> Held;
    NodeCache() { Key.fill(-1); }
};

enum SectionRole : uint8_t { srMainFirst = 0, srMainFurther = 1, srUser = 2 };

struct SharedFile; // an open file, shared by the sections of one main dictionary

struct CBlock {
    DictionaryHeader Header;
    int64_t NodeBase = 0; // node k lies at NodeBase + 3k
    std::shared_ptr<SharedFile> File;
    std::string Name;
    bool Open = false;
    SectionRole Role = srUser;
    int32_t Id = -1; // user dictionaries 0 .. 65534, main sections -1
    std::unique_ptr<NodeCache> Cache;
};

struct SpellEngine {
    std::vector<std::unique_ptr<CBlock>> Sections; // in search order
    std::vector<std::string> Suggestions;          // filled by SuggestWords
    uint16_t NextId = 2;
};

enum class AddMode { Single, SortedLoad };

void InitSpellEngine(SpellEngine& engine);

bool OpenMainDictionary(SpellEngine& engine, const std::string& name);
int OpenUserDictionary(SpellEngine& engine, const std::string& name); // id or -1
bool CreateUserDictionary(SpellEngine& engine, const std::string& name);
int FillUserDictionary(SpellEngine& engine, const std::string& name, std::vector<std::string> words);
void CloseDictionaries(SpellEngine& engine);
void RefreshUserHeaders(SpellEngine& engine);

bool LookupWord(SpellEngine& engine, const std::string& word);
// False when nothing was added: no user dictionary with that id, a word that
// is too long, holds a character outside the alphabet, or a full dictionary.
bool AddWordToDictionary(SpellEngine& engine, const std::string& word, int id);
bool AddUserWord(SpellEngine& engine, CBlock& section, const std::string& word, AddMode mode);

bool ReadNode(CBlock& section, int32_t k, DictionaryNode& node);
bool WriteNode(CBlock& section, int32_t k, const DictionaryNode& node);
bool WriteSectionHeader(CBlock& section);

// Suggestions for a word that no dictionary holds: at most max entries, best first.
const std::vector<std::string>& SuggestWords(SpellEngine& engine, const std::string& word, int max);

// Helpers of the suggestion search, visible for tests.
enum class KeyFill { Nul, Template };
std::string PhoneticKey(const std::string& w, const std::string& templ, KeyFill fill);
std::string FirstLetterAlternatives(uint8_t first);
int WordSimilarity(const std::string& a, const std::string& b);
std::string ApplyCasePattern(const std::string& suggestion, const std::string& typed);

// The user dictionary prologue and a main dictionary's, as the files begin.
extern const char kUserDictionaryPrologue[];
