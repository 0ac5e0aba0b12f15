#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Serial devices on POSIX termios: raw 8N1 (or as set), an I/O thread that moves
// bytes between the device and our own buffers, and a dispatch thread that calls
// the port's trigger procedures (comport.h).
//
// Exclusive use: flock on the device, a UUCP lock file "LCK..<name>" (HDB: the
// pid as 10 ASCII digits and a newline; taken over when its process is gone)
// and TIOCEXCL.  Input is flushed right after open.  A device without modem
// lines (a pseudo-terminal) reads carrier, CTS and DSR as on, DTR off is
// speed B0 there, which the other end can see, and while the modem's XOFF/XON
// pace our output it keeps to the speed set, as it would on a serial line.  A lost device (end of file,
// EIO, POLLERR) turns the port into an error: output fails with ecDeviceWrite,
// carrier reads off.

struct SerialPortOptions {
    int32_t Baud = 19200;
    int DataBits = 8;
    char Parity = 'N'; // 'N', 'O', 'E'
    int StopBits = 1;
    bool HardwareFlow = true; // RTS/CTS
    size_t InSize = 8192;
    size_t OutSize = 8192;
    // Folder of the UUCP lock files; empty: /run/lock, else /var/lock.  When the
    // folder cannot be written the port is opened without a lock file (flock
    // and TIOCEXCL still keep others out).
    std::string LockDir;
};

// Opens device and registers it (comport.h).  The handle (> 0), or ecBadId (no
// such device, not a serial device, no permission), ecHardware (another
// program uses it), ecAlreadyOpen (this program has it open), ecNoHandles.
// errorText, when given, gets a sentence for the user (a permission failure
// names the "dialout" group).
int32_t OpenSerialPort(const std::string& device, const SerialPortOptions& options, std::string* errorText = nullptr);

// Stops the port's threads, releases the locks, closes the device and forgets
// the handle.  Must not be called from the port's own dispatch thread
// (ecBadArgument then).  0, or ecBadId for an unknown handle.
int CloseSerialPort(int32_t handle);

// The device a handle was opened on ("" when none).
std::string SerialPortDevice(int32_t handle);
