#pragma once

// The status line while receive mode waits and receives: the component's
// status text, and during a call the sender and the page.

#include <string>

#include <QString>

// A remote station identifier as the status line may show it: control
// characters become blanks, blanks at both ends go, and a backslash is
// written as the label's escape for one, so that an identifier cannot change
// the line's style or break it.
QString StatusLineStationId(const std::string& remoteId);

// StripBlanks(statusText), then " from: " + the identifier + ", page " + page
// when there is an identifier; empty when the text holds "abort" in any case.
QString ReceiveStatusText(const std::string& statusText, const std::string& remoteId, int page);
