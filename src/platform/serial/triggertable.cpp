/*
 * Decides which port event is delivered next: data reaching a length, a timer running out, or an
 * output level being met. The arming calls and NoteInput only record state; Earliest compares the
 * waiting events by the time each became due. TakeNext consumes the winner, while AnyDue asks the
 * same question without consuming it. Both report nothing until a procedure is registered.
 */
#include "platform/serial/triggertable.h"

#include "platform/base/fxerrors.h"

#include <algorithm>

// A count of 0 turns the data event off, since Earliest requires a positive count. An input time
// already noted is kept.
int TriggerTable::SetLengthTrigger(int count)
{
    if (count < 0)
        return ecBadArgument;
    lengthCount_ = count;
    return 0;
}

int TriggerTable::AddTimer()
{
    if (triggers_.size() >= kMaxTriggers)
        return ecNoMoreTriggers;
    // Handles count up from 1 and are not reused after Remove, so a stale handle is rejected
    // instead of reaching a newer trigger.
    triggers_.push_back(Trigger{nextHandle_++, true, 0});
    return triggers_.back().Handle;
}

int TriggerTable::AddStatus(int kind)
{
    if (kind != stModemStatus && kind != stOutFree && kind != stOutUsed)
        return ecBadArgument;
    if (triggers_.size() >= kMaxTriggers)
        return ecNoMoreTriggers;
    triggers_.push_back(Trigger{nextHandle_++, false, kind});
    return triggers_.back().Handle;
}

int TriggerTable::Remove(int32_t handle)
{
    auto it = std::find_if(triggers_.begin(), triggers_.end(), [&](const Trigger& t) { return t.Handle == handle; });
    if (it == triggers_.end())
        return ecBadArgument;
    triggers_.erase(it);
    return 0;
}

TriggerTable::Trigger* TriggerTable::Find(int32_t handle)
{
    for (auto& t : triggers_)
        if (t.Handle == handle)
            return &t;
    return nullptr;
}

int TriggerTable::ArmTimer(int32_t handle, int64_t deadlineMs)
{
    Trigger* t = Find(handle);
    if (!t || !t->Timer)
        return ecBadArgument;
    t->Armed = deadlineMs >= 0;
    t->Deadline = deadlineMs;
    return 0;
}

int TriggerTable::ArmStatus(int32_t handle, int level, bool active)
{
    Trigger* t = Find(handle);
    if (!t || t->Timer)
        return ecBadArgument;
    // The modem-status trigger is accepted but never fires: nothing watches the lines.
    t->Armed = active && t->Kind != stModemStatus;
    t->Level = level;
    // Drops the time the level was first met, so a re-armed trigger queues from the next check
    // that finds it met.
    t->Since = -1;
    return 0;
}

int TriggerTable::AddProc(uintptr_t value, PortTriggerProc proc)
{
    if (!proc)
        return ecBadArgument;
    for (const auto& r : procs_)
        if (r.Value == value && r.Proc == proc)
            return 0;
    if (procs_.size() >= kMaxTriggers)
        return ecNoMoreTriggers;
    procs_.push_back(Registration{value, proc});
    return 0;
}

int TriggerTable::RemoveProc(uintptr_t value, PortTriggerProc proc)
{
    auto it = std::find_if(procs_.begin(), procs_.end(),
                           [&](const Registration& r) { return r.Value == value && r.Proc == proc; });
    if (it == procs_.end())
        return ecBadArgument;
    procs_.erase(it);
    return 0;
}

void TriggerTable::NoteInput(int64_t nowMs)
{
    // Keeps the oldest arrival; later input must not move the data event back in the queue.
    if (dataSince_ < 0)
        dataSince_ = nowMs;
}

std::optional<std::pair<int64_t, size_t>> TriggerTable::Earliest(int64_t nowMs, int inUsed, int outUsed, int outFree,
                                                                 bool& isData)
{
    std::optional<std::pair<int64_t, size_t>> best;
    isData = false;
    if (lengthCount_ > 0 && dataSince_ >= 0) {
        if (inUsed >= lengthCount_) {
            // The event is dated from the first input, not from reaching the count. With a count
            // of 10, input starting at 50 and complete at 80 goes ahead of a timer due at 60.
            best = {dataSince_, 0};
            isData = true;
        } else if (inUsed == 0) {
            dataSince_ = -1; // the input was taken by someone else meanwhile
        }
    }
    for (size_t i = 0; i < triggers_.size(); ++i) {
        Trigger& t = triggers_[i];
        if (!t.Armed)
            continue;
        int64_t when = -1;
        if (t.Timer) {
            if (nowMs >= t.Deadline)
                when = t.Deadline;
        } else {
            bool ok = t.Kind == stOutFree ? outFree >= t.Level : outUsed <= t.Level;
            if (ok) {
                // Levels are sampled, so the due time is that of the first check that saw the
                // level met. AnyDue may set it too, and a later TakeNext then uses it.
                if (t.Since < 0)
                    t.Since = nowMs;
                when = t.Since;
            } else {
                t.Since = -1;
            }
        }
        // The strict comparison settles ties: data wins over triggers, and an earlier entry over a
        // later one.
        if (when >= 0 && (!best || when < best->first)) {
            best = {when, i};
            isData = false;
        }
    }
    return best;
}

std::optional<TriggerTable::Event> TriggerTable::TakeNext(int64_t nowMs, int inUsed, int outUsed, int outFree)
{
    if (procs_.empty())
        return std::nullopt;
    bool isData = false;
    auto best = Earliest(nowMs, inUsed, outUsed, outFree, isData);
    if (!best)
        return std::nullopt;
    if (isData) {
        // The next data event needs a fresh NoteInput, even if enough input is still unread.
        dataSince_ = -1;
        return Event{PortMsgDataAvail, 0};
    }
    Trigger& t = triggers_[best->second];
    t.Armed = false;
    t.Since = -1;
    return Event{t.Timer ? uint16_t(PortMsgTimer) : uint16_t(PortMsgStatus), t.Handle};
}

bool TriggerTable::AnyDue(int64_t nowMs, int inUsed, int outUsed, int outFree)
{
    if (procs_.empty())
        return false;
    bool isData = false;
    return Earliest(nowMs, inUsed, outUsed, outFree, isData).has_value();
}

int64_t TriggerTable::NextDeadline() const
{
    // Status triggers have no deadline to report, so -1 does not mean that nothing is armed.
    int64_t best = -1;
    for (const auto& t : triggers_)
        if (t.Armed && t.Timer && (best < 0 || t.Deadline < best))
            best = t.Deadline;
    return best;
}
