#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "faxprotocol/modem.h"

// Class 1: the engine speaks T.30 itself.  It builds the HDLC control frames
// that the modem sends after "AT+FTH=3", reads those the modem delivers after
// "AT+FRH=3" and sends the training check after "AT+FTM=".  Frames towards the
// modem are address, control, FCF and FIF, every DLE doubled, ended by DLE
// ETX; the modem adds the flags and the frame check sequence.

// Facsimile control fields as sent (low bit = T.30 "X" bit).
constexpr uint8_t fcfTSI = 0x43;
constexpr uint8_t fcfDCS = 0x83;
constexpr uint8_t fcfMPS = 0x4F;
constexpr uint8_t fcfEOP = 0x2F;
constexpr uint8_t fcfDCN = 0xFB;
constexpr uint8_t fcfCSI = 0x40;
constexpr uint8_t fcfDIS = 0x80;
constexpr uint8_t fcfCFR = 0x84;
constexpr uint8_t fcfFTT = 0x44;
constexpr uint8_t fcfMCF = 0x8C;
// Received frames are recognised by FCF with the X bit cleared.
constexpr uint8_t fcfRxCSI = 0x40;
constexpr uint8_t fcfRxTSI = 0x42;
constexpr uint8_t fcfRxFTT = 0x44;
constexpr uint8_t fcfRxRTN = 0x4C;
constexpr uint8_t fcfRxDIS = 0x80;
constexpr uint8_t fcfRxDCS = 0x82;
constexpr uint8_t fcfRxCFR = 0x84;
constexpr uint8_t fcfRxDCN = 0xFA;
constexpr uint8_t fcfRxMCF = 0x8C;
constexpr uint8_t fcfRxRTP = 0xCC;
constexpr uint8_t fcfRxMPS = 0x4E;
constexpr uint8_t fcfRxEOP = 0x2E;

constexpr uint8_t kFrameAddress = 0xFF;
constexpr uint8_t kControlFinal = 0x13;
constexpr uint8_t kControlNotFinal = 0x03;

// One row of the speed table (SpeedIndex 1..6).  DIS and DCS masks are the
// octet-2 values of T.30 bits 11-14 (data signalling rate).
struct Class1Speed {
    int32_t Bps;
    const char* Modulation; // the AT+FTM= / AT+FRM= code
    uint8_t DisMask;
    uint8_t DcsMask;
};
extern const std::array<Class1Speed, kSpeedCount> kClass1Speeds;
// The table row of a SpeedIndex; any index outside 1..6 gives the 9600 row.
const Class1Speed& SpeedRow(int speedIndex);

// The modulation for page data after a successful training check: V.17 sends
// image data with its short training sequence (146, 122, 98, 74); a receiver
// that trained on the long sequence expects the short one for the page.  The
// V.27 ter and V.29 codes are the same for both.
std::string PageModulation(const std::string& speedString);

// Minimum scan-line times (ScanTimeCode 0..7) and their DCS octet-3 masks.
struct ScanTimeRow {
    uint8_t MsNormal;
    uint8_t MsFine;
    uint8_t DcsNormal;
    uint8_t DcsFine;
};
extern const std::array<ScanTimeRow, 8> kScanTimes;
// ScanTimeCode of T.30 bits 21-23 (octet 3 and 0x70) of a DIS or DCS.
uint8_t ScanTimeCodeOf(uint8_t octet3);

// Frame output.
void StartFrame(FaxSession& session, bool final);
void EndFrame(FaxSession& session);
// Queues one frame byte; a DLE is doubled.
void PutFrameByte(FaxSession& session, uint8_t b);
void SendCommandFrame(FaxSession& session, uint8_t fcf);
void SendTsiFrame(FaxSession& session);
void SendCsiFrame(FaxSession& session);
// The four FIF octets of our DIS (receive side) or DCS (send side).
std::array<uint8_t, 4> CapabilityOctets(FaxSession& session, bool isDIS);
void SendCapabilityFrame(FaxSession& session, bool isDIS);
void SendTrainingCheck(FaxSession& session);
// Bytes of the training check at the call's BPS.
int TrainingCheckLength(int32_t bps);
// The 20-byte identifier field for a station id: right-aligned, reversed.
std::string StationIdField(const std::string& stationId);

// Frame input.  A response reader appends the bytes that follow "CONNECT"
// with CollectFrameByte, which tells when the frame's DLE ETX has arrived
// (a doubled DLE followed by 0x03 is data, not the end); the frame is then
// in ReplyLine exactly as the modem sent it, for ParseHdlcFrame.
bool CollectFrameByte(ModemData& m, uint8_t c);
// The frame of ReplyLine with the modem's framing removed: from its 0xFF,
// DLEs undoubled, DLE ETX and a valid frame check sequence cut off.
std::string UnwrapHdlcFrame(const std::string& raw);
// HDLC frame check sequence (CRC-16/X.25) over data, as the two bytes sent.
uint16_t HdlcFcs(const uint8_t* data, std::size_t n);

int ParseHdlcFrame(FaxSession& session, bool& retrain, bool& final);
void DecodeCapabilities(FaxSession& session, bool isDIS, uint8_t octet2, uint8_t octet3);
void DecodeClass2Params(FaxSession& session, const std::string& params);
void ScanLineBytes(FaxSession& session);
bool StepDownSpeed(FaxSession& session);
