#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faxprotocol/faxsession.h"
#include "faxprotocol/modem.h"

struct ConverterState;

// The send side of the fax engine: one send session per send component.  The
// session is the shared head (call and modem records) with the send fields
// behind it; the send machine finds it in the port's session slot.
//
// Page output: every byte a page or frame puts on the line goes through here,
// DLE doubled for page data, the blank lines and zero fill at the top of each
// page, the header line drawn in the fax font, and the minimum coded line
// length of the call.

// The blank line at the top of every page: a 16-bit EOL and an all-white
// 1728-pixel line, in the file's bit order.
inline constexpr uint8_t kBlankLine[6] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};

// Page data goes out in blocks of up to this many bytes, and only while the
// port's output buffer has this much room.
constexpr int kOutRoomBytes = 4096;
// Blank lines at the top of every page, above the header line.
constexpr int kTopBlankLines = 8;

struct SendSession : FaxSession {
    bool SafeMode = true;
    uint16_t MaxSendCount = 50;    // blocks or line records queued per output-free event
    uint16_t BufferMinimum = 1000; // output level up to which page data is queued
    int32_t PageRetries = 0;       // Class 2/2.0 retransmissions asked for in this fax
    int32_t PageRetryLimit = 2;
    ConverterState* TextReader = nullptr; // owned: header line and text covers
    uint8_t SendState = 0;
    std::string HeaderLine; // at most 255, with its macros
    std::FILE* CoverText = nullptr;
    bool CoverOpen = false;

    // Class 1 frame reading: a CONNECT after "AT+FRH=3" (or the dial) starts a
    // frame; its bytes go to the frame collector, never to the line matcher.
    bool FrameExpected = false;
    bool InFrame = false;
    bool FrameFresh = false; // the frame's first byte is still to come
    // Class 2.0: a "+FPS:" page status asked for a retransmission.
    bool RetransmitAsked = false;
    // Stuffed bytes that waited for room in the output buffer.
    std::vector<uint8_t> PendingOut;
    bool CoverEndQueued = false;
    // Faxes that ended with the remote's confirmation in this session.
    int32_t FaxesSent = 0;
    // The bytes of the page being sent handed to the port so far (header
    // and fill included), and when the first of them was (MsClock): what the
    // line may still have to carry when the port has given them all away.
    int64_t PageOutBytes = 0;
    uint32_t PageOutStartMs = 0;
    // Class 1: the remote's DIS came in this call, and our DCN went (or was
    // begun): a call that fails after the DIS still ends with one DCN.
    bool DisSeen = false;
    bool DcnSent = false;
    // The state in which the fax failed.
    uint8_t FailedState = 0;

    ~SendSession();
};

// The four built-in init strings (X1 blind without busy detection, X2
// neither, X3 both, X4 busy detection only).
std::string BuiltInInitString(bool blindDial, bool detectBusy);

int CreateSendSession(std::unique_ptr<SendSession>& session, const std::string& stationId, int32_t port,
                      FaxNoticeSink* window);
int DisposeSendSession(std::unique_ptr<SendSession>& session);
void SetSessionBlindDial(SendSession& session, bool value);
void SetSessionDetectBusy(SendSession& session, bool value);
void SetSessionHeaderLine(SendSession& session, const std::string& text);

// The session of the port's session slot (null when none is kept there).
SendSession* SendSessionOfPort(int32_t port);

// Files.  Results: 0, a positive I/O result of the run-time library, or a
// negative error code (-8001 for a file that is not a fax image file).
int OpenSendFile(SendSession& session, const std::string& name);
void CloseSendFiles(SendSession& session);
// Reads the 16-byte header of the page the data file is positioned at.
int ReadSessionPageHeader(SendSession& session);
int NextPageOrFile(SendSession& session);
bool MorePagesToSend(const SendSession& session);
int OpenCover(SendSession& session);
// Puts the data back at the start of the page being sent (a retransmission).
int RewindCurrentPage(SendSession& session);

// Page output.
void SendStuffedBlock(SendSession& session, const uint8_t* bytes, std::size_t count);
void SendCodedLine(SendSession& session, const uint8_t* bytes, std::size_t count);
void SendBlankLines(SendSession& session, int count);
void PadToBufferMinimum(SendSession& session);
int ReadSendLineRecord(SendSession& session);

// The top of every page: blank lines, zero fill and the header line.  0 or
// the font's error code.
int SendPageTop(SendSession& session);
// One output-free event of a text cover: lines while the buffer has room.
// 0 while lines remain, 1 at the end of the text (end of page queued), or a
// negative error code (an I/O failure as its negated I/O result).
int SendTextCoverLines(SendSession& session);
// One output-free event of page data.  0 while the page goes on, 1 when it is
// complete (end queued), or a negative error code (-8001: the page is
// shorter than its header says).
int SendPageData(SendSession& session);

void HangUpSend(SendSession& session);
