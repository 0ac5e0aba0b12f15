#pragma once

// A notice sink for the real-time tests: the notices arrive on the port's
// dispatch thread, so it records logs and errors under a lock and lets the
// test thread wait for the finish notice.  Answer gives each test its replies.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "faxprotocol/faxsession.h"

class WaitingSinkBase : public FaxNoticeSink {
public:
    NoticeReply SendNotice(FaxSession& s, uint16_t msg, int32_t wParam) final
    {
        std::lock_guard<std::mutex> lock(m_);
        if (msg == FXM_LOG)
            logs_.push_back(wParam);
        if (msg == FXM_ERROR)
            errors_.push_back(NoticeErrorCode(wParam));
        return Answer(s, msg, wParam);
    }
    void PostNotice(FaxSession&, uint16_t msg, int32_t wParam) final
    {
        std::lock_guard<std::mutex> lock(m_);
        if (msg == FXM_FINISH) {
            finished = true;
            finishCode = NoticeErrorCode(wParam);
            cv_.notify_all();
        }
    }
    bool WaitFinished(int seconds)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; });
    }
    std::vector<int> Logs()
    {
        std::lock_guard<std::mutex> lock(m_);
        return logs_;
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> lock(m_);
        return errors_;
    }

    bool finished = false;
    int finishCode = 1;

protected:
    // Called with the lock held.
    virtual NoticeReply Answer(FaxSession& s, uint16_t msg, int32_t wParam) = 0;

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> logs_, errors_;
};
