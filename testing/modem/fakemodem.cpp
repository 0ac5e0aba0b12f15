/*
 * Plays a modem on a virtual clock. Bytes given to PutBlock wait in out_ until RunDue drains them
 * into ModemTakes, which builds command lines or data blocks; HandleCommand queues the reply in
 * inbound_ with the time it is due. At that time RunDue moves it to in_ for GetChar, and
 * DeliverEvents calls the trigger procedures. NextDueMs tells the clock when to call RunDue, so a
 * change to what one of them handles must be matched in the other.
 */
#include "testing/modem/fakemodem.h"

#include "platform/base/fxerrors.h"
#include "platform/base/fxgeneral.h"
#include "platform/text/asciitext.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr char kDle = 0x10;
constexpr char kEtx = 0x03;

// "AT*" compares the first two characters only: it matches "at" and "ATZ" but not "A".
bool CommandMatches(const std::string& pattern, const std::string& line)
{
    auto eq = [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); };
    if (!pattern.empty() && pattern.back() == '*') {
        size_t n = pattern.size() - 1;
        return line.size() >= n && std::equal(pattern.begin(), pattern.begin() + n, line.begin(), eq);
    }
    return pattern.size() == line.size() && std::equal(pattern.begin(), pattern.end(), line.begin(), eq);
}

// "A\nB" becomes two framed lines. An empty reply would still give one empty line, so callers test
// for empty first.
std::string FramedLines(const std::string& reply)
{
    std::string out;
    size_t start = 0;
    while (start <= reply.size()) {
        size_t nl = reply.find('\n', start);
        std::string one = reply.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += "\r\n" + one + "\r\n";
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return out;
}

} // namespace

FakeModemPort::FakeModemPort(VirtualClock& clock, size_t inSize, size_t outSize)
    : clock_(clock), inSize_(inSize), outSize_(outSize)
{
    // The destructor uses the clock again, so the clock must outlive the modem.
    clock_.AddListener(this);
}

FakeModemPort::~FakeModemPort()
{
    clock_.RemoveListener(this);
}

void FakeModemPort::AddRule(Rule rule)
{
    rules_.push_back(std::move(rule));
}

void FakeModemPort::AddReply(std::string command, std::string reply, int64_t delayMs)
{
    Rule r;
    r.Command = std::move(command);
    r.Reply = std::move(reply);
    r.DelayMs = delayMs;
    rules_.push_back(std::move(r));
}

void FakeModemPort::SendToDte(std::string bytes, int64_t delayMs)
{
    const int64_t at = clock_.NowMs() + std::max<int64_t>(delayMs, 0);
    // Inserts behind entries of the same time, so replies due together arrive in the order they
    // were queued.
    auto it =
        std::upper_bound(inbound_.begin(), inbound_.end(), at, [](int64_t t, const Inbound& b) { return t < b.AtMs; });
    inbound_.insert(it, Inbound{at, std::move(bytes)});
}

void FakeModemPort::SendLineToDte(const std::string& line, int64_t delayMs)
{
    SendToDte("\r\n" + line + "\r\n", delayMs);
}

bool FakeModemPort::RunUntil(const std::function<bool()>& done, int64_t maxMs)
{
    const int64_t end = clock_.NowMs() + std::max<int64_t>(maxMs, 0);
    int sameInstant = 0;
    for (;;) {
        // Tested before the time limit, so a condition that comes true exactly at the end still
        // counts.
        if (done())
            return true;
        const int64_t now = clock_.NowMs();
        if (now >= end)
            return false;
        if (!clock_.AdvanceToNextDue(end - now)) {
            clock_.Advance(end - now);
        } else if (clock_.NowMs() == now && ++sameInstant > 100000) {
            clock_.Advance(1); // something keeps saying "due" without doing anything
            sameInstant = 0;
        }
    }
}

void FakeModemPort::Note(std::string what)
{
    controls_.push_back(Control{clock_.NowMs(), std::move(what)});
}

// ---- modem side ------------------------------------------------------------

void FakeModemPort::Drain(int64_t nowMs)
{
    size_t n = out_.size();
    if (drainRate_ > 0) {
        // At 500 bytes a second, 5 ms allow 2 bytes. lastDrainMs_ then moves on by 4 ms, not to
        // now, and the 1 ms left counts towards the next byte.
        const int64_t allowed = (nowMs - lastDrainMs_) * drainRate_ / 1000;
        n = std::min<size_t>(n, size_t(std::max<int64_t>(allowed, 0)));
        if (n > 0)
            lastDrainMs_ += int64_t(n) * 1000 / drainRate_;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = out_.front();
        out_.pop_front();
        output_ += c;
        outputTimes_.push_back(nowMs);
        ModemTakes(c, nowMs);
    }
}

void FakeModemPort::ModemTakes(char c, int64_t nowMs)
{
    if (dataMode_) {
        // dataDle_ outlasts the call, so a pair may be split between two drains. A doubled DLE
        // yields one, DLE ETX ends the block, and another pair is kept whole: 41 10 10 42 10 03
        // gives the block 41 10 42.
        if (dataDle_) {
            dataDle_ = false;
            if (c == kDle) {
                dataBlock_ += kDle;
            } else if (c == kEtx) {
                dataBlocks_.push_back(std::move(dataBlock_));
                dataBlock_.clear();
                dataMode_ = false;
                if (!afterData_.empty())
                    SendToDte(FramedLines(afterData_), afterDataDelay_);
            } else {
                dataBlock_ += kDle;
                dataBlock_ += c;
            }
        } else if (c == kDle) {
            dataDle_ = true;
        } else {
            dataBlock_ += c;
        }
        return;
    }
    // Queued before the command is handled, so a reply without delay follows the echo of its CR.
    if (Echo)
        SendToDte(std::string(1, c), 0);
    if (c == '\r') {
        // A CR on an empty line is no command. Other control characters, such as LF, are dropped
        // below.
        if (!line_.empty()) {
            std::string line = std::move(line_);
            line_.clear();
            HandleCommand(line, nowMs);
        }
    } else if (static_cast<unsigned char>(c) >= 32) {
        line_ += c;
    }
}

void FakeModemPort::HandleCommand(const std::string& line, int64_t /*nowMs*/)
{
    commands_.push_back(line);
    for (auto& rule : rules_) {
        // Rules are tried in the order they were added, and a spent one is passed over: "AT" with
        // Times 1 and then a second "AT" rule give the first reply once and the second from then
        // on.
        if (rule.Times == 0 || !CommandMatches(rule.Command, line))
            continue;
        if (rule.Times > 0)
            --rule.Times;
        if (!rule.Reply.empty())
            SendToDte(FramedLines(rule.Reply), rule.DelayMs);
        if (rule.DataMode) {
            // Data mode starts at once, not when the delayed reply arrives: the byte after the CR
            // is already data.
            dataMode_ = true;
            dataDle_ = false;
            dataBlock_.clear();
            afterData_ = rule.AfterData;
            afterDataDelay_ = rule.AfterDataDelayMs;
        }
        return;
    }
    if (OnCommand && OnCommand(*this, line))
        return;
    if (!UnknownReply.empty())
        SendToDte(FramedLines(UnknownReply), 0);
}

// ---- time ------------------------------------------------------------------

int64_t FakeModemPort::NextDueMs()
{
    const int64_t now = clock_.NowMs();
    int64_t best = -1;
    auto consider = [&](int64_t t) {
        if (best < 0 || t < best)
            best = t;
    };
    if (!inbound_.empty())
        consider(std::max(inbound_.front().AtMs, now));
    // Rounded up to the time at which Drain lets a byte go: at 300 bytes a second this is 4 ms, as
    // 3 ms would allow none.
    if (!out_.empty())
        consider(drainRate_ == 0 ? now : std::max(now, lastDrainMs_ + (1000 + drainRate_ - 1) / drainRate_));
    // RunDue delivers no events while a procedure runs. Reporting them as due would hold the clock
    // at this instant if the procedure moves time itself.
    if (!delivering_) {
        if (!posted_.empty())
            consider(now);
        if (triggers_.HasProcs()) {
            int64_t d = triggers_.NextDeadline();
            if (d > now)
                consider(d);
            if (triggers_.AnyDue(now, int(in_.size()), int(out_.size()), int(outSize_ - out_.size())))
                consider(now);
        }
    }
    return best;
}

void FakeModemPort::RunDue(int64_t nowMs)
{
    while (!inbound_.empty() && inbound_.front().AtMs <= nowMs) {
        const std::string& bytes = inbound_.front().Bytes;
        bool any = false;
        for (char c : bytes) {
            if (in_.size() >= inSize_)
                break; // an overrun: the rest is lost, as on a real line
            in_.push_back(c);
            any = true;
        }
        if (any)
            triggers_.NoteInput(nowMs);
        inbound_.pop_front();
    }
    // Drained before events are delivered, so procedures see the emptied buffer. A reply without
    // delay queued here waits in inbound_ for the next RunDue.
    Drain(nowMs);
    if (!delivering_)
        DeliverEvents();
}

void FakeModemPort::DeliverEvents()
{
    delivering_ = true;
    for (;;) {
        if (!posted_.empty()) {
            // Taken off the queue before it runs, so it may post another function, which this loop
            // then runs too.
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            fn();
            continue;
        }
        // Read anew in each turn, since a procedure may have moved the clock.
        const int64_t now = clock_.NowMs();
        auto ev = triggers_.TakeNext(now, int(in_.size()), int(out_.size()), int(outSize_ - out_.size()));
        if (!ev)
            break;
        const uint64_t readsBefore = reads_;
        for (const auto& r : triggers_.Procs())
            r.Proc(r.Value, ev->Message, ev->Trigger, uint32_t(Handle()) << 16);
        // A procedure that read only part of the input has the rest noted as new input. One that
        // read nothing gets no new note.
        if (ev->Message == PortMsgDataAvail && reads_ != readsBefore && !in_.empty())
            triggers_.NoteInput(clock_.NowMs());
    }
    delivering_ = false;
}

// ---- IComPort ----------------------------------------------------------------

bool FakeModemPort::CharReady()
{
    return !in_.empty();
}

int FakeModemPort::GetChar(char& c)
{
    if (in_.empty())
        return ecReadPastEnd;
    c = in_.front();
    in_.pop_front();
    ++reads_;
    return 0;
}

int FakeModemPort::PutBlock(const void* data, size_t count)
{
    // All or nothing: a block that does not fit leaves the buffer unchanged. out_ grows only here,
    // so the subtraction cannot wrap.
    if (count > outSize_ - out_.size())
        return ecOutputBufferTooSmall;
    // Idle time must not count towards the drain rate, or a block after a pause would leave in one
    // burst.
    if (out_.empty())
        lastDrainMs_ = clock_.NowMs();
    const char* p = static_cast<const char*>(data);
    out_.insert(out_.end(), p, p + count);
    return 0;
}

int FakeModemPort::OutUsed()
{
    return int(out_.size());
}

int FakeModemPort::OutFree()
{
    return int(outSize_ - out_.size());
}

int FakeModemPort::InUsed()
{
    return int(in_.size());
}

int FakeModemPort::FlushOut()
{
    // Dropped bytes never reach the modem or the output record.
    out_.clear();
    Note("FLUSHOUT");
    return 0;
}

int FakeModemPort::FlushIn()
{
    // Clears only what has arrived; replies still queued in inbound_ come later.
    in_.clear();
    Note("FLUSHIN");
    return 0;
}

int FakeModemPort::SetDtrRts(bool dtr, bool rts)
{
    dtr_ = dtr;
    rts_ = rts;
    Note(std::string("DTR ") + (dtr ? "1" : "0") + " RTS " + (rts ? "1" : "0"));
    return 0;
}

int FakeModemPort::GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits)
{
    baud = baud_;
    parity = 'N';
    dataBits = 8;
    stopBits = 1;
    return 0;
}

int FakeModemPort::SetBaud(int32_t baud)
{
    if (baud <= 0)
        return ecBadArgument;
    baud_ = baud;
    Note("BAUD " + std::to_string(baud));
    return 0;
}

int FakeModemPort::XonXoffOn(int fullLevel, int resumeLevel, int option)
{
    xonOption_ = option;
    Note("XONXOFF " + std::to_string(option) + " " + std::to_string(fullLevel) + " " + std::to_string(resumeLevel));
    return 0;
}

int FakeModemPort::XonXoffOff()
{
    xonOption_ = 0;
    Note("XONXOFF OFF");
    return 0;
}

int FakeModemPort::SetLengthTrigger(int count)
{
    return triggers_.SetLengthTrigger(count);
}

int FakeModemPort::AddTimerTrigger()
{
    return triggers_.AddTimer();
}

int FakeModemPort::AddStatusTrigger(int kind)
{
    return triggers_.AddStatus(kind);
}

int FakeModemPort::RemoveTrigger(int32_t handle)
{
    return triggers_.Remove(handle);
}

int FakeModemPort::ArmTimer(int32_t handle, int32_t ticks, bool active)
{
    // Ticks become an absolute virtual time, negative ones counting as 0; -1 stands for not armed.
    return triggers_.ArmTimer(handle, active ? clock_.NowMs() + TicksToMs(std::max(ticks, 0)) : -1);
}

int FakeModemPort::ArmStatusTrigger(int32_t handle, int level, bool active)
{
    return triggers_.ArmStatus(handle, level, active);
}

int FakeModemPort::AddTriggerProc(uintptr_t value, PortTriggerProc proc)
{
    return triggers_.AddProc(value, proc);
}

int FakeModemPort::RemoveTriggerProc(uintptr_t value, PortTriggerProc proc)
{
    return triggers_.RemoveProc(value, proc);
}

int FakeModemPort::RunOnDispatcher(std::function<void()> fn)
{
    if (!fn)
        return ecBadArgument;
    // Never run from here: NextDueMs reports it as due now, and DeliverEvents calls it.
    posted_.push_back(std::move(fn));
    return 0;
}

void FakeModemPort::Poll()
{
    // Moves to the next due point within one tick, or by the whole tick when there is none, so a
    // loop that polls makes time pass.
    const int64_t step = TicksToMs(1);
    if (!clock_.AdvanceToNextDue(step))
        clock_.Advance(step);
}
