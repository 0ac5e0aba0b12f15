/*
 * Turns the few xBase key expressions and conditions the tables support into a form that can be
 * applied to raw records. The constructors do the parsing and throw on anything else, so the
 * Evaluate methods meet only known forms. Both work on the raw record text, deletion mark
 * included.
 */
#include "platform/tables/xbaseexpr.h"

#include "platform/tables/dbferror.h"

namespace {

// Upper case without blanks: xBase expressions ignore both.
std::string Normal(std::string_view s)
{
    std::string r;
    for (char c : s) {
        if (c == ' ' || c == '\t')
            continue;
        r.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    return r;
}

const TFieldDef* FindField(const std::vector<TFieldDef>& fields, const std::string& name)
{
    // An exact comparison with text that Normal has put in upper case, so field names must be in
    // upper case too.
    for (const auto& f : fields)
        if (f.Name == name)
            return &f;
    return nullptr;
}

} // namespace

TKeyExpression::TKeyExpression(std::string_view text, const std::vector<TFieldDef>& fields) : Source(text)
{
    std::string s = Normal(text);
    size_t pos = 0;
    // The "<=" gives a trailing plus one more, empty term: "T+" is refused instead of being read
    // as "T".
    while (pos <= s.size()) {
        size_t plus = s.find('+', pos);
        std::string term = s.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        bool dtos = false;
        // More than six characters means there is a name between the brackets: "DTOS(WHEN)" has
        // ten, and the four from position 5 are "WHEN".
        if (term.size() > 6 && term.compare(0, 5, "DTOS(") == 0 && term.back() == ')') {
            term = term.substr(5, term.size() - 6);
            dtos = true;
        }
        const TFieldDef* f = FindField(fields, term);
        if (!f || (dtos && f->Type != 'D') || (!dtos && f->Type != 'C'))
            throw EDatabaseError("Unsupported key expression \"" + Source + "\"");
        // Copied, so the key does not depend on the caller's field list afterwards.
        Terms.push_back(*f);
        if (plus == std::string::npos)
            break;
        pos = plus + 1;
    }
    if (Terms.empty())
        throw EDatabaseError("Empty key expression");
}

std::string TKeyExpression::Evaluate(const std::string& raw) const
{
    std::string key;
    // A date is stored as DTOS gives it (eight digits, or eight blanks when
    // empty), and a text field blank-padded: both are their own key.
    for (const auto& f : Terms)
        key.append(RawField(raw, f));
    return key;
}

TCondition::TCondition(std::string_view text) : Source(text)
{
    std::string s = Normal(text);
    if (s.empty() || s == ".T.")
        Kind = kAlways;
    else if (s == ".NOT.DELETED()" || s == "!DELETED()")
        Kind = kNotDeleted;
    else if (s == "DELETED()")
        Kind = kDeleted;
    else if (s == ".F.")
        Kind = kNever;
    else
        throw EDatabaseError("Unsupported condition \"" + Source + "\"");
}

bool TCondition::Evaluate(const std::string& raw) const
{
    switch (Kind) {
    case kAlways: return true;
    case kNotDeleted: return !IsDeletedRecord(raw);
    case kDeleted: return IsDeletedRecord(raw);
    case kNever: return false;
    }
    return true;
}
