#pragma once
// The few xBase expressions the program's tables use: index keys made of
// fields and DTOS() of date fields joined by "+", and conditions on the
// deletion mark (".not. deleted()", "deleted()", ".T."). Anything else is
// refused, so an unknown expression never silently orders or filters wrong.

#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/dbffile.h"

class TKeyExpression {
public:
    // Raises EDatabaseError for an expression or field it does not know.
    TKeyExpression(std::string_view text, const std::vector<TFieldDef>& fields);
    // The key of a raw record: the fields' stored bytes, so that blanks (an
    // empty date gives eight) sort before digits and letters.
    std::string Evaluate(const std::string& raw) const;
    const std::string& Text() const { return Source; }

private:
    std::string Source;
    std::vector<TFieldDef> Terms;
};

class TCondition {
public:
    TCondition() = default; // always true
    explicit TCondition(std::string_view text);
    bool Evaluate(const std::string& raw) const;
    bool IsEmpty() const { return Kind == kAlways; }
    const std::string& Text() const { return Source; }

private:
    enum { kAlways, kNotDeleted, kDeleted, kNever } Kind = kAlways;
    std::string Source;
};
