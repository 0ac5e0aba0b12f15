#pragma once
// Every modal dialog that the editing windows open (paragraph, spell check,
// phone book, template browser and editor) is shown through here, so that a
// test can play the user instead of running the dialog's own loop.

#include <functional>

class QDialog;

namespace editcmd {

using TModalRunner = std::function<int(QDialog&)>;

// Shows the dialog modally and gives its result.
int ShowModal(QDialog& dialog);

// Puts runner in place of the dialogs' own loop (empty: the own loop again);
// gives the previous one.
TModalRunner SetModalRunner(TModalRunner runner);

} // namespace editcmd
