#pragma once

// The fixed texts of receive mode, each written once.

// The Receive command while receive mode is off and while it is on.
inline constexpr char kReceiveCaption[] = "Receive";
inline constexpr char kReceiveHint[] = "Start receiving faxes";
inline constexpr char kStopCaption[] = "STOP";
inline constexpr char kStopHint[] = "Stop receiving faxes";

// The status line.
inline constexpr char kStartingStatus[] = "Starting receive mode...";
inline constexpr char kResetStatus[] = "Sending reset string...";
inline constexpr char kAfterResetStatus[] = "Sending AFTER reset string...";
inline constexpr char kFromText[] = " from: ";
inline constexpr char kPageText[] = ", page ";
// A status text holding this word (in any case) is not shown.
inline constexpr char kAbortWord[] = "ABORT";

// Messages.
inline constexpr char kNoModemText[] = "No modem found on COM";
inline constexpr char kReceiveFailedText[] = "Failed to receive incoming fax:";
inline constexpr char kUnknownErrorText[] = "Unknown error";
inline constexpr char kNotListedText[] =
    "A fax was received into the file %1, but it could not be added to the list of "
    "received faxes:";
inline constexpr char kPrintFailedText[] = "The received fax %1 could not be printed:";

// The notice window.
inline constexpr char kStartingFormCaption[] = "Starting Receive mode...";
inline constexpr char kReadyLine1[] = "Morvane is in receive mode now";
inline constexpr char kReadyLine2[] = "To end receive mode, press the STOP button";
inline constexpr char kReadyLine3[] = "While in receive mode, sending faxes is not possible";
inline constexpr char kStartingText[] = "Please wait while fax receive mode is started.....";
inline constexpr char kOkText[] = "Ok";
