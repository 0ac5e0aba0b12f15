/*
 * Checks the speller from its letter tables and node files up to the TQuorvSpell component. Small
 * dictionaries are built byte by byte or through the engine, then read back raw, so the tests pin
 * the file format as well as the answers. The helpers at the top make and decode those files, and
 * the two fixtures give each test a fresh user dictionary or the built main one. A change to the
 * header, the node layout or the scoring shows up here as a changed literal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "spell/quorvs32.h"
#include "spell/spellchars.h"
#include "spell/spellengine.h"
#include "testing/util/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives a path with no file behind it: a leftover from an earlier run is deleted first, and the
// result of unlink is ignored because the file is often absent.
std::string Scratch(const std::string& name)
{
    const std::string p = testing_fx::ScratchDir() + "/" + name;
    ::unlink(p.c_str());
    return p;
}

Bytes ReadFile(const std::string& path)
{
    // Binary mode matters, as the dictionaries hold CR LF pairs and a 0x1A byte that a text stream
    // may translate. A file that cannot be opened gives an empty vector.
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& b)
{
    // The stream closes when the function returns, so the bytes are written out before a test
    // opens the file again.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string MainDictionary()
{
    return std::string(MORVANE_BINARY_DIR) + "/share/morvane/mrv.dct";
}

// A main dictionary of one section per word, each word a chain of nodes.
Bytes MakeMainFile(const std::vector<std::string>& words)
{
    // The prologue ends at the 0x1A byte. It is 7 bytes long, so the first section header starts
    // at offset 7, which the damage tests count on.
    Bytes f = {'M', 'A', 'I', 'N', '\r', '\n', 0x1A};
    for (const std::string& w : words) {
        DictionaryHeader h;
        h.UsedNodes = h.AllocatedNodes = static_cast<int32_t>(w.size());
        h.WordCount = 1;
        h.Kind = 1;
        // Taken before the header is appended, so it is the offset at which this section's own
        // header begins.
        h.HeaderOffset = static_cast<int32_t>(f.size());
        uint8_t raw[kDictionaryHeaderSize];
        h.Serialize(raw);
        f.insert(f.end(), raw, raw + sizeof raw);
        for (size_t i = 0; i < w.size(); ++i) {
            const bool last = i + 1 == w.size();
            // Child numbers are 1-based within the section and 0 means none. The node for index i
            // is number i + 1, so its child is i + 2: the three nodes of CAT have children 2, 3
            // and 0.
            const uint16_t child = last ? 0 : static_cast<uint16_t>(i + 2);
            f.push_back(static_cast<uint8_t>(child));
            f.push_back(static_cast<uint8_t>(child >> 8));
            // Each node is alone in its run, so each carries the last-of-run bit; the final letter
            // alone also ends a word.
            f.push_back(static_cast<uint8_t>(LetterCode(static_cast<uint8_t>(w[i])) | kNodeLastOfRun |
                                             (last ? kNodeWordEnd : 0)));
        }
    }
    return f;
}

// A node as stored in three bytes: the child number, low byte first, then the flags. In the flags
// 0x80 ends a word, 0x40 ends a run of siblings and the low six bits are the letter code.
struct Node {
    uint16_t child;
    uint8_t flags;
    bool operator==(const Node&) const = default;
};

// Lets gtest print a node readably when a comparison fails. The stream is set back to decimal
// because std::hex would otherwise stay in force for the child number of the next node.
std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << "{" << n.child << ", 0x" << std::hex << int(n.flags) << std::dec << "}";
}

// The nodes 1..count of the user dictionary file.
std::vector<Node> UserNodes(const std::string& path, int count)
{
    const Bytes b = ReadFile(path);
    const size_t h = static_cast<size_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 1;
    std::vector<Node> out;
    for (int k = 1; k <= count; ++k) {
        // The header takes 17 bytes from h and nodes count from 1, so node 1 lies at h + 14 + 3 =
        // h + 17.
        const size_t at = h + 14 + 3 * static_cast<size_t>(k);
        out.push_back({static_cast<uint16_t>(b[at] | (b[at + 1] << 8)), b[at + 2]});
    }
    return out;
}

// Parses the header from the file itself and not from the engine, so the tests see what was really
// written.
DictionaryHeader UserHeader(const std::string& path)
{
    const Bytes b = ReadFile(path);
    const size_t h = static_cast<size_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 1;
    DictionaryHeader hd;
    hd.Parse(b.data() + h);
    return hd;
}

// Letter code of a capital A to Z only. T gives 19, or 0x13, so a final T that ends both word and
// run is 0xD3.
uint8_t L(char c)
{
    return static_cast<uint8_t>(c - 'A');
}

TEST(SpellChars, CaseTablesAndLetterCodes)
{
    EXPECT_EQ(FoldCase('a'), 'A');
    EXPECT_EQ(FoldCase(0xE9), 0xC9);
    // Folding is not a plain subtraction of 0x20: 0xF0 and 0xF7 stay as they are, and 0xFF goes to
    // 0x9F, not 0xDF.
    EXPECT_EQ(FoldCase(0xF0), 0xF0);
    EXPECT_EQ(FoldCase(0xF7), 0xF7);
    EXPECT_EQ(FoldCase(0xFF), 0x9F);
    EXPECT_EQ(FoldCase(0x9A), 0x8A);
    EXPECT_EQ(FoldCase(0xDF), 0xDF);
    EXPECT_EQ(FoldCase(0xB5), 0xB5);
    EXPECT_EQ(LowerLetter(0xC9), 0xE9);
    EXPECT_EQ(LowerLetter(0xD7), 0xD7);
    EXPECT_EQ(LowerLetter(0x9F), 0xFF);
    EXPECT_EQ(LetterCode('z'), 25);
    EXPECT_EQ(LetterCode('\''), 26);
    EXPECT_EQ(LetterCode(0xF1), 48); // n tilde shares the capital's code
    EXPECT_EQ(LetterCode(0xF0), 62);
    EXPECT_EQ(LetterCode('7'), 0); // outside the alphabet: "A"
    EXPECT_EQ(SpellAlphabet(54), 0xD8);
    EXPECT_EQ(SpellAlphabet(63), 0x60);
    EXPECT_FALSE(InSpellAlphabet('7'));
    EXPECT_TRUE(InSpellAlphabet('a'));
}

class UserDictionary : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = Scratch("user.dct");
        // A fatal failure in SetUp keeps the test body from running, and it guards the call to
        // back() on the next line.
        ASSERT_TRUE(CreateUserDictionary(engine, path));
        id = engine.Sections.back()->Id;
    }
    bool Add(const std::string& w) { return AddWordToDictionary(engine, w, id); }
    SpellEngine engine;
    std::string path;
    int id = -1;
};

TEST_F(UserDictionary, NewFileBytes)
{
    const Bytes b = ReadFile(path);
    const size_t prologue = std::strlen(kUserDictionaryPrologue);
    // 1518 is the 0x1A byte, the 17-byte header and 500 nodes of 3 bytes: 1 + 17 + 1500.
    ASSERT_EQ(b.size(), prologue + 1518);
    EXPECT_EQ(0, std::memcmp(b.data(), "USER DICTIONARY\r\n", 17));
    EXPECT_EQ(b[prologue - 2], '\r');
    EXPECT_EQ(b[prologue - 1], '\n');
    EXPECT_EQ(b[prologue], 0x1A);
    const size_t h = prologue + 1;
    const Bytes header(b.begin() + static_cast<long>(h), b.begin() + static_cast<long>(h + 17));
    // In order: 1 used node, 500 allocated (0x01F4), 1 word, the kind byte 0 and the header
    // offset. The offset is compared as a single byte followed by zeros, so the prologue must stay
    // short enough for h to be below 256.
    const Bytes want = {1, 0, 0, 0, 0xF4, 0x01, 0, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(h), 0, 0, 0};
    EXPECT_EQ(header, want);
    EXPECT_EQ(UserNodes(path, 1)[0], (Node{0, 0xC0}));
    const std::vector<Node> nodes = UserNodes(path, 500);
    // Spare nodes are filled with child 65000 and flags 0xC0. Node 1 is skipped, being the one in
    // use for the word "A".
    for (size_t k = 1; k < nodes.size(); ++k)
        ASSERT_EQ(nodes[k], (Node{65000, 0xC0})) << "node " << k + 1;
    EXPECT_TRUE(LookupWord(engine, "a"));
    EXPECT_EQ(id, 2);
}

TEST_F(UserDictionary, AddSequencesShareNodes)
{
    ASSERT_TRUE(Add("CAT"));
    // C takes node 1 of the root run, the old "A" moves to node 2.
    EXPECT_EQ(UserNodes(path, 4),
              (std::vector<Node>{{3, L('C')}, {0, 0xC0}, {4, uint8_t(L('A') | 0x40)}, {0, uint8_t(L('T') | 0xC0)}}));
    ASSERT_TRUE(Add("car"));
    // Reuses C and A, adds one node in front of T.
    EXPECT_EQ(UserHeader(path).UsedNodes, 5);
    EXPECT_EQ(UserNodes(path, 5), (std::vector<Node>{{3, L('C')},
                                                     {0, 0xC0},
                                                     {4, uint8_t(L('A') | 0x40)},
                                                     {0, uint8_t(L('R') | 0x80)},
                                                     {0, uint8_t(L('T') | 0xC0)}}));
    // CA is already a path in the trie, so only the word-end bit of node 3 changes, from 0x40 to
    // 0xC0.
    ASSERT_TRUE(Add("Ca"));
    EXPECT_EQ(UserNodes(path, 3)[2], (Node{4, uint8_t(L('A') | 0xC0)}));
    // Six nodes are compared although five are in use, so a node wrongly appended for the repeated
    // word would show too.
    const auto before = UserNodes(path, 6);
    ASSERT_TRUE(Add("CAT"));
    EXPECT_EQ(UserNodes(path, 6), before);
    EXPECT_EQ(UserHeader(path).WordCount, 5); // "A" + four adds
    for (const char* w : {"cat", "CAR", "ca", "a", "Cat's"})
        EXPECT_TRUE(LookupWord(engine, w)) << w;
    // C is only a prefix here, yet it is accepted, since a single letter passes without being
    // stored.
    for (const char* w : {"CATS", "CART", "C"})
        EXPECT_EQ(LookupWord(engine, w), std::string(w) == "C") << w;
}

TEST_F(UserDictionary, InsertingAtTheFrontRaisesEveryLaterReference)
{
    ASSERT_TRUE(Add("CAT"));
    // C's child goes from 3 to 4 and A's from 4 to 5, while the new E is appended as node 6 and
    // needs no shift.
    ASSERT_TRUE(Add("BE")); // B is new in the root run: everything moves up by one
    EXPECT_EQ(UserNodes(path, 6), (std::vector<Node>{{6, L('B')},
                                                     {4, L('C')},
                                                     {0, 0xC0},
                                                     {5, uint8_t(L('A') | 0x40)},
                                                     {0, uint8_t(L('T') | 0xC0)},
                                                     {0, uint8_t(L('E') | 0xC0)}}));
    for (const char* w : {"BE", "CAT", "A"})
        EXPECT_TRUE(LookupWord(engine, w)) << w;
    // B must lead to its own E. Were its child the A run under C, BAT would be found.
    EXPECT_FALSE(LookupWord(engine, "BAT"));
    // Nothing of the walk points past the used nodes.
    const int used = UserHeader(path).UsedNodes;
    for (const Node& n : UserNodes(path, used))
        EXPECT_LE(n.child, used);
}

TEST_F(UserDictionary, RefusesWhatItCannotStore)
{
    // 25 letters is the longest word that can be stored; one more and the add fails.
    EXPECT_TRUE(Add(std::string(25, 'Q')));
    EXPECT_FALSE(Add(std::string(26, 'Z')));
    EXPECT_FALSE(LookupWord(engine, std::string(26, 'Z')));
    // A digit would be stored as "A" and never found again.
    EXPECT_FALSE(Add("R2D2"));
    // With both digits stored under code 0, R2D2 would have turned into RADA, so this shows that
    // nothing of it was written.
    EXPECT_FALSE(LookupWord(engine, "RADA"));
    // Neither 99 nor -1 is the id of an open dictionary.
    EXPECT_FALSE(AddWordToDictionary(engine, "WORD", 99));
    EXPECT_FALSE(AddWordToDictionary(engine, "WORD", -1));
    EXPECT_TRUE(Add("na\xEFve")); // accented letters are in the alphabet
    EXPECT_TRUE(LookupWord(engine, "NA\xCFVE"));
}

TEST_F(UserDictionary, AWordCountAtItsLimitStaysThere)
{
    // A damaged header that counts 2^31 - 1 words: a word is still added and
    // found, and the count does not wrap into a negative number.
    Bytes b = ReadFile(path);
    const size_t h = static_cast<size_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 1;
    // WordCount follows the two 4-byte node counts, so it sits at h + 8, low byte first: FF FF FF
    // 7F is INT32_MAX. The engine already has the file open, so a count remembered from the
    // opening would come back as 2.
    for (size_t i = 0; i < 4; ++i)
        b[h + 8 + i] = i == 3 ? 0x7F : 0xFF;
    WriteFile(path, b);
    ASSERT_TRUE(Add("CAT"));
    EXPECT_TRUE(LookupWord(engine, "CAT"));
    EXPECT_EQ(UserHeader(path).WordCount, INT32_MAX);
}

TEST_F(UserDictionary, ManyWordsStayFindable)
{
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        // Makes repeatable words of 3 to 8 letters from A to W. For i = 0, v runs 13, 2, 0 and
        // gives NCA; once v reaches 0 the rest is filled with A.
        for (int v = i * 7919 + 13; w.size() < 3 + static_cast<size_t>(i % 6); v /= 5)
            w += static_cast<char>('A' + v % 23);
        words.push_back(w);
        ASSERT_TRUE(Add(w));
    }
    for (const std::string& w : words)
        ASSERT_TRUE(LookupWord(engine, w)) << w;
    // Reopened by a second engine, the words are still there.
    SpellEngine other;
    InitSpellEngine(other);
    ASSERT_EQ(OpenUserDictionary(other, path), 2);
    for (const std::string& w : words)
        ASSERT_TRUE(LookupWord(other, w)) << w;
}

TEST(SpellLookup, RulesForShortWordsApostropheSAndCase)
{
    SpellEngine e;
    InitSpellEngine(e);
    const std::string main = Scratch("three.dct");
    WriteFile(main, MakeMainFile({"CAT", "DOG", "EMU"}));
    ASSERT_TRUE(OpenMainDictionary(e, main));
    ASSERT_EQ(e.Sections.size(), 3u);
    // The last four have no entry: an empty word, a single letter and a bare 's pass by rule.
    // Dog's passes through DOG.
    for (const char* w : {"emu", "EMU", "eMu", "Dog's", "CAT", "", "x", "'s", "'S"})
        EXPECT_TRUE(LookupWord(e, w)) << w;
    // EM stops at a node without the word-end bit, and CATDOG would need two sections joined.
    for (const char* w : {"EM", "EMUS", "DOGS", "CATDOG"})
        EXPECT_FALSE(LookupWord(e, w)) << w;
    EXPECT_FALSE(OpenMainDictionary(e, main));  // a second main dictionary
    EXPECT_EQ(OpenUserDictionary(e, main), -1); // a main file as user dictionary
    const std::string user = Scratch("u.dct");
    ASSERT_TRUE(CreateUserDictionary(e, user));
    // Still 2 although the main file brought three sections, so the id does not follow from the
    // number of sections.
    EXPECT_EQ(e.Sections.back()->Id, 2);
    SpellEngine f;
    InitSpellEngine(f);
    EXPECT_FALSE(OpenMainDictionary(f, user)); // a user file as main dictionary
    EXPECT_EQ(OpenUserDictionary(f, user), 2);
    // The same user file may be opened twice and gets a second id, unlike a second main
    // dictionary, which is refused.
    EXPECT_EQ(OpenUserDictionary(f, user), 3);
}

TEST(SpellLookup, DamagedFilesNeverLoop)
{
    SpellEngine e;
    InitSpellEngine(e);
    Bytes f = MakeMainFile({"CAT"});
    // Child pointers that loop back to the root and runs without an end mark.
    for (size_t at = 7 + 17; at + 3 <= f.size(); at += 3) {
        f[at] = 1;
        f[at + 1] = 0;
        // Clears both the word-end and the last-of-run bit and keeps the letter code.
        f[at + 2] = static_cast<uint8_t>(f[at + 2] & 0x3F);
    }
    const std::string path = Scratch("loop.dct");
    WriteFile(path, f);
    ASSERT_TRUE(OpenMainDictionary(e, path));
    // Each C leads back to node 1, which is C again, so the lookup goes round the loop until the
    // word itself runs out or fails to match.
    EXPECT_FALSE(LookupWord(e, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCX"));
    // SuggestWords allows each walk UsedNodes + 1 visits, here 4. Once they are spent, each level
    // of the recursion returns at its next node.
    EXPECT_LE(SuggestWords(e, "CATTTT", 10).size(), 10u);
    CloseDictionaries(e);

    // No 0x1A at all, a header that claims more nodes than there are, a truncated file.
    WriteFile(path, Bytes(100, 'x'));
    EXPECT_FALSE(OpenMainDictionary(e, path));
    Bytes big = MakeMainFile({"DOG"});
    // Offset 7 is the header's first byte. The low two bytes of both node counts become 0xFFFF, so
    // the header claims 65535 nodes where three exist.
    big[7] = 0xFF; // used nodes
    big[8] = 0xFF;
    big[11] = 0xFF; // allocated
    big[12] = 0xFF;
    WriteFile(path, big);
    // Opening such a file may be refused or allowed; if allowed, a lookup must still end and find
    // nothing.
    if (OpenMainDictionary(e, path)) {
        EXPECT_FALSE(LookupWord(e, "DOGGY"));
        CloseDictionaries(e);
    }
    Bytes cut = MakeMainFile({"DOG"});
    // Four bytes take away the whole G node and the flags byte of the O node.
    cut.resize(cut.size() - 4);
    WriteFile(path, cut);
    if (OpenMainDictionary(e, path)) {
        EXPECT_FALSE(LookupWord(e, "DOG"));
    }
}

TEST(SpellSuggest, Similarity)
{
    // The score is twice the matched characters times 100 over both lengths, rounded down. CAT and
    // CART share the block CA, giving 400 / 7 = 57; the lone T left over is not compared, because
    // GestaltMatch returns when either range is one character long.
    const struct {
        const char* a;
        const char* b;
        int score;
    } cases[] = {
        {"THE", "TEH", 66}, {"CAT", "CART", 57}, {"WORD", "WORD", 100},
        {"ABC", "XYZ", 0},  {"", "", 0},         {"A", "A", 0}, // a single character is never searched
    };
    for (const auto& c : cases)
        EXPECT_EQ(WordSimilarity(c.a, c.b), c.score) << c.a << "/" << c.b;
}

TEST(SpellSuggest, PhoneticKeyAndAlternatives)
{
    EXPECT_EQ(PhoneticKey("RECIEVE", "", KeyFill::Nul), std::string("R\x02\x01\0", 4));
    EXPECT_EQ(PhoneticKey("RECEIVE", "", KeyFill::Nul), PhoneticKey("RECIEVE", "", KeyFill::Nul));
    // The first letter is kept as itself and its code is not marked as seen, so the second T still
    // adds a 3.
    EXPECT_EQ(PhoneticKey("TOTAL", "", KeyFill::Nul), std::string("T\x03\x04\0", 4));
    EXPECT_EQ(PhoneticKey("BOBBY", "", KeyFill::Nul), std::string("B\x01\0\0", 4)); // repeats go
    EXPECT_EQ(PhoneticKey("SPECTACULAR", "", KeyFill::Nul), "S\x01\x02\x03");
    // Repeats go before the key is cut to four, the first character's own code stays.
    EXPECT_EQ(PhoneticKey("BCDCDL", "", KeyFill::Nul), "B\x02\x03\x04");
    EXPECT_EQ(PhoneticKey("SASS", "", KeyFill::Nul), std::string("S\x02\0\0", 4));
    // Empty places are filled from the same positions of the template, so its first character is
    // used only when the word is empty.
    EXPECT_EQ(PhoneticKey("R", "X123", KeyFill::Template), "R123");
    EXPECT_EQ(FirstLetterAlternatives('K'), "CLJK");
    EXPECT_EQ(FirstLetterAlternatives('7'), "7");
    EXPECT_EQ(FirstLetterAlternatives(0xC4)[0], 'E');
}

TEST(SpellSuggest, CasePattern)
{
    // A typed word without any lower-case letter leaves the suggestion as it is.
    EXPECT_EQ(ApplyCasePattern("RECEIVE", "RECIEVE"), "RECEIVE");
    EXPECT_EQ(ApplyCasePattern("RECEIVE", "Recieve"), "Receive");
    EXPECT_EQ(ApplyCasePattern("RECEIVE", "recieve"), "receive");
    // The space is skipped in the suggestion but not matched to a letter of the typed word, so the
    // capital D lands on the D after it.
    EXPECT_EQ(ApplyCasePattern("MC DONALD", "McDonald"), "Mc Donald");
    EXPECT_EQ(ApplyCasePattern("\xC9T\xC9", "\xe9t\xe9"), "\xe9t\xe9");
}

class RealDictionary : public ::testing::Test {
protected:
    void SetUp() override
    {
        spell.SetMaxSuggestions(10);
        ASSERT_TRUE(spell.OpenMain(MainDictionary())) << MainDictionary();
    }
    // Compares exactly, so the case pattern carried over from the typed word is checked along with
    // the spelling.
    bool Suggests(const std::string& typed, const std::string& want)
    {
        const auto& s = spell.Suggest(typed);
        return std::find(s.begin(), s.end(), want) != s.end();
    }
    TQuorvSpell spell;
};

TEST_F(RealDictionary, FindsWordsAndSuggestsForCommonMisspellings)
{
    for (const char* w : {"the", "Receive", "address", "weird", "zebra", "Z\xFCrich", "Atat\xFCrk's", "mother's"})
        EXPECT_TRUE(spell.CheckWord(w)) << w;
    for (const char* w : {"recieve", "teh", "adress", "wierd"})
        EXPECT_FALSE(spell.CheckWord(w)) << w;
    EXPECT_TRUE(Suggests("recieve", "receive"));
    EXPECT_TRUE(Suggests("Recieve", "Receive"));
    EXPECT_TRUE(Suggests("RECIEVE", "RECEIVE"));
    EXPECT_TRUE(Suggests("wierd", "weird"));
    EXPECT_TRUE(Suggests("adress", "address"));
    EXPECT_TRUE(Suggests("seperate", "separate"));
    // Comes from the split step: THE and CAT are both words, and the pair joined by a space scores
    // 12 * 100 / 13 = 92.
    EXPECT_TRUE(Suggests("thecat", "the cat"));
}

TEST_F(RealDictionary, LimitsAndOrder)
{
    spell.SetMaxSuggestions(1);
    // Copied on purpose: SuggestWords returns a reference to the engine's one list, which the next
    // search clears.
    const auto one = spell.Suggest("recieve");
    ASSERT_EQ(one.size(), 1u);
    spell.SetMaxSuggestions(10);
    const auto ten = spell.Suggest("recieve");
    ASSERT_FALSE(ten.empty());
    EXPECT_LE(ten.size(), 10u);
    EXPECT_EQ(ten.front(), one.front()); // the best one first
    // The component keeps the limit between 1 and 220, so 0 still yields one suggestion.
    spell.SetMaxSuggestions(0);
    EXPECT_EQ(spell.Suggest("recieve").size(), 1u);
    spell.SetMaxSuggestions(250);
    EXPECT_EQ(spell.MaxSuggestions(), 220);
    // A word of 26 characters is taken as its first 25.
    spell.SetMaxSuggestions(5);
    const auto a = spell.Suggest(std::string("internationalizationsxxxxyy"));
    const auto b = spell.Suggest(std::string("internationalizationsxxxx"));
    EXPECT_EQ(a, b);
    // Candidates are cut to kCandidateMax, 30 characters, before they enter the list.
    for (const std::string& s : spell.Suggest("supercalifragilisticexpialidocious"))
        EXPECT_LE(s.size(), 30u);
}

TEST(SpellComponent, UserWordsThroughTheComponent)
{
    TQuorvSpell spell;
    // Names a file that does not exist, so the answers below come from the user dictionary alone.
    spell.DictionaryName = Scratch("no-such-main.dct");
    const std::string user = Scratch("mrvu.dct");
    const int id = spell.CreateUser(user, {});
    ASSERT_EQ(id, 2);
    EXPECT_FALSE(spell.CheckWord("Morvane"));
    EXPECT_TRUE(spell.AddWord("Morvane", id));
    EXPECT_TRUE(spell.CheckWord("MORVANE"));
    const auto& s = spell.Suggest("Morvan");
    ASSERT_FALSE(s.empty());
    // MORVAN and MORVANE have the same key and share six letters, which scores 12 * 100 / 13 = 92.
    // The typed capital is then put back on the M.
    EXPECT_EQ(s.front(), "Morvane");
    spell.Close();
    TQuorvSpell again;
    EXPECT_EQ(again.OpenUser(user), 2);
    EXPECT_TRUE(again.CheckWord("morvane"));
}

TEST(SpellComponent, MissingMainDictionaryIsTriedOncePerOpening)
{
    TQuorvSpell spell;
    spell.DictionaryName = Scratch("arrives-later.dct");
    EXPECT_FALSE(spell.CheckWord("the")); // no dictionary: only user words would count
    // The file appears now; words keep going without opening it again and again.
    WriteFile(spell.DictionaryName, ReadFile(MainDictionary()));
    // The failed opening is remembered, so the file now in place is not noticed until Close.
    EXPECT_FALSE(spell.CheckWord("the"));
    EXPECT_FALSE(spell.CheckWord("zebra"));
    // A new session of the component tries it again.
    spell.Close();
    // Close forgets the failure but keeps DictionaryName, so this check opens the file that has
    // since appeared.
    EXPECT_TRUE(spell.CheckWord("the"));
    ::unlink(spell.DictionaryName.c_str());
}

} // namespace
