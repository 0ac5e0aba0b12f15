/*
 * Holds the one set of services that the whole program reaches through Ui(), and decodes message
 * flags into requests. The set starts out empty, is filled with the Qt services at first use, and
 * can be exchanged as a whole.
 */
#include "platform/ui/uiservices.h"

#include "platform/ui/qtuiservices.h"

namespace {

TUiServices& Current()
{
    static TUiServices services;
    return services;
}

} // namespace

TMessageRequest MessageRequestFromFlags(const QString& text, const QString& caption, unsigned flags)
{
    TMessageRequest r;
    r.Text = text;
    r.Caption = caption;
    switch (flags & 0xF) {
    case mfOkCancel: r.Buttons = {idOk, idCancel}; break;
    case mfAbortRetryIgnore: r.Buttons = {idAbort, idRetry, idIgnore}; break;
    case mfYesNoCancel: r.Buttons = {idYes, idNo, idCancel}; break;
    case mfYesNo: r.Buttons = {idYes, idNo}; break;
    case mfRetryCancel: r.Buttons = {idRetry, idCancel}; break;
    default: r.Buttons = {idOk}; break;
    }
    switch (flags & 0xF0) {
    case mfIconError: r.Icon = TMessageIcon::Error; break;
    case mfIconQuestion: r.Icon = TMessageIcon::Question; break;
    case mfIconWarning: r.Icon = TMessageIcon::Warning; break;
    case mfIconInformation: r.Icon = TMessageIcon::Information; break;
    default: r.Icon = TMessageIcon::None; break;
    }
    // For 292 (0x124) this gives 1, which among Yes and No is No.
    const size_t def = (flags >> 8) & 0xF;
    r.DefaultButton = def < r.Buttons.size() ? r.Buttons[def] : r.Buttons.front();
    return r;
}

const TUiServices& Ui()
{
    TUiServices& s = Current();
    // Messages alone tells whether the set is filled, so an installed set without it would be
    // overwritten here.
    if (!s.Messages)
        s = QtUiServices();
    return s;
}

TUiServices SetUiServices(const TUiServices& services)
{
    // Must be a copy: Ui() returns a reference to the very object that the next line overwrites.
    const TUiServices old = Ui();
    Current() = services;
    return old;
}

// The former state is read before the cursor is switched on, so an inner scope finds it busy and
// leaves it busy for the outer one.
TBusyCursorScope::TBusyCursorScope() : wasBusy_(Ui().Cursor->Busy())
{
    Ui().Cursor->SetBusy(true);
}

TBusyCursorScope::~TBusyCursorScope()
{
    Ui().Cursor->SetBusy(wasBusy_);
}
