// Builds the main spelling dictionary from a UTF-8 word list (one word a line)
// and checks that every word it took is then found.
//
//   mkdict <word list> <output .dct>
//
// Words are turned into Windows-1252; a word with a character that the
// dictionary alphabet cannot hold is left out (and counted).  Possessives
// ("cat's") whose base word is present are left out as well: the lookup finds
// them through the "'S" rule.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "spell/spellchars.h"
#include "spell/spellengine.h"

namespace {

// Serialize stores child numbers in 16 bits, so a section has to stay below 65536 nodes; this
// limit keeps it there.
constexpr int32_t kSectionNodeLimit = 64000;
const char kMainPrologue[] = "MAIN DICTIONARY\r\nMorvane spelling dictionary, made from the wamerican word list\r\n";

// UTF-8 -> Windows-1252; false when a character has no single-byte form.
bool ToCp1252(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size()) {
            // Two bytes give 5 + 6 bits: C3 A9 becomes (0x03 << 6) | 0x29 = 0xE9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < in.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(in[i + 2]) & 0x3Fu);
            len = 3;
        } else {
            // Four-byte sequences, stray continuation bytes and sequences cut short by the end of
            // the word end up here, with out holding only the part converted so far.
            return false;
        }
        i += len;
        // These ranges have the same value in Windows-1252. From the 0x80 to 0x9F block only the
        // five letters below are mapped, so a word with a curly apostrophe (U+2019) is refused.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
            out += static_cast<char>(cp);
        else if (cp == 0x160)
            out += '\x8A';
        else if (cp == 0x152)
            out += '\x8C';
        else if (cp == 0x178)
            out += '\x9F';
        else if (cp == 0x161)
            out += '\x9A';
        else if (cp == 0x153)
            out += '\x9C';
        else
            return false;
    }
    return true;
}

// Children are indexes rather than pointers because Nodes grows by push_back, which may move every
// node.
struct TrieNode {
    uint8_t Code = 0;
    bool End = false;
    std::vector<int> Kids; // indexes into the section's nodes, by letter code
};

struct Section {
    std::vector<TrieNode> Nodes{TrieNode{}}; // [0] is the root, not stored
    int32_t Words = 0;

    // Nodes a word would add.
    int32_t Cost(const std::string& w) const
    {
        int at = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            const int code = LetterCode(static_cast<uint8_t>(w[i]));
            int next = -1;
            for (int k : Nodes[static_cast<size_t>(at)].Kids)
                if (Nodes[static_cast<size_t>(k)].Code == code)
                    next = k;
            // From the first missing letter on, each letter needs a new node: with CAT stored,
            // CARS shares C and A and costs 4 - 2 = 2.
            if (next < 0)
                return static_cast<int32_t>(w.size() - i);
            at = next;
        }
        return 0;
    }

    // Words goes up on each call, even for a word already present, so the caller must pass each
    // word once; main takes them from a set.
    void Add(const std::string& w)
    {
        int at = 0;
        for (char ch : w) {
            const int code = LetterCode(static_cast<uint8_t>(ch));
            int next = -1;
            for (int k : Nodes[static_cast<size_t>(at)].Kids)
                if (Nodes[static_cast<size_t>(k)].Code == code)
                    next = k;
            if (next < 0) {
                next = static_cast<int>(Nodes.size());
                Nodes.push_back(TrieNode{static_cast<uint8_t>(code), false, {}});
                // Taken only after the push_back, which could have left an earlier reference
                // dangling. The comparison below also needs the new node in Nodes, as it looks up
                // its Code by index.
                auto& kids = Nodes[static_cast<size_t>(at)].Kids;
                kids.insert(std::upper_bound(kids.begin(), kids.end(), next,
                                             [this](int a, int b) {
                                                 return Nodes[static_cast<size_t>(a)].Code <
                                                        Nodes[static_cast<size_t>(b)].Code;
                                             }),
                            next);
            }
            at = next;
        }
        Nodes[static_cast<size_t>(at)].End = true;
        ++Words;
    }

    int32_t Size() const { return static_cast<int32_t>(Nodes.size() - 1); }

    // Lays the tree out as runs of siblings, breadth first: the root run at node 1.
    std::vector<uint8_t> Serialize(int32_t headerOffset) const
    {
        // Maps an index in Nodes to the number used in the file. Stored numbers start at 1, which
        // frees 0 to mean "no children".
        std::vector<int32_t> number(Nodes.size(), 0);
        std::vector<int> order;
        int32_t next = 1;
        std::vector<int> queue{0};
        // The queue grows while it is walked, hence the index. Numbering all children of one node
        // together makes them neighbours, so a parent needs to store only its first child. For AB,
        // AC and D, with codes in alphabetical order, A and D get 1 and 2, B and C get 3 and 4,
        // and A points to 3.
        for (size_t q = 0; q < queue.size(); ++q) {
            for (int k : Nodes[static_cast<size_t>(queue[q])].Kids) {
                number[static_cast<size_t>(k)] = next++;
                order.push_back(k);
                queue.push_back(k);
            }
        }
        DictionaryHeader h;
        h.UsedNodes = h.AllocatedNodes = Size();
        h.WordCount = Words;
        h.Kind = 1;
        h.HeaderOffset = headerOffset;
        std::vector<uint8_t> out(kDictionaryHeaderSize);
        h.Serialize(out.data());
        for (int k : order) {
            const TrieNode& n = Nodes[static_cast<size_t>(k)];
            const uint16_t child =
                n.Kids.empty() ? 0 : static_cast<uint16_t>(number[static_cast<size_t>(n.Kids.front())]);
            // The letter code shares its byte with the word-end and last-of-run flags, so codes
            // must leave those bits clear.
            uint8_t flags = n.Code;
            if (n.End)
                flags |= kNodeWordEnd;
            out.push_back(static_cast<uint8_t>(child));
            out.push_back(static_cast<uint8_t>(child >> 8));
            out.push_back(flags);
        }
        // Mark the last node of every run.
        for (size_t q = 0; q < queue.size(); ++q) {
            const auto& kids = Nodes[static_cast<size_t>(queue[q])].Kids;
            if (!kids.empty()) {
                const int32_t last = number[static_cast<size_t>(kids.back())];
                // Node n starts 3 * (n - 1) bytes after the header and its flags are the third
                // byte: for node 4 that is header + 9 + 2.
                out[kDictionaryHeaderSize + 3 * static_cast<size_t>(last - 1) + 2] |= kNodeLastOfRun;
            }
        }
        return out;
    }
};

} // namespace

// Exits with 2 for wrong usage and 1 for a failure. The dictionary is built under a temporary name
// beside the target and renamed only after the check, so a failed build leaves an existing output
// file untouched.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mkdict <word list> <output .dct>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "mkdict: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> taken; // as in the list (Windows-1252), for the check
    // The set drops words that become equal when folded and hands them out sorted, so words
    // sharing a prefix follow each other and mostly land in the same section.
    std::set<std::string> folded;
    size_t skipped = 0;
    std::string line, word;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so a list with CRLF line ends would otherwise keep a
        // carriage return in each word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        bool ok = ToCp1252(line, word);
        for (char c : word)
            ok = ok && InSpellAlphabet(static_cast<uint8_t>(c));
        if (!ok) {
            ++skipped;
            continue;
        }
        taken.push_back(word);
        folded.insert(FoldWord(word));
    }
    std::vector<std::string> words;
    for (const std::string& w : folded) {
        // The base is looked up in the full folded set: CAT'S goes if CAT is there and stays if
        // not. The length test keeps a bare 'S from being cut down to an empty base.
        if (w.size() > 2 && w.compare(w.size() - 2, 2, "'S") == 0 && folded.count(w.substr(0, w.size() - 2)))
            continue;
        words.push_back(w);
    }

    std::vector<Section> sections(1);
    for (const std::string& w : words) {
        // A section with 63998 nodes still takes a word that costs 2, but one that costs 3 opens a
        // new section. That one starts from an empty tree, so prefixes are stored again.
        if (sections.back().Size() + sections.back().Cost(w) > kSectionNodeLimit)
            sections.emplace_back();
        sections.back().Add(w);
    }

    std::vector<uint8_t> file(kMainPrologue, kMainPrologue + std::strlen(kMainPrologue));
    file.push_back(0x1A);
    for (const Section& s : sections) {
        // The file size before the insert is the offset at which this section's header will stand.
        const std::vector<uint8_t> bytes = s.Serialize(static_cast<int32_t>(file.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        // The enclosing block closes the stream, so the data is on file before the engine opens
        // it.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::cerr << "mkdict: cannot write " << tmp << "\n";
            return 1;
        }
    }

    // Every word taken from the list must now be found.
    SpellEngine engine;
    InitSpellEngine(engine);
    // Comparing the section count also catches a file that opens but is split differently from
    // what was written.
    if (!OpenMainDictionary(engine, tmp) || engine.Sections.size() != sections.size()) {
        std::cerr << "mkdict: the new dictionary does not open as " << sections.size() << " sections\n";
        std::remove(tmp.c_str());
        return 1;
    }
    size_t missing = 0;
    // Runs over the words as they were listed, including the possessives left out above, so it
    // tests folding and the possessive rule too.
    for (const std::string& w : taken)
        if (!LookupWord(engine, w)) {
            // Only the first ten are printed, but all are counted.
            if (++missing <= 10)
                std::cerr << "mkdict: not found: " << w << "\n";
        }
    CloseDictionaries(engine);
    if (missing) {
        std::cerr << "mkdict: " << missing << " words not found\n";
        std::remove(tmp.c_str());
        return 1;
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "mkdict: cannot rename to " << argv[2] << "\n";
        return 1;
    }
    // The first number counts stored words, after folding and dropping possessives, so it can be
    // smaller than the number checked.
    std::cout << "mkdict: " << words.size() << " words in " << sections.size() << " sections (" << taken.size()
              << " checked, " << skipped << " left out)\n";
    return 0;
}
