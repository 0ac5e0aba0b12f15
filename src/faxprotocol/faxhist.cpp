/*
 * Appends one text entry per logged event to the history file of a fax component. WriteHistory
 * takes its wording from the kind of component attached and the log code, and its time from
 * FaxLogDateTime, which uses a replaceable clock.
 */
#include "faxprotocol/fxfax.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/files/ioerror.h"
#include "platform/files/paths.h"

namespace {

std::mutex gClockMutex;
std::function<std::time_t()> gClock;

std::string Format(const char* format, std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

constexpr const char* kCrLf = "\r\n";

} // namespace

void SetFaxLogClock(std::function<std::time_t()> clock)
{
    std::lock_guard lock(gClockMutex);
    gClock = std::move(clock);
}

std::string FaxLogDateTime()
{
    std::time_t now;
    {
        std::lock_guard lock(gClockMutex);
        // The clock runs while the mutex is held, so it must not call SetFaxLogClock or
        // FaxLogDateTime itself; std::mutex is not recursive.
        now = gClock ? gClock() : std::time(nullptr);
    }
    return Format("%x", now) + " " + Format("%X", now);
}

std::string HistoryPrefix(TFaxLogCode code)
{
    // Relies on the send codes being contiguous in the enum, from lcSendStart to lcSendFail.
    return code >= lcSendStart && code <= lcSendFail ? "Transmit " : "Receive ";
}

TFxFaxLog::TFxFaxLog(TFxComponentOwner* Owner) : TFxOwnedComponent(Owner)
{
    InsertIntoOwner();
}

void TFxFaxLog::Notification(TFxOwnedComponent* AComponent, TOperation Operation)
{
    TFxOwnedComponent::Notification(AComponent, Operation);
    // Forgets a fax component that is being removed, so WriteHistory does not use a dangling
    // pointer.
    if (Operation == opRemove && AComponent == fax_)
        fax_ = nullptr;
}

void TFxFaxLog::WriteHistory(TFaxLogCode LogCode)
{
    if (historyName_.empty())
        return;
    // Appending creates a missing file; any other failure is the caller's.
    std::FILE* f = std::fopen(FixedName(historyName_).c_str(), "ab");
    if (!f)
        RaiseErrorCode(IoErrorCode(errno, IoOp::Open));

    std::string entry;
    const std::string prefix = HistoryPrefix(LogCode);
    const std::string dt = FaxLogDateTime();
    if (auto* send = dynamic_cast<TFxSendFax*>(fax_)) {
        const std::string hangup = std::to_string(send->LastHangupCode());
        switch (LogCode) {
        // A start entry has no line end of its own and gets one below; finished and failed entries
        // bring one, so a blank line follows them.
        case lcSendStart: entry = prefix + send->FaxFile() + " to " + send->PhoneNumber() + " started at " + dt; break;
        case lcSendOk:
            entry = prefix + "to " + send->RemoteStationID() + " finished OK at " + dt + " " + hangup + kCrLf;
            break;
        case lcSendFail:
            entry = prefix + "failed at " + dt + kCrLf + "  (" + ErrorText(send->LastErrorCode()) + ")" + " " + hangup +
                    kCrLf;
            break;
        default: break;
        }
    } else if (auto* recv = dynamic_cast<TFxReceiveFax*>(fax_)) {
        switch (LogCode) {
        case lcReceiveStart:
            entry = prefix + recv->FaxFile() + " from " + recv->RemoteStationID() + " started at " + dt;
            break;
        case lcReceiveOk: entry = prefix + "finished OK at " + dt + kCrLf; break;
        case lcReceiveSkip: entry = prefix + "skipped at " + dt + kCrLf; break;
        case lcReceiveFail:
            entry = prefix + "failed at " + dt + kCrLf + "  (" + ErrorText(recv->LastErrorCode()) + ")" + kCrLf;
            break;
        default: break;
        }
    }
    bool ok = true;
    int err = 0;
    // Stays empty when no send or receive component is attached or the code belongs to the other
    // direction; the file is then opened, and created if needed, but gains no text.
    if (!entry.empty()) {
        entry += kCrLf;
        ok = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
        if (!ok)
            err = errno;
    }
    // Buffered data may reach the disk only at close, so a failure here counts as a write error.
    // An earlier fwrite error keeps its own code.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        RaiseErrorCode(IoErrorCode(err, IoOp::Write));
}
