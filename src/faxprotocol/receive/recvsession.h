#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "faxprotocol/faxsession.h"
#include "faxprotocol/modem.h"

// The receive side of the fax engine: one receive session per receive
// component.  The session is the shared head (call and modem records) with the
// receive fields behind it; the receive machine finds it in the port's session
// slot.
//
// Received pages go into a fax image file that is consistent on disk after
// every completed page: the file header counts the pages already closed and
// each closed page's header carries its data length; the page being received
// has a header of length 0 until it ends.

// What the next page start does.
enum ReceivePageKinds : uint8_t {
    rpkOther = 0,
    rpkOtherStatus = 1,
    rpkNextPage = 2, // next page of the same file
    rpkNewFile = 3,  // first page of a call, or a new document
    rpkEndOfDocument = 4,
};

struct ReceiveSession : FaxSession {
    bool OneFax = false;
    bool ConstantStatus = false;
    bool FirstStatusSent = false;
    uint8_t LastByte = 255; // previous page byte for DLE handling; 255 = none
    uint8_t ReceivePageKind = rpkNewFile;
    uint8_t ReceiveState = 1;

    // Where the header of the page being received starts (the end of the
    // last page kept): a dropped page is cut off there.
    long PageStart = 0;
    // A page was started and not yet closed or dropped: only such a page is
    // counted when a failed call closes its file.
    bool PageInProgress = false;
    // The page number being closed, while CloseReceivedPage rewrites its header.
    int32_t PageInProgressAt = 0;
    // Class 1 frame reading: a CONNECT in a frame-reading state starts a
    // frame; its bytes go to the frame collector, never to the line matcher.
    bool InFrame = false;
    // The reply line was completed and handed to its state.
    bool LineDone = false;
    // Training check: a DLE was the last byte taken; the matcher of a
    // "NO CARRIER" that ends it without DLE ETX.
    bool TcfDle = false;
    uint8_t TcfEndMatch = 0;
    // When the last RING came (ms of MsClock), for the ring count of one caller.
    uint32_t LastRingMs = 0;
    bool RingSeen = false;
};

// A ring more than this long after the previous one belongs to a new caller.
constexpr uint32_t kRingGapMs = 8000;

int CreateReceiveSession(std::unique_ptr<ReceiveSession>& session, const std::string& stationId, int32_t port,
                         FaxNoticeSink* window);
int DisposeReceiveSession(std::unique_ptr<ReceiveSession>& session);

// The session of the port's session slot (null when none is kept there).
ReceiveSession* ReceiveSessionOfPort(int32_t port);

// Page data from the modem: True when the page's data ended (DLE ETX) or a
// write failed (LastError then holds the reported code).
bool ReceivePageData(ReceiveSession& session);
bool AddReceivedByte(ReceiveSession& session, uint8_t c);
void FlushReceiveBuffer(ReceiveSession& session);

// Creates the received file (named through FXM_FAXNAME, exclusively) with its
// file header.  False with the failure's code in LastError.
bool CreateReceivedFile(ReceiveSession& session);
// Page start by ReceivePageKind, after Page was advanced: 0 or the reported code.
int BeginReceivedPage(ReceiveSession& session);
// Ends the page being received: counted, its length written, the file header
// brought up to date.  0 or a code (I/O results positive, -160, -100).
int CloseReceivedPage(ReceiveSession& session);
int RewriteReceivedFileHeader(ReceiveSession& session);
int RewriteReceivedPageHeader(ReceiveSession& session, int32_t page, const std::array<uint8_t, 16>& header);
// Drops the page being received: the file is cut where its header began and
// the page number goes back, so the next page takes its number.  0 or the code.
int TruncateAtPage(ReceiveSession& session);
// Closes the received file; on a failed call a started page is closed first
// (as it stands).  FaxFile is left to the caller.
void CloseReceivedFile(ReceiveSession& session, bool closePage);

void HangUpReceive(ReceiveSession& session);
