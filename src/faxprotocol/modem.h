#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/faxclock.h"

struct FaxSession;
enum TFaxClass : uint8_t;

// The modem record every session owns beside its FaxData and its PageFile,
// and the command layer: commands with their pauses, reply lines, the modal
// command wait of set-up and probes, the fax-class and speed probes.

// Engine timing constants.
constexpr uint16_t kCharDelayMs = 0;          // between the characters of a command
constexpr uint16_t kCommandDelayMs = 100;     // before every command
constexpr uint16_t kFrameCommandDelayMs = 40; // before AT+FRH=3, AT+FTH=3, AT+FTM=, AT+FRM=
constexpr uint16_t kFrameDelayMs = 20;        // before a Class 1 frame
constexpr uint16_t kTurnaroundDelayMs = 200;
constexpr uint16_t kDtrDelayMs = 500;
constexpr uint16_t kGuardDelayMs = 1000; // around "+++"
constexpr int32_t kBaudSwitchTicks = 9;
constexpr int32_t kSpeedListTicks = 36;
constexpr int32_t kPostPageTicks = 54;
constexpr uint16_t kReplyTimeoutTicks = 182;
constexpr uint16_t kTransmitTimeoutTicks = 1092;

constexpr std::size_t kReplyLineMax = 128;
constexpr std::size_t kClass2CommandMax = 13;

constexpr uint8_t DLE = 0x10;
constexpr uint8_t ETX = 0x03;

// Speeds of the Class 1 speed table, index 1..6 (0-based in the flag arrays).
constexpr int kSpeedCount = 6;

// Slots of ModemData::Class2Commands.
enum Class2Slot {
    c2Class = 0,
    c2ModelQuery,
    c2MakerQuery,
    c2RevisionQuery,
    c2Capabilities,
    c2LocalId,
    c2SessionParams,
    c2ConnectReply,
    c2RemoteCapsReply,
    c2SessionParamsReply,
    c2TsiReply,
    c2CsiReply,
    c2PageStatusReply,
    c2HangupReply,
    c2SlotCount
};

struct ModemData {
    bool MorePages = false;
    bool CallFine = false;
    bool CallWide = false;
    bool CallECM = false;
    bool RemoteFine = false;
    bool RemoteWide = false;
    bool FinalFrame = false;
    bool ToneDial = true;
    bool Initialised = false;
    bool AtInitBaud = false;
    bool CfrSeen = false;
    bool BlindDial = false;
    bool DetectBusy = true;
    char EcChar = '0';
    char ResolutionChar = '0';
    char PrevResolutionChar = '0';
    char FaxAndDataChar = '0';
    uint8_t ScanTimeCode = 0;
    uint8_t LastFcf = 0;
    uint8_t LineMatch = 0;
    uint8_t FrameMatch = 0;
    uint16_t ReplyTimeout = kReplyTimeoutTicks;
    uint16_t TransmitTimeout = kTransmitTimeoutTicks;
    uint16_t DesiredBPS = 9600;
    uint16_t SpeedIndex = 0;
    int16_t ScanMinimum = 0;
    uint16_t HangupCode = 0;
    uint16_t TrainErrors = 0;
    uint16_t TryCount = 0;
    int32_t DialWait = 1092;
    int32_t AnswerOnRing = 1;
    int32_t RingCount = 0;
    int32_t BPS = 0;
    int32_t NormalBaud = 0;
    int32_t InitBaud = 0;
    std::array<std::string, c2SlotCount> Class2Commands;
    std::string SpeedString; // at most 3
    std::string InitString = "ATE0Q0V1X4S0=0S2=43";
    std::string ModemInit;  // at most 40
    std::string DialPrefix; // at most 40
    std::string ReplyLine;  // at most 128
    TickTimer ReplyTimer;
    std::array<bool, kSpeedCount> ModemSpeeds{};
    std::array<bool, kSpeedCount> RemoteSpeeds{};
    // T.30 recording-length bits (19-20, octet-3 mask 0x0C) of the last DIS
    // received; until one arrives, unlimited length.
    uint8_t RemoteLength = 0x08;
    // A received Class 1 frame byte after DLE (a doubled DLE or the DLE ETX end).
    bool FrameDle = false;
    // What the port's XON/XOFF is used for now (XonXoffUse).
    uint8_t XonXoffUse = 0;
};

enum XonXoffUse : uint8_t {
    xuNone = 0,
    xuPaced = 1,     // the modem's XOFF/XON pace our output
    xuThrottled = 2, // our XOFF/XON throttle the modem's input
};

int CreateModemData(std::unique_ptr<ModemData>& data);
int DisposeModemData(std::unique_ptr<ModemData>& data);

// Commands and replies.
int PutModemString(FaxSession& session, const std::string& text);
int SendCommand(FaxSession& session, const std::string& command);
int SendFrameCommand(FaxSession& session, const std::string& command);
int SendFrhCommand(FaxSession& session);
int SendFthCommand(FaxSession& session);
void ExpectReply(FaxSession& session);
bool ReadReplyLine(FaxSession& session, std::string& line);
void AddReplyChar(std::string& line, char c);
bool MatchStep(uint8_t& state, char c, const std::string& pattern);

// Reply tests on ReplyLine.  A result is recognised only at the start of the
// line and as a whole word, so a station identifier or an information line
// that merely contains one of the words does not count.
bool LineStartsWithResult(const std::string& line, const std::string& result);
bool ReplyIsOk(const ModemData& m);
bool ReplyIsConnect(const ModemData& m);
bool ReplyIsNoCarrier(const ModemData& m);
bool ReplyIsError(const ModemData& m);
bool ReplyIsHangup(const ModemData& m);
bool LineIsOk(const std::string& line);
bool LineIsError(const std::string& line);

uint16_t ParseHangupCode(const ModemData& m);
void StripReplyPrefix(std::string& line);
void DrainInput(FaxSession& session);
bool ModemCommand(FaxSession& session, const std::string& command);
void ResetModemByDtr(FaxSession& session);

// Pacing of our output by the modem's XOFF/XON.  Page data and the training
// check are paced with software flow control, and on a port without modem-
// control lines (a pseudo-terminal) whatever the settings say: no CTS holds
// our output back there, and soft modems pace their DTE with XOFF/XON only.
// On such a port the frames we send are paced too.  While the pacing is on,
// the modem's XOFF and XON never reach our input; the pacing goes off before
// the modem hands us frames or page data ("AT+FRH=3", "AT+FRM=").
void PaceOutputOn(FaxSession& session, bool frame);
void PaceOutputOff(FaxSession& session);

// Set-up and probing.
void SetModemInitString(FaxSession& session, const std::string& text);
void SetBaudSwitching(FaxSession& session, int32_t initBaud, int32_t normalBaud, bool switchNow);
void SwitchBaud(FaxSession& session, bool toNormal);
bool QueryFaxClasses(FaxSession& session, bool& class1, bool& class2, bool reset, bool& class20);
// The class flags of a "+FCLASS=?" list ("0,1,2", "1,2,2.0", "(0-2)" ...).
void ParseFaxClassList(const std::string& list, bool& class1, bool& class2, bool& class20);
TFaxClass DetectFaxClass(FaxSession& session, TFaxClass cls);
void BuildClass2Commands(FaxSession& session, bool class20);
std::string MakeClass2Command(const std::string& text);
std::string MakeClass2Reply(const std::string& text);
char RateDigit(const FaxSession& session);
void QueryClass1Speeds(FaxSession& session, bool sending);
// The speed flags and index of a "+FTM=?" / "+FRM=?" list.
void ParseClass1SpeedList(const std::string& list, std::array<bool, kSpeedCount>& speeds, uint16_t& speedIndex);

// Helpers of the send and receive engines.
uint8_t ReverseBits(uint8_t b);
// The current local date and time as a packed file date (0 outside 1980..2099).
uint32_t FileDateNow();
void TrimControls(std::string& text);
void TrimStationId(std::string& text);
std::string PadRight(const std::string& text, char c, std::size_t length);
std::string ForceDefaultExtension(const std::string& name, const std::string& extension);
