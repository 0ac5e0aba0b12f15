/*
 * Keeps a table of open ports and lets callers work on them by number. RegisterPort puts a port in
 * the first free place, FindPort hands out a shared reference under the registry lock, and the
 * functions that take a handle look the port up that way and call it with the lock released. The
 * reference keeps the port alive until the call is done, even if UnregisterPort runs meanwhile.
 */
#include "platform/serial/comport.h"

#include "platform/base/fxerrors.h"

#include <array>
#include <cstring>
#include <mutex>

// A slot outside 0..7 is ignored here and reads as null in GetSlot. The port keeps the bare
// pointer and does not free it.
void IComPort::SetSlot(int slot, void* p)
{
    if (slot >= 0 && slot < int(std::size(slots_)))
        slots_[slot].store(p);
}

void* IComPort::GetSlot(int slot) const
{
    if (slot >= 0 && slot < int(std::size(slots_)))
        return slots_[slot].load();
    return nullptr;
}

namespace {

// Guards the table only; no port operation but SetHandle runs under it.
std::mutex g_registryMutex;
std::array<std::shared_ptr<IComPort>, kMaxPorts + 1> g_ports; // index 0 unused

} // namespace

// The lowest free place is taken, so handles are reused: with 1 to 3 given out and 2 dropped, the
// next port gets 2. A handle kept after UnregisterPort may then name another port.
int32_t RegisterPort(std::shared_ptr<IComPort> port)
{
    if (!port)
        return ecBadArgument;
    std::lock_guard lock(g_registryMutex);
    for (int32_t h = 1; h <= kMaxPorts; ++h) {
        if (!g_ports[h]) {
            // The port learns its handle before it can be found, so FindPort does not hand it out
            // with the handle still 0.
            port->SetHandle(h);
            g_ports[h] = std::move(port);
            return h;
        }
    }
    return ecNoHandles;
}

void UnregisterPort(int32_t handle)
{
    // Declared outside the lock's scope, because a port's destructor may wait for its threads, and
    // one of those could be waiting for this lock in FindPort.
    std::shared_ptr<IComPort> dropped;
    {
        std::lock_guard lock(g_registryMutex);
        if (handle >= 1 && handle <= kMaxPorts)
            dropped = std::move(g_ports[handle]);
    }
    // The port may be destroyed here, outside the registry lock.
}

std::shared_ptr<IComPort> FindPort(int32_t handle)
{
    std::lock_guard lock(g_registryMutex);
    if (handle >= 1 && handle <= kMaxPorts)
        return g_ports[handle];
    return nullptr;
}

int PortCharReady(int32_t port)
{
    auto p = FindPort(port);
    return p && p->CharReady() ? 1 : 0;
}

int PortGetChar(int32_t port, char& c)
{
    auto p = FindPort(port);
    return p ? p->GetChar(c) : int(ecBadId);
}

int PortPutChar(int32_t port, char c)
{
    auto p = FindPort(port);
    return p ? p->PutBlock(&c, 1) : int(ecBadId);
}

int PortPutString(int32_t port, const char* text)
{
    auto p = FindPort(port);
    if (!p)
        return ecBadId;
    // A null text counts as nothing to send and succeeds, but only after the handle has been
    // checked.
    return text ? p->PutBlock(text, std::strlen(text)) : 0;
}

int PortPutBlock(int32_t port, const void* data, size_t count)
{
    auto p = FindPort(port);
    return p ? p->PutBlock(data, count) : int(ecBadId);
}

// An unknown port has 0 bytes waiting, so a loop that waits for the output to drain ends when its
// port goes.
int PortOutUsed(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->OutUsed() : 0;
}

int PortOutFree(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->OutFree() : 0;
}

int PortInUsed(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->InUsed() : 0;
}

int PortFlushOut(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->FlushOut() : int(ecBadId);
}

int PortFlushIn(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->FlushIn() : int(ecBadId);
}

int PortSetDtrRts(int32_t port, bool dtr, bool rts)
{
    auto p = FindPort(port);
    return p ? p->SetDtrRts(dtr, rts) : int(ecBadId);
}

bool PortCarrier(int32_t port)
{
    auto p = FindPort(port);
    return p && p->Carrier();
}

// An unknown handle gives true, the base class's default, whereas PortCarrier gives false for it.
bool PortHasModemLines(int32_t port)
{
    auto p = FindPort(port);
    return !p || p->HasModemLines();
}

int PortGetLine(int32_t port, int32_t& baud, char& parity, int& dataBits, int& stopBits)
{
    auto p = FindPort(port);
    return p ? p->GetLine(baud, parity, dataBits, stopBits) : int(ecBadId);
}

int PortSetBaud(int32_t port, int32_t baud)
{
    auto p = FindPort(port);
    return p ? p->SetBaud(baud) : int(ecBadId);
}

int PortXonXoffOn(int32_t port, int fullLevel, int resumeLevel, int option)
{
    auto p = FindPort(port);
    return p ? p->XonXoffOn(fullLevel, resumeLevel, option) : int(ecBadId);
}

int PortXonXoffOff(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->XonXoffOff() : int(ecBadId);
}

int PortSetLengthTrigger(int32_t port, int count)
{
    auto p = FindPort(port);
    return p ? p->SetLengthTrigger(count) : int(ecBadId);
}

int PortAddTimerTrigger(int32_t port)
{
    auto p = FindPort(port);
    return p ? p->AddTimerTrigger() : int(ecBadId);
}

int PortAddStatusTrigger(int32_t port, int kind)
{
    auto p = FindPort(port);
    return p ? p->AddStatusTrigger(kind) : int(ecBadId);
}

int PortRemoveTrigger(int32_t port, int32_t handle)
{
    auto p = FindPort(port);
    return p ? p->RemoveTrigger(handle) : int(ecBadId);
}

int PortArmTimer(int32_t port, int32_t handle, int32_t ticks, bool active)
{
    auto p = FindPort(port);
    return p ? p->ArmTimer(handle, ticks, active) : int(ecBadId);
}

int PortArmStatusTrigger(int32_t port, int32_t handle, int level, bool active)
{
    auto p = FindPort(port);
    return p ? p->ArmStatusTrigger(handle, level, active) : int(ecBadId);
}

int PortAddTriggerProc(int32_t port, uintptr_t value, PortTriggerProc proc, int /*flags*/)
{
    auto p = FindPort(port);
    return p ? p->AddTriggerProc(value, proc) : int(ecBadId);
}

int PortRemoveTriggerProc(int32_t port, uintptr_t value, PortTriggerProc proc)
{
    auto p = FindPort(port);
    return p ? p->RemoveTriggerProc(value, proc) : int(ecBadId);
}

// With an unknown handle fn is dropped without being run.
int PortRunOnDispatcher(int32_t port, std::function<void()> fn)
{
    auto p = FindPort(port);
    return p ? p->RunOnDispatcher(std::move(fn)) : int(ecBadId);
}

// The pointer comes before the slot here; SetSlot takes them the other way round.
void PortSetSlot(int32_t port, void* ptr, int slot)
{
    if (auto p = FindPort(port))
        p->SetSlot(slot, ptr);
}

void* PortGetSlot(int32_t port, int slot)
{
    auto p = FindPort(port);
    return p ? p->GetSlot(slot) : nullptr;
}

void PortSetProtocolActive(int32_t port, bool active)
{
    if (auto p = FindPort(port))
        p->SetProtocolActive(active);
}

// The swap is one atomic step. The old value lets a nested wait put back what it found: an inner
// wait that got true sets true again, and the outer one clears the flag.
void PortSetBusy(int32_t port, bool& oldFlag, bool newFlag)
{
    auto p = FindPort(port);
    oldFlag = p ? p->SetBusy(newFlag) : false;
}

bool PortIsBusy(int32_t port)
{
    auto p = FindPort(port);
    return p && p->Busy();
}

void PortPoll(int32_t port)
{
    if (auto p = FindPort(port))
        p->Poll();
}
