/*
 * Keeps a cursor over one DBF file and turns field reads and writes into changes to fixed-width
 * record bytes. Fields read through Active_, which points to Cur while browsing, to EditBuf while
 * editing, and briefly to another buffer while a calculation hook or a grid callback runs. Append
 * or Edit fills the edit buffer, the setters change it, and Post writes memos, then the record,
 * then the in-memory tags, before it reloads and notifies. Navigation lists the records in the
 * current order and skips those hidden by deletion mark, filter or tag condition.
 */
#include "platform/tables/table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files/paths.h"
#include "platform/text/asciitext.h"
#include "platform/tables/dbferror.h"

namespace {

// Fields are padded with blanks, and other programs sometimes pad with NULs.
constexpr std::string_view kFieldPadding{" \0", 2};

// Only the right side is trimmed, so leading blanks in a text field are kept as part of the value.
std::string FieldText(std::string_view s)
{
    return std::string(TrimRight(s, kFieldPadding));
}

// Trims both sides, because numbers are stored right-aligned: "   4" gives "4". An empty result
// means the field is blank.
std::string_view FieldValue(std::string_view s)
{
    return TrimLeft(TrimRight(s, kFieldPadding));
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// The month must already be known to lie in 1 to 12, since it indexes the table directly.
int DaysIn(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

} // namespace

// ---- dates ----

std::string TDbfDate::Dtos() const
{
    // Eight blanks fill a date field exactly, so writing an empty date erases the old one.
    if (IsNull())
        return std::string(8, ' ');
    char buf[16];
    // The remainders keep each part within its digits, so a date with non-negative parts gives
    // exactly eight characters.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", Year % 10000, Month % 100, Day % 100);
    return buf;
}

// Accepts a complete valid date or returns the empty one. "20240301" gives 2024, 3, 1, while
// "20230229" gives the empty date because February 2023 has 28 days. Blank fields fail at the
// first digit test and so read as empty.
TDbfDate TDbfDate::FromDtos(std::string_view text)
{
    if (text.size() != 8)
        return {};
    int v[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++pos) {
            char c = text[pos];
            if (c < '0' || c > '9')
                return {};
            v[i] = v[i] * 10 + (c - '0');
        }
    }
    // The order matters: the month is range-checked before DaysIn uses it as an index.
    if (v[0] < 1 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > DaysIn(v[0], v[1]))
        return {};
    return {v[0], v[1], v[2]};
}

TDbfDate TDbfDate::Today()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// ---- fields ----

const TFieldDef& TField::Def() const
{
    // Looked up by name on each call rather than cached, so a field object stays usable after its
    // table is closed and reopened.
    int i = Owner.File.FieldIndex(Name);
    if (i < 0)
        throw EDatabaseError("Field " + Name + " not found in " + Owner.TableName);
    return Owner.File.Fields()[size_t(i)];
}

bool TField::Calculated() const
{
    return Owner.CalcFields.count(Name) != 0;
}

char TField::DataType() const
{
    // Calculated fields have no definition in the file, so they must be tested for before Def,
    // which would raise.
    return Calculated() ? 'S' : Def().Type;
}

int TField::Size() const
{
    return Calculated() ? Owner.CalcFields.at(Name) : Def().Width;
}

// Reads whatever buffer is active, so the same call serves the browsed record, the one being
// edited and one lent by WithRecord.
std::string TField::AsString() const
{
    Owner.RequireActive();
    const auto& buf = *Owner.Active_;
    if (Calculated()) {
        auto it = buf.Calc.find(Name);
        // Empty until the hook has set a value for this buffer.
        return it == buf.Calc.end() ? std::string() : it->second;
    }
    // No record is current, so fields of the file read as empty text whatever their type.
    if (buf.Raw.empty())
        return {};
    const TFieldDef& d = Def();
    switch (d.Type) {
    case 'M': return Owner.MemoText(buf, d);
    // A blank logical field also reads as "False"; IsNull tells the two apart.
    case 'L': return AsBoolean() ? "True" : "False";
    case 'N': return std::string(FieldValue(RawField(buf.Raw, d)));
    case 'D': return AsDate().IsNull() ? std::string() : AsDate().Dtos();
    default: return FieldText(RawField(buf.Raw, d));
    }
}

void TField::SetAsString(std::string_view value)
{
    if (Calculated()) {
        Owner.RequireActive();
        // Goes to the active buffer without asking for edit mode, because the hook sets these
        // values while the table is browsing. Text longer than the declared size is cut.
        Owner.Active_->Calc[Name] = std::string(value.substr(0, size_t(Size())));
        return;
    }
    const TFieldDef& d = Def();
    TTable::TBuffer& buf = Owner.Writable();
    switch (d.Type) {
    // Kept aside until Post, so Cancel can drop the new text without the memo file having been
    // touched.
    case 'M': buf.PendingMemo[Name] = std::string(value); break;
    // The first character decides: "True" and "yes" become true, "1" and empty text become false.
    case 'L': SetAsBoolean(!value.empty() && std::string("TtYy").find(value[0]) != std::string::npos); break;
    case 'D': SetAsDate(TDbfDate::FromDtos(value)); break;
    case 'N': {
        std::string_view t = FieldValue(value);
        // Blank input clears the field instead of storing 0, so IsNull can still report it as
        // unset.
        if (t.empty()) {
            Clear();
            break;
        }
        long v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole text must be one integer. "12a" and "3.5" both leave characters unread and are
        // refused.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            throw EDatabaseError("\"" + std::string(value) + "\" is not a valid number for " + Name);
        SetAsInteger(v);
        break;
    }
    default: PutRawField(buf.Raw, d, value);
    }
}

bool TField::AsBoolean() const
{
    Owner.RequireActive();
    const auto& buf = *Owner.Active_;
    const TFieldDef& d = Def();
    // A field of another type reads as false here, whereas the setter raises for it.
    if (buf.Raw.empty() || d.Type != 'L')
        return false;
    char c = RawField(buf.Raw, d)[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void TField::SetAsBoolean(bool value)
{
    const TFieldDef& d = Def();
    if (d.Type != 'L')
        throw EDatabaseError("Field " + Name + " is not logical");
    PutRawField(Owner.Writable().Raw, d, value ? "T" : "F");
}

long TField::AsInteger() const
{
    Owner.RequireActive();
    const auto& buf = *Owner.Active_;
    const TFieldDef& d = Def();
    if (buf.Raw.empty() || d.Type != 'N')
        return 0;
    std::string_view t = FieldValue(RawField(buf.Raw, d));
    long v = 0;
    double f = 0;
    // Tries an exact integer first. "3.75" stops at the point, so it is parsed again as a
    // floating-point number and cut to 3. Blank or unreadable text fails both attempts and gives
    // 0.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size())
        return v;
    if (std::from_chars(t.data(), t.data() + t.size(), f).ec == std::errc())
        return long(f);
    return 0;
}

void TField::SetAsInteger(long value)
{
    const TFieldDef& d = Def();
    if (d.Type != 'N')
        throw EDatabaseError("Field " + Name + " is not numeric");
    char buf[64];
    // Right-aligns to the field's width with its number of decimals: 12 in a field of width 5 with
    // 2 decimals gives "12.00". The width is a minimum, so 123 in a field of width 2 still comes
    // out as three characters and is caught by the length check.
    std::snprintf(buf, sizeof buf, "%*.*f", d.Width, d.Decimals, double(value));
    std::string text = buf;
    // An xBase engine would store asterisks; a value that does not fit is refused.
    if (int(text.size()) > d.Width)
        throw EDatabaseError("Value " + std::to_string(value) + " does not fit in field " + Name);
    PutRawField(Owner.Writable().Raw, d, text);
}

TDbfDate TField::AsDate() const
{
    Owner.RequireActive();
    const auto& buf = *Owner.Active_;
    const TFieldDef& d = Def();
    if (buf.Raw.empty() || d.Type != 'D')
        return {};
    return TDbfDate::FromDtos(RawField(buf.Raw, d));
}

void TField::SetAsDate(const TDbfDate& value)
{
    const TFieldDef& d = Def();
    if (d.Type != 'D')
        throw EDatabaseError("Field " + Name + " is not a date");
    PutRawField(Owner.Writable().Raw, d, value.Dtos());
}

bool TField::IsNull() const
{
    // A calculated field is tested by its text, since it has no stored bytes.
    if (Calculated())
        return AsString().empty();
    Owner.RequireActive();
    const auto& buf = *Owner.Active_;
    if (buf.Raw.empty())
        return true;
    const TFieldDef& d = Def();
    if (d.Type == 'M')
        return Owner.MemoText(buf, d).empty();
    // A date that cannot be parsed counts as null too, not just a blank one.
    if (d.Type == 'D')
        return AsDate().IsNull();
    return FieldValue(RawField(buf.Raw, d)).empty();
}

void TField::Clear()
{
    const TFieldDef& d = Def();
    TTable::TBuffer& buf = Owner.Writable();
    // This creates an empty pending entry if there was none. The entry hides the stored memo from
    // MemoText and makes Post write the empty text.
    if (d.Type == 'M')
        buf.PendingMemo[Name].clear();
    else
        PutRawField(buf.Raw, d, "");
}

// ---- table ----

TTable::TTable() = default;

TTable::~TTable()
{
    // An exception leaving a destructor would end the program, and Close calls observers as well
    // as the file.
    try {
        Close();
    } catch (...) {
    }
}

std::string TTable::FullName() const
{
    return JoinPath(DatabaseName, TableName);
}

void TTable::AddCalcField(const std::string& name, int size)
{
    // Stored in upper case because FindField searches with an upper-cased name.
    CalcFields[AsciiUpper(name)] = size;
}

void TTable::RequireActive() const
{
    if (!Active())
        throw EDatabaseError("Cannot perform this operation on a closed table");
}

void TTable::RequireBrowse() const
{
    RequireActive();
    if (State_ != dsBrowse)
        throw EDatabaseError("The table " + TableName + " is being edited");
}

void TTable::Open()
{
    if (Active())
        return;
    // Opened before the state changes, so a failure here leaves the table inactive.
    File.Open(FullName());
    State_ = dsBrowse;
    Order = 0;
    Tags.clear();
    // Tag definitions outlive Close, but they apply to one path only. Opening another file drops
    // them.
    if (StructuralFor != FullName()) {
        Structural.clear();
        StructuralFor = FullName();
    }
    try {
        for (const auto& d : Structural) {
            // Entries are not kept between openings; they are computed again from the records.
            TTag t{d.Name, TKeyExpression(d.Key, File.Fields()), d.Descending, TCondition(d.Condition), {}};
            BuildTag(t);
            Tags.push_back(std::move(t));
        }
    } catch (...) {
        // If a definition cannot be rebuilt, the table goes back to closed rather than staying
        // open with part of its tags.
        File.Close();
        State_ = dsInactive;
        Tags.clear();
        throw;
    }
    Filter = TCondition();
    Active_ = &Cur;
    // First requires browse state and an active buffer of Cur, so both are set beforehand.
    First();
    Notify(ITableObserver::Opened);
}

// Unposted changes are discarded. Structural, the calculated fields, the field objects and the
// observers are kept for the next Open.
void TTable::Close()
{
    if (!Active())
        return;
    File.Close();
    State_ = dsInactive;
    Cur = TBuffer();
    EditBuf = TBuffer();
    Active_ = &Cur;
    Tags.clear();
    Order = 0;
    Filter = TCondition();
    AtEof = AtBof = true;
    Notify(ITableObserver::Closed);
}

uint32_t TTable::RecordCount() const
{
    // A closed table has no records, so that "is there a current record" can
    // be asked of it as of any other.
    return Active() ? File.RecordCount() : 0;
}

uint32_t TTable::RecNo() const
{
    if (!Active())
        return 1; // an empty table: count 0, plus one
    // A record being inserted has no number yet, so it reports the one after the last: 4 in a
    // table of three records.
    if (State_ == dsInsert || Cur.RecNo == 0)
        return File.RecordCount() + 1;
    return Cur.RecNo;
}

bool TTable::Visible(uint32_t recno, const std::string& raw) const
{
    if (!ShowDeleted && IsDeletedRecord(raw))
        return false;
    if (!Filter.Evaluate(raw))
        return false;
    // Entries of the tag already met its condition when they were added, but Go and SetOrder ask
    // about single records that may not be in the tag.
    if (Order > 0) {
        const TTag& t = Tags[size_t(Order - 1)];
        if (!t.Cond.Evaluate(raw))
            return false;
    }
    (void)recno;
    return true;
}

bool TTable::Visible(uint32_t recno) const
{
    if (recno < 1 || recno > File.RecordCount())
        return false;
    return Visible(recno, File.ReadRecord(recno));
}

// Lists record numbers in the current order, hidden ones included; callers test each with Visible.
// Under a tag, records that fail its condition have no entry and are absent.
std::vector<uint32_t> TTable::OrderSequence() const
{
    std::vector<uint32_t> seq;
    if (Order > 0) {
        const TTag& t = Tags[size_t(Order - 1)];
        seq.reserve(t.Entries.size());
        for (const auto& e : t.Entries)
            seq.push_back(e.second);
        // Entries stay ascending so that binary search works, and only this copy is turned round.
        // Entries (A,1), (A,4), (B,2) give 2, 4, 1, so equal keys come out by falling record
        // number.
        if (t.Descending)
            std::reverse(seq.begin(), seq.end());
    } else {
        seq.resize(File.RecordCount());
        for (uint32_t i = 0; i < seq.size(); ++i)
            seq[i] = i + 1;
    }
    return seq;
}

std::vector<uint32_t> TTable::VisibleRecords() const
{
    std::vector<uint32_t> out;
    if (!Active())
        return out;
    for (uint32_t r : OrderSequence())
        if (Visible(r))
            out.push_back(r);
    return out;
}

void TTable::Calc(TBuffer& buffer)
{
    buffer.Calc.clear();
    if (!OnCalcFields || CalcFields.empty() || buffer.Raw.empty())
        return;
    // The hook uses ordinary field calls, so this buffer has to be the active one while it runs.
    // The old pointer is put back even on an exception, because the buffer may be a local of
    // WithRecord that is about to vanish.
    TBuffer* saved = Active_;
    Active_ = &buffer;
    try {
        OnCalcFields(*this);
    } catch (...) {
        Active_ = saved;
        throw;
    }
    Active_ = saved;
}

// Clears both end flags, so a caller that wants one set must do so after this call. It does not
// check visibility.
void TTable::Load(uint32_t recno)
{
    Cur = TBuffer();
    Cur.RecNo = recno;
    Cur.Raw = File.ReadRecord(recno);
    Calc(Cur);
    AtEof = AtBof = false;
}

void TTable::LoadNone()
{
    Cur = TBuffer();
    AtEof = AtBof = true;
}

void TTable::First()
{
    RequireBrowse();
    // If the loop finds no visible record, this state remains: record number 0, with both Eof and
    // Bof true.
    LoadNone();
    for (uint32_t r : OrderSequence())
        if (Visible(r)) {
            Load(r);
            break;
        }
    // Set after Load, which clears it.
    AtBof = true;
    Notify(ITableObserver::Scrolled);
}

void TTable::Last()
{
    RequireBrowse();
    LoadNone();
    auto seq = OrderSequence();
    for (auto it = seq.rbegin(); it != seq.rend(); ++it)
        if (Visible(*it)) {
            Load(*it);
            break;
        }
    AtEof = true;
    Notify(ITableObserver::Scrolled);
}

// The current record's place in the current order, as an iterator into `seq`.
std::vector<uint32_t>::const_iterator TTable::PlaceOf(const std::vector<uint32_t>& seq) const
{
    if (Order > 0) {
        const TTag& t = Tags[size_t(Order - 1)];
        // The record number is part of the search key, so records with equal keys are told apart.
        std::pair<std::string, uint32_t> entry(t.Key.Evaluate(Cur.Raw), Cur.RecNo);
        auto it = std::lower_bound(t.Entries.begin(), t.Entries.end(), entry);
        if (it != t.Entries.end() && *it == entry) {
            size_t i = size_t(it - t.Entries.begin());
            // Maps the ascending position to the reversed list: position 1 of 5 becomes 5 - 1 - 1
            // = 3.
            return seq.begin() + std::ptrdiff_t(t.Descending ? seq.size() - 1 - i : i);
        }
    } else if (Cur.RecNo >= 1 && Cur.RecNo <= seq.size()) {
        return seq.begin() + std::ptrdiff_t(Cur.RecNo - 1);
    }
    // Falls back to a plain search by number; a record that is not in the current tag gives the
    // end iterator.
    return std::find(seq.begin(), seq.end(), Cur.RecNo);
}

void TTable::Next()
{
    RequireBrowse();
    if (Cur.RecNo == 0) {
        AtEof = true;
        return;
    }
    auto seq = OrderSequence();
    auto it = PlaceOf(seq);
    if (it != seq.end())
        for (++it; it != seq.end(); ++it)
            if (Visible(*it)) {
                Load(*it);
                Notify(ITableObserver::Scrolled);
                return;
            }
    // Running past the last record keeps it loaded and sets only the flag, without a notification.
    // A loop can therefore test Eof after each Next.
    AtEof = true;
}

void TTable::Prior()
{
    RequireBrowse();
    if (Cur.RecNo == 0) {
        AtBof = true;
        return;
    }
    auto seq = OrderSequence();
    auto it = PlaceOf(seq);
    if (it != seq.end())
        while (it != seq.begin()) {
            // The iterator starts on the current record, so it steps back before testing.
            --it;
            if (Visible(*it)) {
                Load(*it);
                Notify(ITableObserver::Scrolled);
                return;
            }
        }
    AtBof = true;
}

void TTable::Go(uint32_t recno)
{
    RequireBrowse();
    if (recno < 1 || recno > File.RecordCount())
        throw EDatabaseError("Record " + std::to_string(recno) + " does not exist in " + TableName);
    // The message differs from the one above so that a hidden record can be told from a number out
    // of range.
    if (!Visible(recno))
        throw EDatabaseError("Record " + std::to_string(recno) + " is not available in " + TableName);
    Load(recno);
    Notify(ITableObserver::Scrolled);
}

TTable::TBuffer& TTable::Writable()
{
    RequireActive();
    // The state alone is not enough. While a hook or WithRecord has another buffer active, writing
    // is refused even if an edit is open.
    if (Active_ == &EditBuf && (State_ == dsEdit || State_ == dsInsert))
        return EditBuf;
    throw EDatabaseError("The table " + TableName + " is not in edit or insert mode");
}

void TTable::Append()
{
    RequireBrowse();
    EditBuf = TBuffer();
    // The new record lives in this buffer with number 0, and the file does not grow until Post.
    EditBuf.Raw = File.BlankRecord();
    // A new record's logical fields are false rather than unknown.
    for (const auto& f : File.Fields())
        if (f.Type == 'L')
            PutRawField(EditBuf.Raw, f, "F");
    State_ = dsInsert;
    Active_ = &EditBuf;
}

void TTable::Edit()
{
    RequireActive();
    // Calling Edit again during an edit keeps the changes made so far.
    if (State_ != dsBrowse)
        return;
    // With no current record there is nothing to edit, so a new one is started.
    if (Cur.RecNo == 0) {
        Append();
        return;
    }
    EditBuf = TBuffer();
    EditBuf.RecNo = Cur.RecNo;
    EditBuf.Raw = File.ReadRecord(Cur.RecNo);
    State_ = dsEdit;
    Active_ = &EditBuf;
}

void TTable::Cancel()
{
    if (State_ != dsEdit && State_ != dsInsert)
        return;
    EditBuf = TBuffer();
    State_ = dsBrowse;
    Active_ = &Cur;
}

void TTable::Post()
{
    RequireActive();
    if (State_ != dsEdit && State_ != dsInsert)
        return;
    // Works on a copy, so if a write below fails the edit buffer and state are intact, and the
    // caller can post again or cancel.
    std::string raw = EditBuf.Raw;
    for (const auto& [name, text] : EditBuf.PendingMemo) {
        const TFieldDef& d = File.Fields()[size_t(File.FieldIndex(name))];
        // Memos go first, because the record must hold the block number that WriteMemo returns.
        PutMemoBlock(raw, d, File.WriteMemo(text, MemoBlockOf(raw, d)));
    }
    uint32_t recno;
    if (State_ == dsInsert) {
        recno = File.AppendRecord(raw);
    } else {
        recno = EditBuf.RecNo;
        File.WriteRecord(recno, raw);
    }
    EditBuf = TBuffer();
    State_ = dsBrowse;
    Active_ = &Cur;
    // Tags are brought up to date before the notification, so observers that ask for the order see
    // the new one.
    UpdateTags(recno, raw);
    // The posted record becomes current even if the filter or tag condition now hides it.
    Load(recno);
    Notify(ITableObserver::DataChanged);
}

void TTable::Delete()
{
    RequireBrowse();
    if (Cur.RecNo == 0)
        throw EDatabaseError("Cannot delete: the table " + TableName + " is empty");
    uint32_t recno = Cur.RecNo;
    std::string raw = File.ReadRecord(recno);
    // The first byte of a DBF record is its deletion mark.
    raw[0] = '*';
    // Where the cursor goes afterwards: the next record in order, else the one before.
    auto seq = OrderSequence();
    auto pos = std::find(seq.begin(), seq.end(), recno);
    File.WriteRecord(recno, raw);
    // A tag with a condition such as .not. deleted() drops the record here, which is why its place
    // was looked up first. With the order 2, 3, 1 and record 3 deleted, the search goes on to 1;
    // had 1 been hidden, it would turn back to 2.
    UpdateTags(recno, raw);
    uint32_t target = 0;
    if (pos != seq.end()) {
        for (auto it = pos + 1; it != seq.end() && !target; ++it)
            if (Visible(*it))
                target = *it;
        // A reverse iterator made from pos refers to the element just before it, so the deleted
        // record itself is not tested.
        for (auto it = std::make_reverse_iterator(pos); it != seq.rend() && !target; ++it)
            if (Visible(*it))
                target = *it;
    }
    if (target) {
        Load(target);
    } else if (Visible(recno)) {
        Load(recno); // deleted records are on show
    } else {
        LoadNone();
    }
    Notify(ITableObserver::DataChanged);
}

void TTable::Refresh()
{
    RequireActive();
    // During an edit the buffers are left alone and observers are merely notified. When browsing,
    // the record is read again, or the cursor goes to the first one if it has become hidden.
    if (State_ == dsBrowse && Cur.RecNo != 0) {
        if (Visible(Cur.RecNo))
            Load(Cur.RecNo);
        else
            First();
    }
    Notify(ITableObserver::DataChanged);
}

TField* TTable::FindField(std::string_view name)
{
    std::string u = AsciiUpper(name);
    // Calculated fields can be found while the table is closed, fields of the file cannot.
    if (!CalcFields.count(u) && (!Active() || File.FieldIndex(u) < 0))
        return nullptr;
    // One object per name is made on first use and kept, so references handed out earlier stay
    // valid for the life of the table.
    auto& slot = Fields[u];
    if (!slot)
        slot.reset(new TField(*this, u));
    return slot.get();
}

TField& TTable::FieldByName(std::string_view name)
{
    TField* f = FindField(name);
    if (!f)
        throw EDatabaseError("Field " + std::string(name) + " not found in " + TableName);
    return *f;
}

std::string TTable::MemoText(const TBuffer& buffer, const TFieldDef& def) const
{
    // Text set during the edit wins over the stored memo, so a field reads back what was just
    // assigned.
    auto it = buffer.PendingMemo.find(def.Name);
    if (it != buffer.PendingMemo.end())
        return it->second;
    return File.ReadMemo(MemoBlockOf(buffer.Raw, def));
}

// ---- tags ----

void TTable::BuildTag(TTag& tag)
{
    tag.Entries.clear();
    // Deleted records are indexed too unless the tag's condition excludes them.
    for (uint32_t r = 1; r <= File.RecordCount(); ++r) {
        std::string raw = File.ReadRecord(r);
        if (tag.Cond.Evaluate(raw))
            tag.Entries.emplace_back(tag.Key.Evaluate(raw), r);
    }
    // Sorted by key, then record number. UpdateTags and PlaceOf search by halves and depend on
    // this order.
    std::sort(tag.Entries.begin(), tag.Entries.end());
}

void TTable::UpdateTags(uint32_t recno, const std::string& raw)
{
    for (auto& t : Tags) {
        auto& e = t.Entries;
        // The old key is no longer known, so the entry is found by record number in a full scan.
        // For a new record nothing is removed.
        e.erase(std::remove_if(e.begin(), e.end(), [&](const auto& x) { return x.second == recno; }), e.end());
        // A record that has stopped meeting the condition is left out; one that newly meets it is
        // added.
        if (t.Cond.Evaluate(raw)) {
            std::pair<std::string, uint32_t> entry(t.Key.Evaluate(raw), recno);
            e.insert(std::lower_bound(e.begin(), e.end(), entry), std::move(entry));
        }
    }
}

int TTable::IndexTag(const std::string& tag, const std::string& key, bool descending, const std::string& condition)
{
    RequireBrowse();
    // Both expressions are built, and the name checked, before existing tags change, so an
    // exception leaves them as they were.
    TTag t{AsciiUpper(tag), TKeyExpression(key, File.Fields()), descending, TCondition(condition), {}};
    if (t.Name.empty() || t.Name.size() > 10)
        throw EDatabaseError("Invalid tag name \"" + tag + "\"");
    BuildTag(t);
    TTagDef def{t.Name, key, condition, descending};
    int order = TagArea(t.Name);
    if (order > 0) {
        // Tags and Structural share positions, so a replaced tag keeps its order number in both.
        Tags[size_t(order - 1)] = std::move(t);
        Structural[size_t(order - 1)] = std::move(def);
    } else {
        Tags.push_back(std::move(t));
        Structural.push_back(std::move(def));
        order = int(Tags.size());
    }
    SetOrder(order);
    return order;
}

int TTable::TagArea(const std::string& tag) const
{
    std::string u = AsciiUpper(tag);
    for (size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i].Name == u)
            return int(i + 1);
    return 0;
}

void TTable::SetOrder(int order)
{
    RequireBrowse();
    if (order < 0 || order > int(Tags.size()))
        throw EDatabaseError("No index order " + std::to_string(order) + " in " + TableName);
    Order = order;
    // The cursor stays on its record when the new order still shows it, and goes to the first
    // visible one otherwise.
    if (Cur.RecNo == 0 || !Visible(Cur.RecNo))
        First();
    Notify(ITableObserver::DataChanged);
}

void TTable::CloseIndexes()
{
    RequireBrowse();
    Tags.clear();
    // Without this, opening the same file again would bring the tags back.
    Structural.clear();
    Order = 0;
    Notify(ITableObserver::DataChanged);
}

// ---- filter ----

void TTable::SetQuery(const std::string& expression)
{
    RequireBrowse();
    // The new condition is built before it replaces the old one, so an exception while building it
    // keeps the old filter.
    Filter = TCondition(expression);
    if (Cur.RecNo == 0 || !Visible(Cur.RecNo))
        First();
    Notify(ITableObserver::DataChanged);
}

uint32_t TTable::QueryRecCount() const
{
    if (!Active())
        return 0;
    uint32_t n = 0;
    for (uint32_t r = 1; r <= File.RecordCount(); ++r) {
        std::string raw = File.ReadRecord(r);
        // The current tag's condition is not applied, so the count can exceed the number of
        // VisibleRecords.
        if ((ShowDeleted || !IsDeletedRecord(raw)) && Filter.Evaluate(raw))
            ++n;
    }
    return n;
}

// ---- maintenance ----

void TTable::Pack()
{
    RequireBrowse();
    try {
        File.Pack(PackHook);
    } catch (...) {
        // Reopening finishes a committed pack or keeps the old files; either way
        // the table in memory matches the one on disk again.
        try {
            File.Close();
            File.Open(FullName());
            for (auto& t : Tags)
                BuildTag(t);
            First();
        } catch (...) {
            // Reopening failed as well, so the table is marked closed and observers are told.
            State_ = dsInactive;
            Tags.clear();
            Order = 0;
            Cur = TBuffer();
            Notify(ITableObserver::Closed);
        }
        // Passes on the error from the pack itself, even when the recovery succeeded.
        throw;
    }
    // Tag entries hold record numbers, and packing renumbers the records, so each tag is built
    // from scratch.
    for (auto& t : Tags)
        BuildTag(t);
    First();
    Notify(ITableObserver::DataChanged);
}

bool TTable::BlobToFile(const std::string& field, const std::string& fileName)
{
    try {
        RequireActive();
        int i = File.FieldIndex(field);
        if (i < 0 || File.Fields()[size_t(i)].Type != 'M' || Active_->Raw.empty())
            return false;
        // Uses the active buffer, so during an edit the pending text is what gets written.
        std::string text = MemoText(*Active_, File.Fields()[size_t(i)]);
        if (text.empty())
            return false;
        int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            // One call may write just part of the text, so the loop advances by the count returned
            // and repeats a call interrupted by a signal.
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                ::unlink(fileName.c_str());
                return false;
            }
            p += n;
            left -= size_t(n);
        }
        // Some write errors are reported only on closing, so this result counts as well.
        if (::close(fd) != 0) {
            ::unlink(fileName.c_str());
            return false;
        }
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

void TTable::ReplaceFromFile(const std::string& field, const std::string& fileName)
{
    int i = File.FieldIndex(field);
    if (!Active() || i < 0 || File.Fields()[size_t(i)].Type != 'M')
        throw EDatabaseError("No memo field " + field + " in " + TableName);
    // Checked before the file is opened, so a table that is not being edited raises with no
    // descriptor held.
    TBuffer& buf = Writable();
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseIoError("Cannot open", fileName, errno, IoOp::Open);
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            int err = errno;
            ::close(fd);
            RaiseIoError("Cannot read", fileName, err, IoOp::Read);
        }
        if (n == 0)
            break;
        data.append(chunk, size_t(n));
    }
    ::close(fd);
    // Assigned after the whole file has been read, so a failed read leaves the memo's value alone.
    // Like other memo changes, it reaches the disk with Post.
    buf.PendingMemo[File.Fields()[size_t(i)].Name] = std::move(data);
}

// ---- grids ----

void TTable::WithRecord(uint32_t recno, const std::function<void()>& fn)
{
    RequireActive();
    // A temporary buffer leaves the cursor, the end flags and any open edit untouched. It dies
    // with this call, so Active_ must be restored on both ways out.
    TBuffer temp;
    temp.RecNo = recno;
    temp.Raw = File.ReadRecord(recno);
    Calc(temp);
    TBuffer* saved = Active_;
    Active_ = &temp;
    try {
        fn();
    } catch (...) {
        Active_ = saved;
        throw;
    }
    Active_ = saved;
}

void TTable::DisableControls()
{
    ++DisableCount;
}

void TTable::EnableControls()
{
    // Calls nest, and the last one sends a single DataChanged for all that was held back. A
    // surplus call does nothing.
    if (DisableCount > 0 && --DisableCount == 0)
        Notify(ITableObserver::DataChanged);
}

void TTable::AddObserver(ITableObserver* observer)
{
    // Adding an observer twice has no effect. The table does not own observers, so each must be
    // removed before it is destroyed.
    if (std::find(Observers.begin(), Observers.end(), observer) == Observers.end())
        Observers.push_back(observer);
}

void TTable::RemoveObserver(ITableObserver* observer)
{
    Observers.erase(std::remove(Observers.begin(), Observers.end(), observer), Observers.end());
}

void TTable::Notify(ITableObserver::Change change)
{
    // Grids stop following while controls are disabled; enabling catches them up.
    if (DisableCount > 0)
        return;
    // Works through a copy, so an observer may add or remove observers from its callback without
    // upsetting the loop.
    auto copy = Observers;
    for (auto* o : copy)
        o->TableChanged(*this, change);
}
