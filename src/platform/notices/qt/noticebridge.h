#pragma once

#include "platform/notices/noticesink.h"

#include <QObject>

// The Qt side of the notice sink: one bridge per fax component, living on the
// user-interface thread.  A notice from another thread is posted to that thread
// as an event carrying a ticket, and the sender waits for the answer at most
// its time-out; a handler that runs after the time-out still runs (as a late
// window message would), but its answer is dropped.  On the bridge's own thread
// a notice is handled at once.  Posted notices (the finish notice) run when the
// event loop next gets to them; those still waiting when the bridge goes are
// dropped with it.
class QtNoticeBridge : public QObject, public INoticeSink {
    Q_OBJECT
public:
    explicit QtNoticeBridge(QObject* parent = nullptr);
    ~QtNoticeBridge() override;

    std::optional<intptr_t> Send(uint32_t message, std::function<intptr_t()> handler, int timeoutMs) override;
    void Post(uint32_t message, std::function<void()> handler) override;

protected:
    bool event(QEvent* e) override;
};
