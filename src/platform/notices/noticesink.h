#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// How the fax engine, running on a port's dispatch thread, reaches its
// component on the user-interface thread (the stand-in for window messages
// sent with a time-out, and for posted ones).  No Qt here: the engine and its
// tests see only this interface; the Qt bridge is qt/noticebridge.h.
//
// A handler runs on the component's thread.  Because the engine stops waiting
// after the time-out, a handler may still run after the engine has gone on: it
// must work on what it captured (a snapshot of the session fields it reads) and
// hand its result back only through its return value (or an object it owns
// together with the engine, read only when Send returned in time).  A late
// answer is dropped.
class INoticeSink {
public:
    virtual ~INoticeSink() = default;

    // Runs handler on the component's thread and waits at most timeoutMs for
    // it; its answer, or std::nullopt when it did not answer in time.  From the
    // component's own thread the handler runs at once.  message is the notice
    // id (FXM_...), for tracing and tests.
    virtual std::optional<intptr_t> Send(uint32_t message, std::function<intptr_t()> handler, int timeoutMs) = 0;

    // Queues handler to run on the component's thread later and returns at once.
    virtual void Post(uint32_t message, std::function<void()> handler) = 0;
};

// Runs every notice at once on the calling thread: single-threaded tests and
// code that has no separate component thread.  Posted notices run at once too.
class DirectNoticeSink : public INoticeSink {
public:
    std::optional<intptr_t> Send(uint32_t, std::function<intptr_t()> handler, int) override
    {
        return handler ? handler() : 0;
    }
    void Post(uint32_t, std::function<void()> handler) override
    {
        if (handler)
            handler();
    }
};
