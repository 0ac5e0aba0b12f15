#pragma once

#include "platform/base/fxerrors.h"

#include <cstdint>
#include <functional>
#include <string>

struct SerialPortOptions;

// The serial port component as the application and the fax components use it:
// a COM number, line settings and buffer sizes set before opening, Open to
// open and close, and the dispatcher handle through which the fax engine works
// on the port (comport.h).  COMn is mapped to a device by comnumbers.h.

enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum TDeviceLayer { dlWin32, dlWinsock };
enum TTapiMode { tmNone, tmAuto, tmOn, tmOff };

// Hardware flow options (a set of bits).
enum THWFlowOption : unsigned {
    hwfUseDTR = 1,
    hwfUseRTS = 2,
    hwfRequireDSR = 4,
    hwfRequireCTS = 8,
};

class TFxCustomComPort : public TFxComponent {
public:
    TFxCustomComPort() = default;
    ~TFxCustomComPort() override;
    TFxCustomComPort(const TFxCustomComPort&) = delete;
    TFxCustomComPort& operator=(const TFxCustomComPort&) = delete;

    // 1..6; 0 = none chosen (opening then fails with ENoPortSelected).  Changing
    // it while the port is open reopens the port on the new number.
    int ComNumber() const { return comNumber_; }
    void SetComNumber(int n);

    // Opening raises the exception of the failure (EBadId, EHardware,
    // EAlreadyOpen, ENoHandles, ENoPortSelected); the port stays closed then and
    // OpenErrorText() says why in a sentence (a permission failure names the
    // "dialout" group, and the EBadId raised for it carries that sentence).
    // Closing a port whose busy flag is set (a modal wait runs on it) is put off
    // until the flag is clear at the next SetOpen or the destructor.
    bool Open() const { return handle_ > 0; }
    void SetOpen(bool open);
    const std::string& OpenErrorText() const { return openError_; }
    // The device the COM number stands for at the moment.
    std::string DeviceName() const;

    // Line settings and buffer sizes: used at the next open; Baud also at once.
    int32_t Baud() const { return baud_; }
    void SetBaud(int32_t baud);
    int DataBits = 8;
    int StopBits = 1;
    TParity Parity = pNone;
    int InSize = 8192;
    int OutSize = 8192;
    unsigned HWFlowOptions = 0;
    int BufferFull = 0; // kept for the settings; flow control is by the fax engine
    int BufferResume = 0;
    bool AutoOpen = true;
    TDeviceLayer DeviceLayer = dlWin32;
    TTapiMode TapiMode = tmNone;
    int TraceSize = 0;
    std::string TraceName;
    std::string LogName;

    // The dispatcher handle (0 while closed).
    int32_t Dispatcher() const { return handle_; }

    // Queues text for output; raises on a port error.
    void PutString(const std::string& text);
    // Reads input until text has arrived (True) or ticks ticks have passed
    // (False).  No message loop runs while it waits (yield is accepted for the
    // callers' sake).  Characters read are consumed.
    bool WaitForString(const std::string& text, int32_t ticks, bool yield, bool ignoreCase);

private:
    void DoClose();
    int comNumber_ = 0;
    int32_t baud_ = 19200;
    int32_t handle_ = 0;
    bool closePending_ = false;
    std::string openError_;
};

class TFxComPort : public TFxCustomComPort {};

// The dispatcher handle of a port component, opening it first when its
// AutoOpen is set (the open may raise); 0 when there is none.
int32_t PortHandle(TFxCustomComPort* port);

// Where port components open and close their devices: the termios port
// (OpenSerialPort / CloseSerialPort) unless a test puts its own pair in place,
// typically one that registers a scripted modem (testing/modem/fakemodem.h) for a device
// name.  Empty functions put the termios port back.
using TPortOpenFunc =
    std::function<int32_t(const std::string& device, const SerialPortOptions& options, std::string* errorText)>;
using TPortCloseFunc = std::function<void(int32_t handle)>;
void SetPortDeviceFuncs(TPortOpenFunc open, TPortCloseFunc close);
