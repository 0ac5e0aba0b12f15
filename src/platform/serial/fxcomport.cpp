/*
 * Opens, closes and feeds a serial port chosen by its COM number. SetOpen turns the number into a
 * device path, hands the settings to the installed open function or to OpenSerialPort, and keeps
 * the returned handle in handle_ for the other methods. A close asked for while the port is busy
 * is only noted in closePending_ and carried out by a later SetOpen or the destructor.
 */
#include "platform/serial/fxcomport.h"

#include "platform/serial/comnumbers.h"
#include "platform/serial/comport.h"
#include "platform/base/fxgeneral.h"
#include "platform/serial/termiosport.h"
#include "platform/text/asciitext.h"

#include <algorithm>
#include <cctype>

namespace {

TPortOpenFunc& OpenFunc()
{
    static TPortOpenFunc f;
    return f;
}

TPortCloseFunc& CloseFunc()
{
    static TPortCloseFunc f;
    return f;
}

} // namespace

// A port is closed by the function in place at that time, whichever pair opened it, so swap the
// pair only while no port is open.
void SetPortDeviceFuncs(TPortOpenFunc open, TPortCloseFunc close)
{
    OpenFunc() = std::move(open);
    CloseFunc() = std::move(close);
}

TFxCustomComPort::~TFxCustomComPort()
{
    DoClose();
}

void TFxCustomComPort::SetComNumber(int n)
{
    if (n == comNumber_)
        return;
    const bool wasOpen = Open();
    if (wasOpen)
        SetOpen(false);
    comNumber_ = n;
    // A busy port is still open here, as its closing was put off; it is not opened a second time.
    if (wasOpen && !Open())
        SetOpen(true);
}

std::string TFxCustomComPort::DeviceName() const
{
    return ComDevice(comNumber_);
}

void TFxCustomComPort::DoClose()
{
    if (handle_ > 0) {
        if (CloseFunc())
            CloseFunc()(handle_);
        else
            CloseSerialPort(handle_);
        handle_ = 0;
    }
    closePending_ = false;
}

void TFxCustomComPort::SetOpen(bool open)
{
    // A close put off earlier is caught up first, so that SetOpen(true) then opens afresh with the
    // current settings.
    if (closePending_ && !PortIsBusy(handle_))
        DoClose();
    if (!open) {
        if (handle_ > 0 && PortIsBusy(handle_))
            closePending_ = true; // a modal wait still reads this port
        else
            DoClose();
        return;
    }
    if (handle_ > 0) {
        // Asking for an open port again cancels a close that was put off.
        closePending_ = false;
        return;
    }
    openError_.clear();
    if (comNumber_ < 1) {
        openError_ = "No serial port is chosen.";
        RaiseOnErrorCode(this, ecNoPortSelected);
        return;
    }
    const std::string device = DeviceName();
    if (device.empty()) {
        openError_ = "COM" + std::to_string(comNumber_) + " is not a known port.";
        RaiseOnErrorCode(this, ecBadId);
        return;
    }
    SerialPortOptions o;
    o.Baud = baud_;
    o.DataBits = DataBits;
    o.StopBits = StopBits;
    o.Parity = Parity == pOdd ? 'O' : Parity == pEven ? 'E' : 'N';
    // Either of the two bits is enough; the DTR and DSR bits, 1 and 4, have no part in it.
    o.HardwareFlow = (HWFlowOptions & (hwfUseRTS | hwfRequireCTS)) != 0;
    o.InSize = size_t(InSize > 0 ? InSize : 8192);
    o.OutSize = size_t(OutSize > 0 ? OutSize : 8192);
    const int32_t h = OpenFunc() ? OpenFunc()(device, o, &openError_) : OpenSerialPort(device, o, &openError_);
    if (h > 0) {
        handle_ = h;
        return;
    }
    // While loading, a failed open is not raised here; openError_ can still tell what went wrong.
    if (ComponentLoading())
        return;
    // The word is looked for in the sentence OpenSerialPort writes when permission is denied, so
    // the two must change together.
    if (h == ecBadId && openError_.find("dialout") != std::string::npos)
        throw EBadId(openError_, ecBadId);
    RaiseOnErrorCode(this, h);
}

void TFxCustomComPort::SetBaud(int32_t baud)
{
    baud_ = baud;
    if (handle_ > 0)
        RaiseOnErrorCode(this, PortSetBaud(handle_, baud));
}

void TFxCustomComPort::PutString(const std::string& text)
{
    if (handle_ <= 0) {
        RaiseOnErrorCode(this, ecBadId);
        return;
    }
    RaiseOnErrorCode(this, PortPutBlock(handle_, text.data(), text.size()));
}

bool TFxCustomComPort::WaitForString(const std::string& text, int32_t ticks, bool /*yield*/, bool ignoreCase)
{
    if (handle_ <= 0)
        return false;
    if (text.empty())
        return true;
    auto same = [ignoreCase](char a, char b) {
        if (!ignoreCase)
            return a == b;
        return AsciiUpper(a) == AsciiUpper(b);
    };
    std::string tail;
    TickTimer timer;
    StartTickTimer(timer, ticks);
    for (;;) {
        char c;
        while (PortGetChar(handle_, c) == 0) {
            // The tail is a sliding window of the last text.size() characters. Waiting for "OOK"
            // in "OOOK", it holds "OOO" and then "OOK"; starting over after the mismatch would
            // miss the match.
            tail += c;
            if (tail.size() > text.size())
                tail.erase(0, tail.size() - text.size());
            if (tail.size() == text.size() && std::equal(tail.begin(), tail.end(), text.begin(), same))
                return true;
        }
        // Checked only once the waiting input is used up, so even 0 ticks look at what is already
        // there.
        if (TickTimerExpired(timer))
            return false;
        PortPoll(handle_);
    }
}

int32_t PortHandle(TFxCustomComPort* port)
{
    if (!port)
        return 0;
    if (!port->Open() && port->AutoOpen)
        port->SetOpen(true);
    return port->Dispatcher();
}
