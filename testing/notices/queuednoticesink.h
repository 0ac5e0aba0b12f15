#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/notices/noticesink.h"

// For tests: records every notice; Send answers at once unless its message is
// listed in TimeOut, in which case the handler is kept for RunPending (it runs
// late, its answer is dropped) and Send reports no answer.  Posted notices wait
// for RunPending, as posted window messages wait for the message loop.
class QueuedNoticeSink : public INoticeSink {
public:
    std::vector<uint32_t> Messages; // in the order the engine gave them
    std::set<uint32_t> TimeOut;

    std::optional<intptr_t> Send(uint32_t message, std::function<intptr_t()> handler, int) override
    {
        Messages.push_back(message);
        if (TimeOut.count(message)) {
            pending_.push_back([h = std::move(handler)] {
                if (h)
                    h();
            });
            return std::nullopt;
        }
        return handler ? handler() : 0;
    }
    void Post(uint32_t message, std::function<void()> handler) override
    {
        Messages.push_back(message);
        pending_.push_back(std::move(handler));
    }
    // Runs what waits, in order (also what those handlers queue); returns how many ran.
    int RunPending()
    {
        int n = 0;
        while (!pending_.empty()) {
            auto h = std::move(pending_.front());
            pending_.pop_front();
            if (h)
                h();
            ++n;
        }
        return n;
    }
    size_t PendingCount() const { return pending_.size(); }

private:
    std::deque<std::function<void()>> pending_;
};
