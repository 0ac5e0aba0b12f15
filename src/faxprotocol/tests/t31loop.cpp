/*
 * Joins a modem and a fax terminal in one process and runs both from the virtual clock. PutBlock
 * feeds the modem's AT interpreter, its answers come through AtTx and FromModem into the input
 * queue, and GetChar drains that queue. Audio moves only in RunDue, which the clock calls, so a
 * caller waiting for a reply has to keep time moving, for instance with Poll. Everything happens
 * on the thread that drives the clock, and no lock is taken.
 */
#include "faxprotocol/tests/t31loop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <spandsp.h>
}

#include "platform/base/fxgeneral.h"

namespace {

constexpr int kBlockSamples = 160; // 20 ms at 8000 samples a second
constexpr int64_t kBlockMs = 20;

// Ring stores the literal 1 because the header does not include spandsp; this stops the build if
// the two values part.
static_assert(AT_CALL_EVENT_ALERTING == 1, "T31LoopPort::Ring");

int AtTx(at_state_t*, void* user, const uint8_t* buf, size_t len)
{
    static_cast<T31LoopPort*>(user)->FromModem(buf, len);
    return static_cast<int>(len);
}

int Control(t31_state_t*, void* user, int op, const char*)
{
    return static_cast<T31LoopPort*>(user)->ModemControl(op);
}

int PhaseB(t30_state_t*, void* user, int)
{
    ++static_cast<T31LoopPort*>(user)->phaseBResults;
    return T30_ERR_OK;
}

void PhaseE(t30_state_t*, void* user, int result)
{
    static_cast<T31LoopPort*>(user)->phaseEResult = result;
}

} // namespace

// The first block is due at once. Listening starts last, when both terminals exist and RunDue can
// use them.
T31LoopPort::T31LoopPort(VirtualClock& clock, bool callingFax, const std::string& file)
    : clock_(clock), nextBlockMs_(clock.NowMs())
{
    t31_ = t31_init(nullptr, AtTx, this, Control, this, nullptr, nullptr);
    t31_set_transmit_on_idle(t31_, 1);
    fax_ = fax_init(nullptr, callingFax ? 1 : 0);
    fax_set_transmit_on_idle(fax_, 1);
    t30_state_t* t30 = fax_get_t30_state(fax_);
    t30_set_tx_ident(t30, "FAR END 1");
    t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
    t30_set_ecm_capability(t30, 0);
    t30_set_phase_b_handler(t30, PhaseB, this);
    t30_set_phase_e_handler(t30, PhaseE, this);
    if (callingFax)
        t30_set_tx_file(t30, file.c_str(), -1, -1);
    else if (!file.empty())
        t30_set_rx_file(t30, file.c_str(), -1);
    if (std::getenv("MORVANE_T30_LOG")) {
        span_log_set_level(t30_get_logging_state(t30), SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_FLOW);
        span_log_set_level(t31_get_logging_state(t31_),
                           SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_FLOW);
    }
    clock_.AddListener(this);
}

// Leaves the clock first, so that it cannot call RunDue on freed terminals.
T31LoopPort::~T31LoopPort()
{
    clock_.RemoveListener(this);
    fax_free(fax_);
    t31_free(t31_);
}

t30_state_s* T31LoopPort::FarEnd()
{
    return fax_get_t30_state(fax_);
}

int T31LoopPort::GetChar(char& c)
{
    if (in_.empty())
        return -100;
    c = in_.front();
    in_.pop_front();
    return 0;
}

int T31LoopPort::PutBlock(const void* data, size_t count)
{
    t31_at_rx(t31_, static_cast<const char*>(data), static_cast<int>(count));
    return 0;
}

void T31LoopPort::FromModem(const uint8_t* buf, size_t len)
{
    in_.insert(in_.end(), buf, buf + len);
}

int T31LoopPort::ModemControl(int op)
{
    if (op == AT_MODEM_CONTROL_CALL) {
        callPlaced = true;
        // Only noted here, since this runs inside a modem callback; RunDue passes it on at the
        // next block.
        pendingEvent_ = AT_CALL_EVENT_CONNECTED;
    } else if (op == AT_MODEM_CONTROL_ANSWER) {
        pendingEvent_ = AT_CALL_EVENT_ANSWERED;
    }
    return 0;
}

void T31LoopPort::Poll()
{
    // With nothing due within one tick, time still moves by that tick, so a polling loop reaches
    // its timeout.
    if (!clock_.AdvanceToNextDue(TicksToMs(1)))
        clock_.Advance(TicksToMs(1));
}

void T31LoopPort::RunDue(int64_t nowMs)
{
    int16_t a[kBlockSamples], b[kBlockSamples];
    // Catches up block by block: with a block due at 1000 and nowMs 1040, it runs those of 1000,
    // 1020 and 1040 and leaves 1060.
    while (nextBlockMs_ <= nowMs) {
        if (pendingEvent_) {
            const int e = pendingEvent_;
            // Cleared before the call, so that an event noted during it survives for the next
            // block.
            pendingEvent_ = 0;
            t31_call_event(t31_, e);
        }
        int n = t31_tx(t31_, a, kBlockSamples);
        // A short or empty block is filled up with silence, so each side always hears 160 samples.
        std::fill(a + n, a + kBlockSamples, 0);
        fax_rx(fax_, a, kBlockSamples);
        n = fax_tx(fax_, b, kBlockSamples);
        std::fill(b + n, b + kBlockSamples, 0);
        t31_rx(t31_, b, kBlockSamples);
        nextBlockMs_ += kBlockMs;
    }
}
