#pragma once
// The placeholders of cover sheets: insert points told apart by their tag,
// each a marker "*" followed by a bracketed text until the fax editor fills
// it in with the fax's own data.

namespace covers {

struct TPlaceholder {
    int Tag;
    const char* MenuName; // the Insert menu item
    const char* Caption;  // its caption (the mnemonic aside)
    const char* Text;     // the automatic text when inserted
};

inline constexpr char kPlaceholderMarker[] = "*";

inline constexpr int kTagRecipient = 1;
inline constexpr int kTagFaxNumber = 2;
inline constexpr int kTagSubject = 3;
inline constexpr int kTagDate = 4;
inline constexpr int kTagTime = 5;

inline constexpr TPlaceholder kPlaceholders[] = {
    {kTagRecipient, "mnuRecipient1", "&Recipient", "[RECIPIENT]"},
    {kTagFaxNumber, "mnuFaxNumber1", "&Fax Number", "[FAX#]"},
    {kTagSubject, "mnuSubject", "&Subject", "[SUBJECT]"},
    {kTagDate, "mnuDate", "&Date", "[DATE]"},
    {kTagTime, "mnuTime", "&Time", "[TIME]"},
};

} // namespace covers
