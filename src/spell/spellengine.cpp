/*
 * Keeps spelling dictionaries as letter trees inside files, and looks up and adds words by reading
 * and writing single nodes. Opening skips the prologue, checks the header behind it and puts the
 * sections into the engine, main ones in front. A lookup folds the word to upper case and walks
 * the sections in turn; an addition folds it likewise, extends one user section's tree and then
 * rewrites that section's header. LookupWord and AddWordToDictionary re-read the user headers
 * first, because the node count bounds each walk and tells where new nodes go.
 */
#include "spell/spellengine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spell/spellchars.h"

const char kUserDictionaryPrologue[] = "USER DICTIONARY\r\nMorvane spelling dictionary, user words\r\n";

// Owns the descriptor: it closes when the last section holding the shared pointer goes. Copying is
// barred because two owners would close the same descriptor twice.
struct SharedFile {
    int Fd = -1;
    explicit SharedFile(int fd) : Fd(fd) {}
    ~SharedFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
};

namespace {

constexpr size_t kMoveBlockNodes = 2048; // 6144 bytes per read and write

// Stores the low byte first whatever the host's byte order: 500 becomes F4 01 00 00.
void PutI32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Succeeds only when all n bytes were read. Short reads are continued and interrupted ones
// repeated; the end of the file counts as failure.
bool PRead(int fd, int64_t pos, void* buf, size_t n)
{
    if (pos < 0)
        return false;
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, static_cast<uint8_t*>(buf) + got, n - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool PWrite(int fd, int64_t pos, const void* buf, size_t n)
{
    if (pos < 0)
        return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t w =
            ::pwrite(fd, static_cast<const uint8_t*>(buf) + done, n - done, static_cast<off_t>(pos + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// The offset just after the first 0x1A of the file, or -1 when it has none.
int64_t SkipPrologue(int fd)
{
    uint8_t buf[4096];
    int64_t pos = 0;
    for (;;) {
        const ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(pos));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        // The position returned is the byte after the mark: a hit at index 55 of the first block
        // gives 56.
        if (const void* hit = std::memchr(buf, 0x1A, static_cast<size_t>(r)))
            return pos + (static_cast<const uint8_t*>(hit) - buf) + 1;
        pos += r;
    }
}

bool ReadHeaderAt(int fd, int64_t offset, DictionaryHeader& h)
{
    uint8_t raw[kDictionaryHeaderSize];
    if (!PRead(fd, offset, raw, sizeof raw))
        return false;
    h.Parse(raw);
    h.HeaderOffset = static_cast<int32_t>(offset); // where it was found, not the stored field
    return true;
}

int64_t FileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The used count stays below 65000 because child references are 16 bits wide and 65000 marks a
// free slot.
bool PlausibleMainHeader(const DictionaryHeader& h)
{
    return h.AllocatedNodes >= 0 && h.UsedNodes >= 0 && h.UsedNodes <= h.AllocatedNodes && h.UsedNodes < kFreeNodeChild;
}

// UsedNodes may exceed AllocatedNodes here: additions raise only the used count and let the file
// grow past its first slots. At least one node must exist, since the root run starts at node 1.
bool PlausibleUserHeader(const DictionaryHeader& h)
{
    return h.UsedNodes > 0 && h.UsedNodes < kFreeNodeChild && h.AllocatedNodes >= 0;
}

uint16_t TakeId(SpellEngine& engine)
{
    const uint16_t id = engine.NextId;
    const uint32_t next = engine.NextId + 1u;
    // Ids run from 0 to 65534: after 65534 has been handed out, the next one is 0.
    engine.NextId = next >= 65535 ? 0 : static_cast<uint16_t>(next);
    return id;
}

int CodeOf(char c)
{
    return LetterCode(static_cast<uint8_t>(c));
}

// Finds the node of run a whose letter is c; bounded by the used nodes, so a
// run without its end mark cannot lead the walk off the section.
bool FindLetter(CBlock& s, int32_t a, char c, int32_t& at, DictionaryNode& node)
{
    for (int32_t k = a; k >= 1 && k <= s.Header.UsedNodes; ++k) {
        if (!ReadNode(s, k, node))
            return false;
        if (SpellAlphabet(node.Letter()) == static_cast<uint8_t>(c)) {
            at = k;
            return true;
        }
        if (node.LastOfRun())
            return false;
    }
    return false;
}

// Frees slot p by moving nodes p to UsedNodes up by one. With p just past the last node there is
// nothing to move, and only the count grows.
void ShiftNodes(CBlock& s, int32_t p, AddMode /*mode*/)
{
    // Both modes fix references the same way: moved nodes and the nodes before
    // p that point above p are raised by one.  That keeps a sorted load exact.
    const int32_t used = s.Header.UsedNodes;
    if (p <= used) {
        std::vector<uint8_t> buf(kMoveBlockNodes * 3);
        int32_t hi = used;
        // Works from the top down, since each block is written one node higher and would otherwise
        // overwrite nodes not yet read. With 5000 used nodes and p = 1 the blocks are 2953-5000,
        // 905-2952 and 1-904.
        while (hi >= p) {
            const int32_t lo = std::max<int32_t>(p, hi - static_cast<int32_t>(kMoveBlockNodes) + 1);
            const size_t count = static_cast<size_t>(hi - lo + 1);
            if (!PRead(s.File->Fd, s.NodeBase + 3 * int64_t{lo}, buf.data(), count * 3))
                std::fill(buf.begin(), buf.begin() + static_cast<long>(count * 3), 0);
            for (size_t i = 0; i < count; ++i) {
                uint8_t* n = &buf[i * 3];
                uint16_t child = static_cast<uint16_t>(n[0] | (n[1] << 8));
                // A reference to p itself stays: the new node becomes the head of the run that
                // began there, so the parent must now point at it. With p = 5, child 5 stays 5 and
                // child 8 becomes 9.
                if (child > p && child != kFreeNodeChild) {
                    ++child;
                    n[0] = static_cast<uint8_t>(child);
                    n[1] = static_cast<uint8_t>(child >> 8);
                }
            }
            PWrite(s.File->Fd, s.NodeBase + 3 * int64_t{lo + 1}, buf.data(), count * 3);
            hi = lo - 1;
        }
        WriteNode(s, p, DictionaryNode{});
        // The moved nodes were corrected in the buffer; the ones below p stay in place and are
        // corrected here.
        for (int32_t k = 1; k < p; ++k) {
            DictionaryNode n;
            if (ReadNode(s, k, n) && n.Child > p && n.Child != kFreeNodeChild) {
                ++n.Child;
                WriteNode(s, k, n);
            }
        }
    }
    s.Header.UsedNodes += 1;
}

// Puts the first letter of rest at p and appends the others at the end of the section, each as the
// child of the one before. For "CAT" at p = 4 with 10 used nodes, C goes to 4, A to 12 and T to
// 13, as the shift has already raised the count to 11. Empties rest, which ends the loop in
// InsertWord.
int32_t InsertChain(CBlock& s, int32_t p, AddMode mode, std::string& rest)
{
    ShiftNodes(s, p, mode);
    if (rest.size() == 1) {
        // Carries no end-of-run mark, because a node put at the head of an existing run has others
        // after it. InsertWord adds the mark when the run is new.
        WriteNode(s, p, DictionaryNode{0, static_cast<uint8_t>(CodeOf(rest[0]) | kNodeWordEnd)});
        rest.clear();
        return p;
    }
    WriteNode(s, p,
              DictionaryNode{static_cast<uint16_t>(s.Header.UsedNodes + 1), static_cast<uint8_t>(CodeOf(rest[0]))});
    for (size_t i = 1; i < rest.size(); ++i) {
        s.Header.UsedNodes += 1;
        const bool last = i + 1 == rest.size();
        DictionaryNode n;
        // Each appended letter is a run of its own, hence the end mark on every one.
        n.Flags = static_cast<uint8_t>(CodeOf(rest[i]) | kNodeLastOfRun | (last ? kNodeWordEnd : 0));
        n.Child = last ? 0 : static_cast<uint16_t>(s.Header.UsedNodes + 1);
        WriteNode(s, s.Header.UsedNodes, n);
    }
    rest.clear();
    return p;
}

// Follows the letters already in the tree as far as they match and adds nodes only for the
// remainder. The variable a is the first node of the run being searched, starting with the root
// run at 1.
void InsertWord(CBlock& s, int32_t a, AddMode mode, std::string rest)
{
    while (!rest.empty()) {
        int32_t k = 0;
        DictionaryNode node;
        if (FindLetter(s, a, rest[0], k, node)) {
            rest.erase(0, 1);
            if (rest.empty()) {
                // The whole word already exists as a path, perhaps as the beginning of a longer
                // word, so marking its last node is enough.
                node.Flags |= kNodeWordEnd;
                WriteNode(s, k, node);
                return;
            }
            if (node.HasChild()) {
                a = node.Child;
                continue;
            }
            // Appending moves no node, so k is still the right place to write the parent back. The
            // parent is linked only after the new nodes are written.
            const int32_t n = InsertChain(s, s.Header.UsedNodes + 1, mode, rest);
            node.Child = static_cast<uint16_t>(n);
            WriteNode(s, k, node);
            DictionaryNode only;
            if (ReadNode(s, n, only)) {
                // The first node of the new run is also its only one; without the mark a search
                // would run on into unrelated nodes.
                only.Flags |= kNodeLastOfRun;
                WriteNode(s, n, only);
            }
        } else {
            // The letter is missing from this run, so it goes in at the run's head and the later
            // nodes shift up.
            InsertChain(s, a, mode, rest);
        }
    }
}

// Needs a word that is not empty. Each descent uses up one letter, so even child references that
// form a loop cannot keep the search going beyond the word's length.
bool SearchSection(CBlock& s, const std::string& w)
{
    int32_t a = 1;
    size_t i = 0;
    for (;;) {
        bool descended = false;
        for (int32_t k = a; k >= 1 && k <= s.Header.UsedNodes; ++k) {
            DictionaryNode node;
            if (!ReadNode(s, k, node))
                return false;
            if (node.Letter() == CodeOf(w[i])) {
                const bool last = i + 1 == w.size();
                // A matching letter that neither ends the word here nor leads further does not
                // stop the scan; the rest of the run is still tried.
                if (last && node.WordEnd())
                    return true;
                if (!last && node.HasChild()) {
                    a = node.Child;
                    ++i;
                    descended = true;
                    break;
                }
            }
            if (node.LastOfRun())
                break;
        }
        if (!descended)
            return false;
    }
}

std::unique_ptr<CBlock> MakeSection(const DictionaryHeader& h, std::shared_ptr<SharedFile> file,
                                    const std::string& name, SectionRole role, bool cache)
{
    auto s = std::make_unique<CBlock>();
    s->Header = h;
    // Nodes count from 1 and follow the 17-byte header directly: with the header at 100 the base
    // is 114 and node 1 lies at 117.
    s->NodeBase = int64_t{h.HeaderOffset} + 14;
    s->File = std::move(file);
    s->Name = name;
    s->Open = true;
    s->Role = role;
    // WriteNode does not update the cache, so a section that is written to must go without one.
    if (cache)
        s->Cache = std::make_unique<NodeCache>();
    return s;
}

} // namespace

// Writes field by field because the file has no padding: the offset starts at byte 13, right after
// the one-byte Kind.
void DictionaryHeader::Serialize(uint8_t out[kDictionaryHeaderSize]) const
{
    PutI32(out, UsedNodes);
    PutI32(out + 4, AllocatedNodes);
    PutI32(out + 8, WordCount);
    out[12] = Kind;
    PutI32(out + 13, HeaderOffset);
}

void DictionaryHeader::Parse(const uint8_t in[kDictionaryHeaderSize])
{
    UsedNodes = GetI32(in);
    AllocatedNodes = GetI32(in + 4);
    WordCount = GetI32(in + 8);
    Kind = in[12];
    HeaderOffset = GetI32(in + 13);
}

// Restarts the ids at 2, which CloseDictionaries alone does not do: after a plain close, numbering
// goes on from where it was.
void InitSpellEngine(SpellEngine& engine)
{
    CloseDictionaries(engine);
    engine.Suggestions.clear();
    engine.NextId = 2;
}

bool ReadNode(CBlock& s, int32_t k, DictionaryNode& node)
{
    if (!s.File || k < 0)
        return false;
    uint8_t raw[3];
    if (s.Cache) {
        // Rounds k down to a multiple of 8. With a base of 114, node 13 is in the block at 138,
        // slot 17, at byte 15. Neighbouring blocks are 24 bytes and so three slots apart, which
        // gives 1024 successive blocks different slots.
        const int64_t blockOffset = s.NodeBase + 3 * int64_t{k & ~7};
        const size_t slot = static_cast<size_t>((blockOffset >> 3) % 1024);
        if (s.Cache->Key[slot] != blockOffset) {
            auto& block = s.Cache->Block[slot];
            block.fill(0);
            const ssize_t r = ::pread(s.File->Fd, block.data(), block.size(), static_cast<off_t>(blockOffset));
            if (r < 0) {
                // The slot's old bytes are already wiped, so its key must not go on naming the
                // earlier block.
                s.Cache->Key[slot] = -1;
                return false;
            }
            s.Cache->Key[slot] = blockOffset;
            s.Cache->Held[slot] = static_cast<uint8_t>(r);
        }
        // A node past the end of the file is no node, as without the cache:
        // a damaged header's node count must not walk thousands of them.
        const size_t at = static_cast<size_t>(3 * (k % 8));
        if (at + 3 > s.Cache->Held[slot])
            return false;
        std::memcpy(raw, &s.Cache->Block[slot][at], 3);
    } else if (!PRead(s.File->Fd, s.NodeBase + 3 * int64_t{k}, raw, 3)) {
        return false;
    }
    node.Child = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
    node.Flags = raw[2];
    return true;
}

bool WriteNode(CBlock& s, int32_t k, const DictionaryNode& node)
{
    // Node 0 is refused because its three bytes would be the last three of the section header.
    if (!s.File || s.Role != srUser || k < 1)
        return false;
    const uint8_t raw[3] = {static_cast<uint8_t>(node.Child), static_cast<uint8_t>(node.Child >> 8), node.Flags};
    return PWrite(s.File->Fd, s.NodeBase + 3 * int64_t{k}, raw, 3);
}

bool WriteSectionHeader(CBlock& s)
{
    if (!s.File || s.Role != srUser)
        return false;
    uint8_t raw[kDictionaryHeaderSize];
    s.Header.Serialize(raw);
    return PWrite(s.File->Fd, s.Header.HeaderOffset, raw, sizeof raw);
}

bool OpenMainDictionary(SpellEngine& engine, const std::string& name)
{
    // Main sections are inserted in front of the user ones, so looking at the first section is
    // enough to tell whether a main dictionary is open.
    if (!engine.Sections.empty() && engine.Sections.front()->Role == srMainFirst)
        return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // From here the descriptor has an owner, and every early return closes it.
    auto file = std::make_shared<SharedFile>(fd);
    const int64_t h = SkipPrologue(fd);
    DictionaryHeader header;
    if (h < 0 || !ReadHeaderAt(fd, h, header) || header.Kind == 0 || !PlausibleMainHeader(header))
        return false;
    const int64_t size = FileSize(fd);
    std::vector<std::unique_ptr<CBlock>> found;
    found.push_back(MakeSection(header, file, name, srMainFirst, true));
    for (;;) {
        const CBlock& last = *found.back();
        // The next header follows the last allocated node, used or not: a header at 100 with 500
        // nodes puts it at 1617. Counts are never negative here, so the position moves on each
        // time and the loop ends.
        const int64_t next = last.NodeBase + 3 * (int64_t{last.Header.AllocatedNodes} + 1);
        // A header and one node take 20 bytes, and a tail no longer than that is ignored. The
        // upper limit is there because HeaderOffset holds 32 bits. A failed size query gives -1
        // and also stops here, keeping the first section.
        if (size <= next + 20 || next > INT32_MAX)
            break;
        DictionaryHeader further;
        if (!ReadHeaderAt(fd, next, further) || !PlausibleMainHeader(further))
            break; // a damaged tail: keep the sections read so far
        found.push_back(MakeSection(further, file, name, srMainFurther, true));
    }
    engine.Sections.insert(engine.Sections.begin(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.end()));
    return true;
}

int OpenUserDictionary(SpellEngine& engine, const std::string& name)
{
    // Opened for writing from the start, so a file the user may only read is reported as -1.
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    auto file = std::make_shared<SharedFile>(fd);
    const int64_t h = SkipPrologue(fd);
    DictionaryHeader header;
    if (h < 0 || !ReadHeaderAt(fd, h, header) || header.Kind != 0 || !PlausibleUserHeader(header))
        return -1;
    auto s = MakeSection(header, file, name, srUser, false);
    s->Id = TakeId(engine);
    const int id = s->Id;
    engine.Sections.push_back(std::move(s));
    return id;
}

bool CreateUserDictionary(SpellEngine& engine, const std::string& name)
{
    // Never replaces an existing file: the user's words are not wiped.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto file = std::make_shared<SharedFile>(fd);
    std::vector<uint8_t> bytes(kUserDictionaryPrologue, kUserDictionaryPrologue + std::strlen(kUserDictionaryPrologue));
    bytes.push_back(0x1A);
    DictionaryHeader header;
    // Starts with one node so that the root run exists and has an end mark; later root letters are
    // put in before it.
    header.UsedNodes = 1;
    header.AllocatedNodes = kUserInitialNodes;
    header.WordCount = 1;
    header.Kind = 0;
    header.HeaderOffset = static_cast<int32_t>(bytes.size());
    uint8_t raw[kDictionaryHeaderSize];
    header.Serialize(raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
    // Node 1: the one-letter word "A", last of the root run.
    bytes.insert(bytes.end(), {0, 0, kNodeLastOfRun | kNodeWordEnd});
    // Slots 2 to 500 are written out as free, and the node count keeps searches from reaching
    // them.
    for (int k = 2; k <= kUserInitialNodes; ++k)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(kFreeNodeChild & 0xFF),
                                   static_cast<uint8_t>(kFreeNodeChild >> 8), kNodeLastOfRun | kNodeWordEnd});
    if (!PWrite(fd, 0, bytes.data(), bytes.size())) {
        ::unlink(name.c_str());
        return false;
    }
    auto s = MakeSection(header, file, name, srUser, false);
    s->Id = TakeId(engine);
    engine.Sections.push_back(std::move(s));
    return true;
}

// Works on its own sorted copy of the words. Those that AddUserWord refuses are left out without
// changing the result, which is the new dictionary's id, or -1 when the file could not be created.
int FillUserDictionary(SpellEngine& engine, const std::string& name, std::vector<std::string> words)
{
    if (!CreateUserDictionary(engine, name))
        return -1;
    CBlock& s = *engine.Sections.back();
    std::sort(words.begin(), words.end());
    for (const std::string& w : words)
        AddUserWord(engine, s, w, AddMode::SortedLoad);
    return s.Id;
}

void CloseDictionaries(SpellEngine& engine)
{
    // Sections of one main dictionary share its file; it closes with the last of them.
    engine.Sections.clear();
}

void RefreshUserHeaders(SpellEngine& engine)
{
    for (auto& s : engine.Sections) {
        if (s->Header.Kind != 0 || !s->File)
            continue;
        DictionaryHeader fresh;
        // An unreadable or implausible header is ignored, and the section goes on with the one it
        // has.
        if (ReadHeaderAt(s->File->Fd, s->Header.HeaderOffset, fresh) && PlausibleUserHeader(fresh))
            s->Header = fresh;
    }
}

// Words of fewer than two characters, the empty one included, count as correct without a search.
bool LookupWord(SpellEngine& engine, const std::string& word)
{
    RefreshUserHeaders(engine);
    const std::string w = FoldWord(word);
    if (w.size() < 2)
        return true;
    for (auto& s : engine.Sections)
        if (SearchSection(*s, w))
            return true;
    // Tried only after the full form was not found: "dog's" is folded to "DOG'S" and then looked
    // up as "DOG". Each retry is two characters shorter, so the recursion ends.
    if (w.size() >= 2 && w.compare(w.size() - 2, 2, "'S") == 0)
        return LookupWord(engine, w.substr(0, w.size() - 2));
    return false;
}

bool AddUserWord(SpellEngine& /*engine*/, CBlock& s, const std::string& word, AddMode mode)
{
    if (s.Role != srUser || word.size() > static_cast<size_t>(kMaxWordLength) || word.empty())
        return false;
    const std::string w = FoldWord(word);
    // A character without a letter code of its own would be stored as "A" and
    // could never be found again: refuse the word.
    for (char c : w)
        if (!InSpellAlphabet(static_cast<uint8_t>(c)))
            return false;
    // A word adds at most one node per letter, so this check before any write keeps every node
    // number below the limit.
    if (static_cast<int64_t>(w.size()) + s.Header.UsedNodes >= kNodeLimit)
        return false;
    InsertWord(s, 1, mode, w);
    if (s.Header.WordCount < INT32_MAX) // a damaged header's count stays at the top
        s.Header.WordCount += 1;
    // Must follow the nodes at once: the next RefreshUserHeaders takes the counts from the file
    // and would bring back the old ones.
    WriteSectionHeader(s);
    return true;
}

bool AddWordToDictionary(SpellEngine& engine, const std::string& word, int id)
{
    // A failed OpenUserDictionary returns -1, so passing its result on is refused here.
    if (id < 0)
        return false;
    // New nodes are placed by the used count, and an outdated count would put them over nodes
    // added through another handle.
    RefreshUserHeaders(engine);
    for (auto& s : engine.Sections)
        if (s->Role == srUser && s->Id == id)
            return AddUserWord(engine, *s, word, AddMode::Single);
    return false;
}
