#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Starts the soft fax modem (morvane_softmodem) for a test and reads its event
// lines ("READY /dev/pts/7", "CONNECTED", "PHASE-E 0 pages=1 ...").  The modem
// ends when this object goes (and by itself at its time limit).
class SoftModemProcess {
public:
    SoftModemProcess() = default;
    ~SoftModemProcess();
    SoftModemProcess(const SoftModemProcess&) = delete;
    SoftModemProcess& operator=(const SoftModemProcess&) = delete;

    // Starts it with args (see the program's usage) and waits for its READY line.
    bool Start(const std::vector<std::string>& args, int timeoutMs = 10000);
    void Stop();

    // The pty the program under test opens as its serial port; the second
    // modem's with --far=t31.
    const std::string& Pty() const { return pty_; }
    const std::string& PeerPty() const { return peerPty_; }

    // Waits for the next line, after those already returned by WaitFor, that
    // begins with prefix; "" when none came in time.
    std::string WaitFor(const std::string& prefix, int timeoutMs);
    // Whether some line so far begins with prefix.
    bool Saw(const std::string& prefix);
    std::vector<std::string> Lines();

    static std::string BinaryPath();

private:
    void ReadLoop(int fd);
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    size_t seen_ = 0;
    bool ended_ = false;
    std::string pty_, peerPty_;
};
