/*
 * Carries notices from other threads to the bridge's thread as Qt events. Send shares a Ticket
 * with its event, then sleeps on the ticket until event() stores an answer or the time runs out.
 * The ticket's mutex decides which side comes first, so an answer is either delivered whole or
 * dropped. Post uses the same event type without a ticket, and nobody waits for it.
 */
#include "platform/notices/qt/noticebridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

const QEvent::Type kNoticeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One notice on its way to the user-interface thread and its answer on the way back.
struct Ticket {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false; // the sender stopped waiting
    intptr_t answer = 0;
    std::function<intptr_t()> handler;
};

class NoticeEvent : public QEvent {
public:
    NoticeEvent(std::shared_ptr<Ticket> ticket, std::function<void()> posted)
        : QEvent(kNoticeEvent), Ticket_(std::move(ticket)), Posted(std::move(posted))
    {
    }
    std::shared_ptr<Ticket> Ticket_;
    std::function<void()> Posted;
};

} // namespace

QtNoticeBridge::QtNoticeBridge(QObject* parent) : QObject(parent) {}

QtNoticeBridge::~QtNoticeBridge() = default;

std::optional<intptr_t> QtNoticeBridge::Send(uint32_t, std::function<intptr_t()> handler, int timeoutMs)
{
    if (QThread::currentThread() == thread())
        return handler ? handler() : 0;
    // Shared ownership, because after a time-out the event still needs the ticket when the sender
    // has gone.
    auto ticket = std::make_shared<Ticket>();
    ticket->handler = std::move(handler);
    QCoreApplication::postEvent(this, new NoticeEvent(ticket, {}));
    std::unique_lock lock(ticket->m);
    if (ticket->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                            [&] { return ticket->done; }))
        return ticket->answer;
    // The lock is held again here, so event() sees either a waiting sender or an abandoned ticket.
    ticket->abandoned = true;
    return std::nullopt;
}

void QtNoticeBridge::Post(uint32_t, std::function<void()> handler)
{
    // An empty handler must not be queued: event() would take it for a Send and use its null
    // ticket.
    if (handler)
        QCoreApplication::postEvent(this, new NoticeEvent(nullptr, std::move(handler)));
}

bool QtNoticeBridge::event(QEvent* e)
{
    if (e->type() != kNoticeEvent)
        return QObject::event(e);
    auto* n = static_cast<NoticeEvent*>(e);
    if (n->Posted) {
        n->Posted();
        return true;
    }
    const auto& ticket = n->Ticket_;
    // Runs without the lock, so the sender can still time out meanwhile.
    const intptr_t answer = ticket->handler ? ticket->handler() : 0;
    std::lock_guard lock(ticket->m);
    if (!ticket->abandoned) {
        ticket->answer = answer;
        ticket->done = true;
        ticket->cv.notify_all();
    }
    return true;
}
