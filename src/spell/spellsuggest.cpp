#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "spell/spellchars.h"
#include "spell/spellengine.h"

namespace {

constexpr size_t kCandidateCapacity = 255;
constexpr size_t kCandidateMax = 30;
constexpr size_t kPrefixMax = 40;

bool InRange(uint8_t c, uint8_t lo, uint8_t hi)
{
    return c >= lo && c <= hi;
}

bool DroppedFromKey(uint8_t c)
{
    switch (c) {
    case 'A':
    case 'E':
    case 'H':
    case 'I':
    case 'O':
    case 'U':
    case 'W':
    case 'Y':
    case 0x9F:
    case 0xF0: return true;
    default:
        return InRange(c, 0xC0, 0xC6) || InRange(c, 0xC8, 0xCF) || InRange(c, 0xD2, 0xD6) || InRange(c, 0xD8, 0xDD);
    }
}

uint8_t SoundCode(uint8_t c)
{
    switch (c) {
    case 'B':
    case 'F':
    case 'P':
    case 'V':
    case '6':
    case '8':
    case 0xDE:
    case 0xDF: return 1;
    case 'C':
    case 'G':
    case 'J':
    case 'K':
    case 'Q':
    case 'S':
    case 'X':
    case 'Z':
    case '3':
    case '4':
    case '5':
    case '9':
    case 0x8A:
    case 0x8C:
    case 0xC7: return 2;
    case 'D':
    case 'T':
    case 0xD0: return 3;
    case 'L':
    case '2': return 4;
    case 'M':
    case 'N':
    case 0xD1: return 5;
    case 'R': return 6;
    case 0x27:
    case 0x2D:
    case 0x60: return 7;
    case '1':
    case '7': return 'I';
    case '0': return 'O';
    default: return c;
    }
}

bool LowerCaseChar(uint8_t c)
{
    return InRange(c, 'a', 'z') || c == 0x9A || c == 0x9C || InRange(c, 0xE0, 0xEF) || InRange(c, 0xF1, 0xF6) ||
           c >= 0xF8;
}

bool UserWordLetter(uint8_t c)
{
    return c == 0x27 || InRange(c, 'A', 'Z') || InRange(c, 'a', 'z') || c == 0x8A || c == 0x8C || c == 0x9A ||
           c == 0x9C || c == 0x9F || InRange(c, 0xC0, 0xD6) || InRange(c, 0xD8, 0xF0) || c >= 0xF8;
}

bool SuggestionLetter(uint8_t c)
{
    return UserWordLetter(c) || InRange(c, 0xF1, 0xF6);
}

bool Capital(uint8_t c)
{
    return InRange(c, 'A', 'Z') || c == 0x8A || c == 0x8C || c == 0x9F || InRange(c, 0xC0, 0xD6) ||
           InRange(c, 0xD8, 0xDF) || c == 0xF0;
}

struct Candidate {
    std::string Text;
    int Score = 0;
};

// The candidate list of one search, best first.
struct CandidateList {
    std::vector<Candidate> Entries; // capacity kCandidateCapacity, Count used
    size_t Count = 0;
    size_t Max = 0;
    std::string Target;
    std::string TargetKey;
    int Lowest = 101; // the lowest score of the first Max entries, kept by Insert

    // True when the list, full, would not take the candidate head + tail:
    // when it can score no better than the list's last entry.  The score is
    // bounded without the search: the matched blocks never hold more
    // characters than the two words have in common.  A walk through a large
    // dictionary meets thousands of such candidates.
    bool Refuses(std::string_view head, std::string_view tail) const
    {
        if (Count == 0 || Count < Max)
            return false;
        const int lowest = Lowest;
        int count[256] = {};
        int bareLength = 0;
        size_t taken = 0;
        for (std::string_view part : {head, tail})
            for (char ch : part)
                if (taken++ < kCandidateMax && ch != '\'') {
                    ++count[static_cast<uint8_t>(ch)];
                    ++bareLength;
                }
        const int len = bareLength + static_cast<int>(Target.size());
        if (len == 0)
            return 0 <= lowest;
        int common = 0;
        for (char ch : Target)
            if (count[static_cast<uint8_t>(ch)]-- > 0)
                ++common;
        return 2 * common * 100 / len <= lowest;
    }

    void Insert(std::string c)
    {
        Place(std::move(c));
        Lowest = 101;
        for (size_t i = 0; i < Max; ++i)
            Lowest = std::min(Lowest, Entries[i].Score);
    }

    void Place(std::string c)
    {
        if (Refuses(c, {}))
            return;
        if (c.size() > kCandidateMax)
            c.resize(kCandidateMax);
        std::string bare;
        bare.reserve(c.size());
        for (char ch : c)
            if (ch != '\'')
                bare += ch;
        const int score = WordSimilarity(bare, Target);
        if (Count == 0) {
            Entries[0] = {std::move(c), score};
            Count = 1;
            return;
        }
        // 1-based positions as the rules are stated.
        for (size_t i = 1; i <= Max; ++i) {
            if (Entries[i - 1].Score >= score) {
                if (i + 1 == Count + 1 && i + 1 <= Max) {
                    Entries[i] = {std::move(c), score};
                    ++Count;
                    return;
                }
                continue;
            }
            for (size_t k = Max; k > i; --k)
                Entries[k - 1] = Entries[k - 2];
            Entries[i - 1] = {std::move(c), score};
            Count = std::min(Count + 1, Max);
            return;
        }
    }
};

struct Walk {
    SpellEngine& Engine;
    CandidateList& List;
    std::string Prefix;
    int64_t Budget = 0; // node visits left: a sound trie visits each node at most once
};

// The phonetic key of a walk's prefix, made as the prefix grows by a letter:
// the first letter, then each sound code not met before, up to four (what
// PhoneticKey gives for the whole prefix). A branch is walked while the key
// begins as the target's key does.
struct PrefixKey {
    char Key[4] = {};
    size_t Size = 0;
    uint64_t Seen[4] = {}; // the codes in the key, one bit each

    // Adds the prefix's next letter; false when the key stops matching target.
    bool Add(uint8_t c, bool first, const std::string& target)
    {
        if (Size == 4)
            return true;
        if (first) {
            Key[Size++] = static_cast<char>(c);
        } else {
            if (DroppedFromKey(c))
                return true;
            const uint8_t code = SoundCode(c);
            const uint64_t bit = uint64_t{1} << (code & 63);
            if (Seen[code >> 6] & bit)
                return true;
            Seen[code >> 6] |= bit;
            Key[Size++] = static_cast<char>(code);
        }
        return Key[Size - 1] == target[Size - 1];
    }
};

void WalkCandidates(Walk& walk, CBlock& s, int32_t a, const PrefixKey& key)
{
    for (int32_t k = a; k >= 1 && k <= s.Header.UsedNodes; ++k) {
        if (--walk.Budget < 0)
            return;
        DictionaryNode node;
        if (!ReadNode(s, k, node))
            return;
        const char letter = static_cast<char>(SpellAlphabet(node.Letter()));
        if (node.WordEnd() && !walk.List.Refuses(walk.Prefix, std::string_view(&letter, 1)))
            walk.List.Insert(walk.Prefix + letter);
        if (node.HasChild() && walk.Prefix.size() < kPrefixMax) {
            PrefixKey next = key;
            if (next.Add(static_cast<uint8_t>(letter), walk.Prefix.empty(), walk.List.TargetKey)) {
                walk.Prefix += letter;
                WalkCandidates(walk, s, node.Child, next);
                walk.Prefix.pop_back();
            }
        }
        if (node.LastOfRun())
            return;
    }
}

// Common-substring matching over a[s1..e1], b[s2..e2] (1-based, inclusive).
void GestaltMatch(const std::string& a, const std::string& b, int s1, int e1, int s2, int e2, int& total)
{
    if (s1 == e1 || s2 == e2)
        return;
    // Every index the search reads lies within both strings (the one past
    // the end is caught by i > e1 first), so the characters are read directly.
    const char* const pa = a.data();
    const char* const pb = b.data();
    auto at = [](const char* p, int i) { return p[i - 1]; };
    int best = 0, mi = 0, mj = 0;
    int limit1 = e1, limit2 = e2;
    int i = s1 - 1;
    while (i < limit1) {
        ++i;
        int j = s2 - 1;
        while (j < limit2) {
            ++j;
            if (i > e1 || at(pa, i) != at(pb, j) || at(pa, i) == '\0')
                continue;
            int n = 0;
            while (i + n <= limit1 && j + n <= limit2 && at(pa, i + n) == at(pb, j + n) && at(pa, i + n) != '\0')
                ++n;
            if (n > best) {
                best = n;
                mi = i;
                mj = j;
                limit1 = e1 - best - 1;
                limit2 = e2 - best - 1;
                i += n;
            }
            j += n;
        }
    }
    if (best > 0) {
        total += 2 * best;
        GestaltMatch(a, b, mi + best, e1, mj + best, e2, total);
        GestaltMatch(a, b, s1, mi - 1, s2, mj - 1, total);
    }
}

// User dictionaries are read node by node, uncached, since they are written
// as words are added.  A search writes nothing and reads thousands of nodes:
// for its length every user dictionary gets a node cache of its own, which
// is dropped when the search ends (so that words added later are read from
// the file again).
class SearchCaches {
public:
    explicit SearchCaches(SpellEngine& engine)
    {
        for (auto& s : engine.Sections)
            if (!s->Cache) {
                s->Cache = std::make_unique<NodeCache>();
                lent_.push_back(s.get());
            }
    }
    ~SearchCaches()
    {
        for (CBlock* s : lent_)
            s->Cache.reset();
    }
    SearchCaches(const SearchCaches&) = delete;
    SearchCaches& operator=(const SearchCaches&) = delete;

private:
    std::vector<CBlock*> lent_;
};

} // namespace

std::string FirstLetterAlternatives(uint8_t c)
{
    auto s = [](std::initializer_list<int> l) {
        std::string out;
        for (int ch : l)
            out += static_cast<char>(ch);
        return out;
    };
    if (c == 'A' || InRange(c, 0xC0, 0xC6))
        return s({'E', 'D', 'A', 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6});
    if (c == 'B' || c == 0xDF)
        return s({'P', 'V', 'N', 'B', 0xDF});
    if (c == 'C' || c == 0x8C || c == 0xC7)
        return s({'S', 'X', 'V', 'C', 0xC7, 0x8C});
    if (c == 'D' || c == 0xD0)
        return s({'F', 'D', 0xD0});
    if (c == 'E' || InRange(c, 0xC8, 0xCB))
        return s({'I', 'W', 'R', 'E', 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF});
    if (c == 'I' || InRange(c, 0xCC, 0xCF))
        return s({'E', 'O', 'U', 'I', 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF});
    if (c == 'N' || c == 0xD1)
        return s({'M', 'B', 'N', 0xD1});
    if (c == 'O' || InRange(c, 0xD2, 0xD6))
        return s({'P', 'I', 'O', 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xCC, 0xCD, 0xCE, 0xCF});
    if (c == 'P' || c == 0xDE)
        return s({'B', 'O', 'P', 0xDE});
    if (c == 'U' || InRange(c, 0xD9, 0xDC))
        return s({'Y', 'I', 'U', 0xD9, 0xDA, 0xDB, 0xDC});
    if (c == 'Y' || c == 0x9F || c == 0xDD)
        return s({'T', 'U', 'Y', 0x9F, 0xDD});
    switch (c) {
    case 'F': return "DGF";
    case 'G': return "JG";
    case 'H': return "JGH";
    case 'J': return "GJ";
    case 'K': return "CLJK";
    case 'L': return "KL";
    case 'M': return s({'N', 'M', 0xD1});
    case 'Q': return "WQ";
    case 'R': return "ETR";
    case 'S': return s({'A', 'C', 'D', 'S', 0x8A, 0x8C});
    case 'T': return "YRT";
    case 'V': return s({'B', 'C', 'V', 0xC7, 0x8C});
    case 'W': return "QEW";
    case 'X': return "CZX";
    case 'Z': return "XZ";
    default: return std::string(1, static_cast<char>(c));
    }
}

std::string PhoneticKey(const std::string& w, const std::string& templ, KeyFill fill)
{
    // The first character, then the codes of the characters that are not
    // dropped, each code only once (from the second character on, every later
    // repeat goes), up to four; the rest filled from the template or with
    // NULs. A search asks for the key of every prefix it walks: the key is
    // made in one pass that stops at four characters.
    std::string k;
    k.reserve(4);
    bool seen[256] = {};
    for (size_t i = 0; i < w.size() && k.size() < 4; ++i) {
        const auto c = static_cast<uint8_t>(w[i]);
        if (i == 0) {
            k += static_cast<char>(c);
        } else if (!DroppedFromKey(c)) {
            const uint8_t code = SoundCode(c);
            if (!seen[code]) {
                seen[code] = true;
                k += static_cast<char>(code);
            }
        }
    }
    while (k.size() < 4) {
        const size_t pos = k.size();
        k += fill == KeyFill::Nul || pos >= templ.size() ? '\0' : templ[pos];
    }
    return k;
}

int WordSimilarity(const std::string& a, const std::string& b)
{
    const int len = static_cast<int>(a.size() + b.size());
    if (len == 0)
        return 0;
    int total = 0;
    GestaltMatch(a, b, 1, static_cast<int>(a.size()), 1, static_cast<int>(b.size()), total);
    return total * 100 / len;
}

std::string ApplyCasePattern(const std::string& s, const std::string& p)
{
    if (s.empty() || p.empty() ||
        std::none_of(p.begin(), p.end(), [](char c) { return LowerCaseChar(static_cast<uint8_t>(c)); }))
        return s;
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(LowerLetter(static_cast<uint8_t>(c)));
    size_t k = 0, l = 0;
    do {
        while (k + 1 < p.size() && !UserWordLetter(static_cast<uint8_t>(p[k])))
            ++k;
        while (l + 1 < out.size() && !SuggestionLetter(static_cast<uint8_t>(out[l])))
            ++l;
        if (Capital(static_cast<uint8_t>(p[k])))
            out[l] = static_cast<char>(FoldCase(static_cast<uint8_t>(out[l])));
        ++k;
        ++l;
    } while (k < p.size() && l < out.size());
    return out;
}

const std::vector<std::string>& SuggestWords(SpellEngine& engine, const std::string& word, int max)
{
    RefreshUserHeaders(engine);
    const SearchCaches caches(engine);
    CandidateList list;
    list.Entries.resize(kCandidateCapacity);
    list.Max = static_cast<size_t>(std::clamp(max, 0, static_cast<int>(kCandidateCapacity)));
    const std::string typed = word.substr(0, kMaxWordLength);
    list.Target = FoldWord(typed);

    if (!list.Target.empty()) {
        const std::string alternatives = FirstLetterAlternatives(static_cast<uint8_t>(list.Target[0]));
        list.TargetKey = PhoneticKey(list.Target, {}, KeyFill::Nul);
        for (char alt : alternatives) {
            list.TargetKey[0] = alt;
            for (auto& s : engine.Sections) {
                Walk walk{engine, list, {}, int64_t{s->Header.UsedNodes} + 1};
                WalkCandidates(walk, *s, 1, PrefixKey());
            }
        }

        // Splits into two correct words; a one-letter part only for A or I.
        const std::string& t = list.Target;
        const int n = static_cast<int>(t.size());
        const int first = (t[0] == 'A' || t[0] == 'I') ? 1 : 2;
        const int last = (t.back() == 'A' || t.back() == 'I') ? n - 1 : n - 2;
        for (int d = first; d <= last; ++d) {
            const std::string head = t.substr(0, static_cast<size_t>(d));
            const std::string tail = t.substr(static_cast<size_t>(d));
            if (LookupWord(engine, head) && LookupWord(engine, tail))
                list.Insert(head + " " + tail);
        }
    }

    engine.Suggestions.clear();
    for (size_t i = 0; i < list.Count; ++i)
        engine.Suggestions.push_back(ApplyCasePattern(list.Entries[i].Text, typed));
    return engine.Suggestions;
}
