#pragma once
// What a modal window's exec() returns: the button that ended it. Closing a
// window any other way (Escape, the title bar) counts as Cancel.

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
};
