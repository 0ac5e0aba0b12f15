#pragma once

// The fax components that the program's windows own: a send component that
// sends fax files to numbers and a receive component that answers calls and
// receives faxes into new fax files.  Both own an engine session, link a port
// component, a status display and a history log, and turn the engine's
// notices into events on the user-interface thread.
//
// The engine runs on the port's dispatch thread; its notices reach the
// component through an INoticeSink (the program plugs in the Qt bridge; with
// none plugged in, handlers run at once on the engine's thread, which is what
// single-threaded code and tests want).  Every event runs inside a notice
// handler while the engine waits for it (at most 1000 ms).

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/componentowner.h"
#include "platform/base/fxerrors.h"
#include "platform/base/controltypes.h" // TPosition
#include "faxprotocol/faxsession.h"
#include "platform/notices/noticesink.h"
#include "platform/serial/fxcomport.h"

struct SendSession;
struct ReceiveSession;
class TFxAbstractFaxStatus;
class TFxFaxLog;
class TFxCustomAbstractFax;

// A set of fax classes as ProbeFaxClasses reports them.
using FaxClassSet = uint8_t;
constexpr FaxClassSet fcsClass1 = 4;
constexpr FaxClassSet fcsClass2 = 8;
constexpr FaxClassSet fcsClass2_0 = 16;

class TFxCustomAbstractFax : public TFxOwnedComponent, private FaxNoticeSink {
public:
    using TFaxStatusEvent = std::function<void(TFxCustomAbstractFax* CP, bool First, bool Last)>;
    using TFaxLogEvent = std::function<void(TFxCustomAbstractFax* CP, TFaxLogCode LogCode)>;
    using TFaxErrorEvent = std::function<void(TFxCustomAbstractFax* CP, int32_t ErrorCode)>;
    using TFaxFinishEvent = std::function<void(TFxCustomAbstractFax* CP, int32_t ErrorCode)>;
    using TFaxAcceptEvent = std::function<void(TFxCustomAbstractFax* CP, bool& Accept)>;
    using TFaxNameEvent = std::function<void(TFxCustomAbstractFax* CP, std::string& Name)>;
    using TFaxNextEvent = std::function<void(TFxCustomAbstractFax* CP, std::string& APhoneNumber, std::string& AFaxFile,
                                             std::string& ACoverFile)>;

    ~TFxCustomAbstractFax() override;

    // Where notices go; null: handled at once on the engine's thread.  Not
    // owned.  Changing it while a session runs raises EInternal: the engine
    // may be inside the old one.
    void SetNoticeSink(INoticeSink* sink);

    TFxCustomComPort* ComPort() const { return comPort_; }
    void SetComPort(TFxCustomComPort* port);
    TFxAbstractFaxStatus* StatusDisplay() const { return statusDisplay_; }
    void SetStatusDisplay(TFxAbstractFaxStatus* display);
    TFxFaxLog* FaxLog() const { return faxLog_; }
    void SetFaxLog(TFxFaxLog* log);
    const std::string& FaxFile() const { return faxFile_; }
    void SetFaxFile(const std::string& name) { faxFile_ = CutText(name, kFileNameMax); }

    // Ends the call of a running session (status 42, error -6005); nothing
    // without one.  The cancel runs on the port's dispatch thread.
    void AbortSession();
    bool SessionRunning() const;

    TFaxStatusEvent OnFaxStatus;
    TFaxLogEvent OnFaxLog;
    TFaxErrorEvent OnFaxError;
    TFaxFinishEvent OnFaxFinish;

    void Notification(TFxOwnedComponent* AComponent, TOperation Operation) override;
    // After loading from a window definition: a definition without the
    // streamed marker gets a status interval of 1 second.
    void Loaded();
    // The streamed marker ("FakeProperty"): reading stores it, writing gives 1.
    void ReadFakeProperty(int32_t value) { fakeStored_ = value; }
    int32_t WriteFakeProperty()
    {
        fakeStored_ = 1;
        return 1;
    }

    // The notice table: runs one notice as the hidden window of the
    // component did.  Public for the bridge and tests.
    intptr_t HandleNotice(uint16_t msg, int32_t wParam);

protected:
    explicit TFxCustomAbstractFax(TFxComponentOwner* Owner);

    virtual void DoStatus(TFxCustomAbstractFax* CP, bool First, bool Last);
    virtual void DoLog(TFxCustomAbstractFax* CP, TFaxLogCode LogCode);
    virtual void DoError(TFxCustomAbstractFax* CP, int32_t ErrorCode);
    virtual void DoFinish(TFxCustomAbstractFax* CP, int32_t ErrorCode);
    virtual void DoAccept(TFxCustomAbstractFax*, bool&) {}
    virtual void DoFaxName(TFxCustomAbstractFax*, std::string&) {}
    virtual void DoNextFax(TFxCustomAbstractFax*, std::string&, std::string&, std::string&) {}

    // Missing port -1005, network port -1009, output buffer below 8192 -3006;
    // otherwise the session is put on the port (opening it when AutoOpen).
    void CheckFaxPort();
    // Refuses a start while a session runs, checks the port, starts.
    void StartKind(PrepareProc prepare, PortTriggerProc machine);
    // Stops a running session and unregisters its machine, with no further
    // notice to this component.  The kind destructors call it before they
    // free their session.
    void StopSession();
    // The engine's side of the notices: what the session is created with.
    FaxNoticeSink* NoticeWindow() { return this; }
    // Joins the owner's list once the component is complete.
    void Register() { InsertIntoOwner(); }

    FaxSession* FaxSession_ = nullptr; // owned by the kind
    uint8_t SessionKind = 0;           // 0 none, 1 send, 2 receive
    FaxClassSet ClassSetCache = 0;

private:
    intptr_t RunNotice(uint16_t msg, int32_t wParam);
    NoticeReply SendNotice(FaxSession& session, uint16_t msg, int32_t wParam) override;
    void PostNotice(FaxSession& session, uint16_t msg, int32_t wParam) override;
    TFxAbstractFaxStatus* FindStatusDisplay() const;
    TFxFaxLog* FindFaxLog() const;

    INoticeSink* noticeSink_ = nullptr;
    DirectNoticeSink direct_;
    // Cleared when the component goes: a notice that runs late finds it gone.
    std::shared_ptr<TFxCustomAbstractFax*> self_;
    // What the handler of the notice in hand gives back to the engine.
    struct Answer {
        std::string Phone, Fax, Cover, Name;
    };
    Answer* answer_ = nullptr;

    TFxCustomComPort* comPort_ = nullptr;
    TFxAbstractFaxStatus* statusDisplay_ = nullptr;
    TFxFaxLog* faxLog_ = nullptr;
    std::string faxFile_;
    int32_t fakeStored_ = 0;
};

class TFxAbstractFax : public TFxCustomAbstractFax {
public:
    int32_t InitBaud() const;
    void SetInitBaud(int32_t value);
    int32_t NormalBaud() const;
    void SetNormalBaud(int32_t value);
    TFaxClass FaxClass() const;
    void SetFaxClass(TFaxClass value);
    std::string ModemInit() const;
    void SetModemInit(const std::string& value);
    std::string StationID() const;
    void SetStationID(const std::string& value);
    bool AbortNoConnect() const { return Option(foAbortNoConnect); }
    void SetAbortNoConnect(bool v) { SetOption(foAbortNoConnect, v); }
    bool ExitOnError() const { return Option(foExitOnError); }
    void SetExitOnError(bool v) { SetOption(foExitOnError, v); }
    bool SoftwareFlow() const { return Option(foSoftwareFlow); }
    void SetSoftwareFlow(bool v) { SetOption(foSoftwareFlow, v); }
    uint16_t StatusInterval() const;
    void SetStatusInterval(uint16_t seconds);
    uint16_t DesiredBPS() const;
    void SetDesiredBPS(uint16_t value);
    bool DesiredECM() const;
    void SetDesiredECM(bool value);
    std::string FaxFileExt() const;
    void SetFaxFileExt(const std::string& value);

    // The classes the modem offers; while a session runs, those of the last probe.
    FaxClassSet ProbeFaxClasses();
    uint16_t StatusCode() const;
    std::string StatusText(int Code) const { return LoadStatusText(Code); }
    std::string RemoteStationID() const;
    int32_t LastErrorCode() const;
    uint16_t NegotiatedBPS() const;
    bool NegotiatedFine() const;
    bool NegotiatedWide() const;
    bool NegotiatedECM() const;
    uint16_t LastHangupCode() const;
    uint16_t ProgressPageCount() const;
    uint16_t ProgressPageNumber() const;
    int32_t ProgressBytes() const;
    int32_t ProgressPageSize() const;

protected:
    using TFxCustomAbstractFax::TFxCustomAbstractFax;

private:
    bool Option(uint16_t bit) const;
    void SetOption(uint16_t bit, bool value);
};

class TFxCustomReceiveFax : public TFxAbstractFax {
public:
    explicit TFxCustomReceiveFax(TFxComponentOwner* Owner);
    ~TFxCustomReceiveFax() override;

    void StartReceiveSession();

    uint16_t AnswerOnRing() const;
    void SetAnswerOnRing(uint16_t value);
    bool FaxAndData() const;
    void SetFaxAndData(bool value);
    bool OneFax() const;
    void SetOneFax(bool value);
    bool ConstantStatus() const;
    void SetConstantStatus(bool value);
    std::string DestinationDir() const;
    void SetDestinationDir(const std::string& value);

    TFaxAcceptEvent OnFaxAccept;
    TFaxNameEvent OnFaxName;

protected:
    void DoAccept(TFxCustomAbstractFax* CP, bool& Accept) override;
    void DoFaxName(TFxCustomAbstractFax* CP, std::string& Name) override;

    uint8_t NamingMode = 1; // 1 counted, 2 dated, other: a fixed name

private:
    std::unique_ptr<ReceiveSession> session_;
};

class TFxReceiveFax : public TFxCustomReceiveFax {
public:
    using TFxCustomReceiveFax::TFxCustomReceiveFax;
};

class TFxCustomSendFax : public TFxAbstractFax {
public:
    explicit TFxCustomSendFax(TFxComponentOwner* Owner);
    ~TFxCustomSendFax() override;

    void StartSendSession();

    bool BlindDial() const;
    void SetBlindDial(bool value);
    bool DetectBusy() const;
    void SetDetectBusy(bool value);
    bool ToneDial() const;
    void SetToneDial(bool value);
    std::string DialPrefix() const;
    void SetDialPrefix(const std::string& value);
    uint16_t DialWait() const;
    void SetDialWait(uint16_t seconds);
    uint16_t DialAttempts() const;
    void SetDialAttempts(uint16_t value);
    uint16_t DialRetryWait() const;
    void SetDialRetryWait(uint16_t seconds);
    uint16_t MaxSendCount() const;
    void SetMaxSendCount(uint16_t value);
    uint16_t BufferMinimum() const;
    void SetBufferMinimum(uint16_t value);
    std::string HeaderLine() const;
    void SetHeaderLine(const std::string& value);
    const std::string& CoverFile() const { return coverFile_; }
    void SetCoverFile(const std::string& value) { coverFile_ = CutText(value, kFileNameMax); }
    const std::string& PhoneNumber() const { return phoneNumber_; }
    void SetPhoneNumber(const std::string& value) { phoneNumber_ = CutText(value, kFileNameMax); }
    bool SafeMode() const;
    void SetSafeMode(bool value);
    uint16_t DialAttempt() const;
    std::string HeaderSender() const;
    void SetHeaderSender(const std::string& value);
    std::string HeaderRecipient() const;
    void SetHeaderRecipient(const std::string& value);
    std::string HeaderTitle() const;
    void SetHeaderTitle(const std::string& value);

    TFaxNextEvent OnFaxNext;

protected:
    void DoNextFax(TFxCustomAbstractFax* CP, std::string& Phone, std::string& Fax, std::string& Cover) override;

    bool ServedOnce = false;

private:
    std::unique_ptr<SendSession> session_;
    std::string coverFile_;
    std::string phoneNumber_;
};

class TFxSendFax : public TFxCustomSendFax {
public:
    using TFxCustomSendFax::TFxCustomSendFax;
};

// Base of a status display.  A descendant draws the figures; it makes its
// window in its own constructor (CreateDisplay) and drops it in its own
// destructor (DestroyDisplay), since a base cannot call into a descendant
// that is not yet, or no longer, there.
class TFxAbstractFaxStatus : public TFxOwnedComponent {
public:
    explicit TFxAbstractFaxStatus(TFxComponentOwner* Owner);
    ~TFxAbstractFaxStatus() override;

    virtual void UpdateDisplay(bool First, bool Last) = 0;

    TPosition Position() const { return position_; }
    void SetPosition(TPosition value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TFxCustomAbstractFax* Fax() const { return fax_; }
    void SetFax(TFxCustomAbstractFax* fax) { fax_ = fax; }

    void Notification(TFxOwnedComponent* AComponent, TOperation Operation) override;

protected:
    virtual void CreateDisplay() {}
    virtual void DestroyDisplay() {}
    // True once the descendant's window exists: option changes go to it.
    virtual bool HasDisplay() const { return false; }
    virtual void ApplyDisplayOptions() {}

private:
    TPosition position_ = poScreenCenter;
    bool ctl3D_ = true;
    bool visible_ = false;
    TFxCustomAbstractFax* fax_ = nullptr;
};

// Appends one line to a plain-text history file for every log event of the
// fax component it is linked to.
class TFxFaxLog : public TFxOwnedComponent {
public:
    explicit TFxFaxLog(TFxComponentOwner* Owner);

    const std::string& FaxHistoryName() const { return historyName_; }
    void SetFaxHistoryName(const std::string& name) { historyName_ = CutText(name, kFileNameMax); }
    TFxCustomAbstractFax* Fax() const { return fax_; }
    void SetFax(TFxCustomAbstractFax* fax) { fax_ = fax; }

    // Raises EInOutError when the file cannot be opened or created.
    virtual void WriteHistory(TFaxLogCode LogCode);

    void Notification(TFxOwnedComponent* AComponent, TOperation Operation) override;

private:
    std::string historyName_ = "FAXHIST.HIS";
    TFxCustomAbstractFax* fax_ = nullptr;
};

// "Transmit " for the send log codes, "Receive " for the others.
std::string HistoryPrefix(TFaxLogCode code);
// The clock of the history entries (tests set their own); empty = the system clock.
void SetFaxLogClock(std::function<std::time_t()> clock);
// The date (short format) and time (long format) the history writes.
std::string FaxLogDateTime();
