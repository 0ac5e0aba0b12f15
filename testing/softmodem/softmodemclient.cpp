/*
 * Runs the modem program as a child process whose standard output goes through a pipe to a reader
 * thread. That thread splits the bytes into lines_, which callers wait on or search; m_ guards
 * lines_, seen_ and ended_. Start launches both and returns once the modem reports ready, and Stop
 * ends the child before it joins the thread.
 */
#include "testing/softmodem/softmodemclient.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

std::string SoftModemProcess::BinaryPath()
{
    if (const char* p = std::getenv("MORVANE_SOFTMODEM"))
        return p;
    return MORVANE_SOFTMODEM_PATH;
}

SoftModemProcess::~SoftModemProcess()
{
    Stop();
}

bool SoftModemProcess::Start(const std::vector<std::string>& args, int timeoutMs)
{
    int fds[2];
    // Close-on-exec: a modem that another thread starts meanwhile must not
    // keep this pipe open, or this reader sees its end only with that modem's.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const std::string bin = BinaryPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // The copy on standard output does not inherit close-on-exec, so it survives execv while
        // both original descriptors go.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    // The parent's write end must go, or the reader would never see the pipe's end after the child
    // exits.
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { ReadLoop(fd); });
    const std::string ready = WaitFor("READY ", timeoutMs);
    if (ready.empty())
        return false;
    // Six is the length of "READY ", so "READY /dev/pts/7" gives "/dev/pts/7".
    pty_ = ready.substr(6);
    for (const auto& l : Lines())
        if (l.rfind("READY-PEER ", 0) == 0)
            peerPty_ = l.substr(11);
    return true;
}

void SoftModemProcess::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The reader blocks in read until the write end closes, so joining before the child is gone
    // could hang.
    if (reader_.joinable())
        reader_.join();
}

void SoftModemProcess::ReadLoop(int fd)
{
    std::string partial;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        partial.append(buf, size_t(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_);
            lines_.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
            cv_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
}

std::string SoftModemProcess::WaitFor(const std::string& prefix, int timeoutMs)
{
    std::unique_lock lock(m_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines passed over here are consumed too: a later WaitFor cannot return them, but Saw
        // still finds them.
        for (; seen_ < lines_.size(); ++seen_) {
            if (lines_[seen_].rfind(prefix, 0) == 0)
                return lines_[seen_++];
        }
        // The wait releases the lock, so lines may arrive just as time runs out; one last scan
        // catches them.
        if (ended_ || cv_.wait_until(lock, end) == std::cv_status::timeout) {
            for (; seen_ < lines_.size(); ++seen_)
                if (lines_[seen_].rfind(prefix, 0) == 0)
                    return lines_[seen_++];
            return {};
        }
    }
}

bool SoftModemProcess::Saw(const std::string& prefix)
{
    std::lock_guard lock(m_);
    for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::vector<std::string> SoftModemProcess::Lines()
{
    std::lock_guard lock(m_);
    return lines_;
}
