/*
 * Runs a serial line or pseudo-terminal through POSIX terminal calls, with two threads for each
 * open port. OpenSerialPort takes the locks, sets up the line, starts the threads and registers
 * the port; CloseSerialPort takes it out again and stops the threads. The I/O thread moves bytes
 * between the device and the buffers in_ and out_, while the dispatch thread calls the trigger
 * procedures and posted functions. Callers work on the shared state under m_ and wake a thread
 * through the eventfd or a condition variable where it has to react. Procedures run without m_, so
 * they may call back into the port.
 */
#include "platform/serial/termiosport.h"

#include "platform/base/fxerrors.h"
#include "platform/base/clock.h"
#include "platform/serial/comport.h"
#include "platform/base/fxgeneral.h"
#include "platform/serial/triggertable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// On a device without modem lines the output paced by the modem keeps to the
// speed set; the credit it may send at once holds this long at that speed.
constexpr double kPtyBurstSeconds = 0.02;

struct BaudEntry {
    int32_t Baud;
    speed_t Speed;
};
// On Linux a speed_t is a code, not the rate itself, hence the table. A rate not listed here is
// refused by SetBaud and when a port is opened.
constexpr BaudEntry kBauds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool SpeedFor(int32_t baud, speed_t& speed)
{
    for (const auto& e : kBauds)
        if (e.Baud == baud) {
            speed = e.Speed;
            return true;
        }
    return false;
}

int32_t BaudFor(speed_t speed)
{
    for (const auto& e : kBauds)
        if (e.Speed == speed)
            return e.Baud;
    return 0;
}

// ---- UUCP lock files -------------------------------------------------------

std::string LockFolder(const std::string& wanted)
{
    // A folder named by the caller is used as it is; otherwise the first writable one is taken. An
    // empty result means that the port does without a lock file.
    if (!wanted.empty())
        return wanted;
    for (const char* dir : {"/run/lock", "/var/lock"})
        if (access(dir, W_OK) == 0)
            return dir;
    return {};
}

std::string LockName(const std::string& device)
{
    std::string name = device;
    // rfind from position 0 tests for the prefix only. "/dev/ttyS0" gives "LCK..ttyS0", and
    // "/dev/pts/3" gives "LCK..pts_3", since a slash cannot stand in a file name.
    if (name.rfind("/dev/", 0) == 0)
        name = name.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

bool ProcessAlive(long pid)
{
    // kill gives 0 and negative numbers a group meaning, and a larger number would not fit pid_t.
    if (pid <= 0 || pid > INT_MAX)
        return false;
    // Signal 0 only tests for the process; EPERM means that it exists but belongs to another user.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// 0 when the lock file is ours (or cannot be made at all), ecHardware when a
// live process holds it.
int TakeLockFile(const std::string& path)
{
    // The first round may find and remove a stale file, and the second then creates ours. If
    // another process was quicker, the second round finds that one's file instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes the test and the creation one step, so two processes cannot both create the
        // file.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            int n = std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
            bool ok = write(fd, text, size_t(n)) == n;
            close(fd);
            if (!ok) {
                unlink(path.c_str());
                return 0; // no usable lock file; the other locks still hold
            }
            return 0;
        }
        if (errno != EEXIST)
            return 0; // folder missing or not writable: go on without
        long pid = 0;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            if (std::fscanf(f, "%ld", &pid) != 1)
                pid = 0;
            std::fclose(f);
        }
        // Our own number counts as a leftover from an earlier process that had the same one, since
        // a device already open in this program is turned away by g_openDevices before this point.
        if (pid != long(getpid()) && ProcessAlive(pid))
            return ecHardware;
        unlink(path.c_str()); // stale: its process is gone
    }
    return ecHardware;
}

// ---- the port --------------------------------------------------------------

class TermiosPort : public IComPort {
public:
    // Takes over the descriptor and the lock file: the destructor closes the one and deletes the
    // other. An empty lockPath means there is no file to delete.
    TermiosPort(int fd, std::string device, std::string lockPath, const SerialPortOptions& o);
    ~TermiosPort() override;
    void Start();
    void Stop();
    bool OnDispatchThread() const { return std::this_thread::get_id() == dispatchId_; }
    const std::string& Device() const { return device_; }

    bool CharReady() override;
    int GetChar(char& c) override;
    int PutBlock(const void* data, size_t count) override;
    int OutUsed() override;
    int OutFree() override;
    int InUsed() override;
    int FlushOut() override;
    int FlushIn() override;
    int SetDtrRts(bool dtr, bool rts) override;
    bool Carrier() override;
    bool HasModemLines() override { return modemLines_; }
    int GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits) override;
    int SetBaud(int32_t baud) override;
    int XonXoffOn(int fullLevel, int resumeLevel, int option) override;
    int XonXoffOff() override;
    int SetLengthTrigger(int count) override;
    int AddTimerTrigger() override;
    int AddStatusTrigger(int kind) override;
    int RemoveTrigger(int32_t handle) override;
    int ArmTimer(int32_t handle, int32_t ticks, bool active) override;
    int ArmStatusTrigger(int32_t handle, int level, bool active) override;
    int AddTriggerProc(uintptr_t value, PortTriggerProc proc) override;
    int RemoveTriggerProc(uintptr_t value, PortTriggerProc proc) override;
    int RunOnDispatcher(std::function<void()> fn) override;
    void Poll() override;

private:
    void IoLoop();
    void DispatchLoop();
    void Wake();
    void ResumeInputLocked();
    int ApplySpeed(speed_t speed);

    int fd_;
    int wake_ = -1;
    std::string device_;
    std::string lockPath_;
    size_t inSize_, outSize_;
    bool modemLines_ = true;

    // Guards the buffers, the triggers and the state below, down to xoffSent_. It is released
    // before a procedure or posted function is called.
    std::mutex m_;
    std::condition_variable dispatchCv_;
    std::condition_variable inputCv_;
    // The I/O thread fills in_ and empties out_; callers do the opposite. Neither grows past
    // inSize_ or outSize_.
    std::deque<char> in_, out_;
    TriggerTable triggers_;
    std::deque<std::function<void()>> posted_;
    // Counts the characters taken by GetChar, so that DispatchLoop can tell whether a procedure
    // read something.
    uint64_t reads_ = 0;
    bool stop_ = false;
    // Set by the I/O thread when the device fails or hangs up, and never cleared: the device has
    // to be opened again.
    bool lost_ = false;
    bool dtrOff_ = false;    // emulated on a device without modem lines
    speed_t speed_ = B19200; // the speed that DTR on restores
    int xonOption_ = 0;
    int fullLevel_ = 0, resumeLevel_ = 0;
    bool xoffSent_ = false;

    SteadyClock clock_;
    std::thread io_, dispatch_;
    std::thread::id dispatchId_;
};

TermiosPort::TermiosPort(int fd, std::string device, std::string lockPath, const SerialPortOptions& o)
    : fd_(fd), device_(std::move(device)), lockPath_(std::move(lockPath)), inSize_(o.InSize), outSize_(o.OutSize)
{
    int lines = 0;
    // A pseudo-terminal refuses this request, which is how it is told from a real line.
    modemLines_ = ioctl(fd_, TIOCMGET, &lines) == 0;
    termios t{};
    if (tcgetattr(fd_, &t) == 0)
        speed_ = cfgetospeed(&t);
}

TermiosPort::~TermiosPort()
{
    Stop();
    if (fd_ >= 0) {
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        close(fd_);
    }
    if (wake_ >= 0)
        close(wake_);
    if (!lockPath_.empty())
        unlink(lockPath_.c_str());
}

void TermiosPort::Start()
{
    // The I/O thread polls wake_ from its first round, so it must exist before that thread starts.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    io_ = std::thread([this] { IoLoop(); });
    dispatch_ = std::thread([this] { DispatchLoop(); });
    dispatchId_ = dispatch_.get_id();
}

void TermiosPort::Stop()
{
    {
        std::lock_guard lock(m_);
        // Set under m_, so the dispatch thread either sees it before it waits or is already
        // waiting when notify_all comes.
        stop_ = true;
    }
    Wake();
    dispatchCv_.notify_all();
    inputCv_.notify_all();
    // The joinable tests let Stop() run twice, from CloseSerialPort and again from the destructor.
    if (io_.joinable())
        io_.join();
    if (dispatch_.joinable()) {
        if (OnDispatchThread())
            dispatch_.detach(); // the last reference went away inside a procedure
        else
            dispatch_.join();
    }
}

void TermiosPort::Wake()
{
    if (wake_ >= 0) {
        uint64_t one = 1;
        // The eventfd stays readable until it is read, so a wake sent before poll begins is not
        // lost. Several wakes may merge into one.
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
}

void TermiosPort::IoLoop()
{
    char buf[4096];
    // A pseudo-terminal has no line speed: bytes pass as fast as the other
    // end reads them, and a modem's XOFF meets whatever was written before
    // the driver acted on it.  While the modem paces our output there, the
    // port keeps to the speed set, as a serial line does: the credit grows
    // at that speed, 8N1, and holds at most a few milliseconds' worth.
    using Clock = std::chrono::steady_clock;
    double credit = 0;
    Clock::time_point creditAt = Clock::now();
    for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, 0, 0}};
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_);
            if (stop_)
                return;
            if (!lost_) {
                // A full buffer stops the reading; further bytes are left to the driver until
                // GetChar or FlushIn wakes this thread.
                if (in_.size() < inSize_)
                    fds[1].events |= POLLIN;
                bool send = !out_.empty();
                const bool paced = !modemLines_ && xonOption_ == xoObeyRemote;
                if (send && paced) {
                    // A byte takes ten bits in 8N1, so 19200 baud is 1920 bytes a second. The
                    // floor of 1 keeps the division below from meeting 0.
                    const double rate = std::max(1, BaudFor(speed_)) / 10.0;
                    const Clock::time_point now = Clock::now();
                    // The time since the last count becomes credit, up to a cap: 38.4 bytes at
                    // 19200 baud, but 16 at 300 baud, where the rate would allow only 0.6.
                    credit = std::min(credit + std::chrono::duration<double>(now - creditAt).count() * rate,
                                      std::max(16.0, rate * kPtyBurstSeconds));
                    creditAt = now;
                    // Less than one whole byte, so sleep until it is earned. At 300 baud with no
                    // credit that is 33.3 ms, cut to 33 and raised to 34.
                    if (credit < 1) {
                        send = false;
                        timeoutMs = std::max(1, static_cast<int>((1 - credit) * 1000 / rate) + 1);
                    }
                }
                if (send)
                    fds[1].events |= POLLOUT;
            }
        }
        // The device is left out when nothing is wanted of it, since poll reports a hang-up
        // unasked and the loop would spin on it.
        const nfds_t count = fds[1].events ? 2 : 1;
        if (poll(fds, count, timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(m_);
            lost_ = true;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = read(wake_, &v, sizeof v);
        }
        if (count < 2)
            continue;
        const short rev = fds[1].revents;
        bool changed = false;
        bool lost = false;
        // A hang-up leads to a read as well, so bytes that arrived before it can still be
        // collected.
        if (rev & (POLLIN | POLLHUP | POLLERR)) {
            size_t room;
            {
                std::lock_guard lock(m_);
                room = inSize_ - std::min(inSize_, in_.size());
            }
            if (room > 0) {
                ssize_t n = read(fd_, buf, std::min(room, sizeof buf));
                if (n > 0) {
                    std::lock_guard lock(m_);
                    in_.insert(in_.end(), buf, buf + n);
                    triggers_.NoteInput(clock_.NowMs());
                    // One XOFF is sent when the level is reached. The flag holds back further ones
                    // until an XON has lifted it.
                    if (xonOption_ == xoThrottleInput && !xoffSent_ && int(in_.size()) >= fullLevel_) {
                        tcflow(fd_, TCIOFF); // our own XOFF: the driver's IXON stays off
                        xoffSent_ = true;
                    }
                    changed = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // End of file or a hard error means that the device is gone; EAGAIN and EINTR
                    // only mean try again.
                    lost = true;
                }
            } else if (rev & (POLLHUP | POLLERR)) {
                lost = true;
            }
        }
        if ((rev & POLLOUT) && !lost) {
            size_t n;
            bool paced;
            {
                std::lock_guard lock(m_);
                n = std::min(out_.size(), sizeof buf);
                // Asked again because XonXoffOn may have run since the poll was set up. With
                // credit below 1, n becomes 0 and nothing is written.
                paced = !modemLines_ && xonOption_ == xoObeyRemote;
                if (paced)
                    n = std::min(n, static_cast<size_t>(credit));
                std::copy_n(out_.begin(), n, buf);
            }
            if (n > 0) {
                ssize_t w = write(fd_, buf, n);
                if (w > 0) {
                    if (paced)
                        credit -= double(w);
                    std::lock_guard lock(m_);
                    // A flush may have emptied the buffer meanwhile; drop only what is still there.
                    out_.erase(out_.begin(), out_.begin() + std::min<size_t>(size_t(w), out_.size()));
                    changed = true;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    lost = true;
                }
            }
        }
        if (rev & POLLNVAL)
            lost = true;
        if (lost) {
            std::lock_guard lock(m_);
            lost_ = true;
            // Output can no longer leave, so it is dropped, and a wait for an empty buffer ends.
            // Input already received stays readable.
            out_.clear();
            changed = true;
        }
        if (changed) {
            dispatchCv_.notify_all();
            inputCv_.notify_all();
        }
    }
}

void TermiosPort::DispatchLoop()
{
    std::unique_lock lock(m_);
    while (!stop_) {
        // Posted functions go first, one a round; events wait until this queue is empty.
        if (!posted_.empty()) {
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
            continue;
        }
        const int64_t now = clock_.NowMs();
        auto ev = triggers_.TakeNext(now, int(in_.size()), int(out_.size()), int(outSize_ - out_.size()));
        if (ev) {
            // A copy, so that a procedure may add or remove procedures during the calls. One
            // removed meanwhile is still called for this event.
            const auto procs = triggers_.Procs();
            const uint64_t readsBefore = reads_;
            const uint32_t data = uint32_t(Handle()) << 16;
            lock.unlock();
            for (const auto& r : procs)
                r.Proc(r.Value, ev->Message, ev->Trigger, data);
            lock.lock();
            // Some input was taken and some is left, so it is noted again and a further event can
            // come. A procedure that read nothing gets no repeat, which could otherwise go on
            // without end.
            if (ev->Message == PortMsgDataAvail && reads_ != readsBefore && !in_.empty())
                triggers_.NoteInput(clock_.NowMs());
            continue;
        }
        // Without procedures no timer is waited for; AddTriggerProc wakes the thread when that
        // changes.
        const int64_t deadline = triggers_.HasProcs() ? triggers_.NextDeadline() : -1;
        // A deadline of 1050 at now = 1000 waits 50 ms. The wait may end early, which does no harm
        // because the loop then works everything out again.
        if (deadline >= 0)
            dispatchCv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(deadline - now, 1)));
        else
            dispatchCv_.wait(lock);
    }
}

bool TermiosPort::CharReady()
{
    std::lock_guard lock(m_);
    return !in_.empty();
}

void TermiosPort::ResumeInputLocked()
{
    // The gap between the two levels keeps XOFF and XON from alternating with each byte: with
    // levels 6000 and 2000, input stopped at 6000 goes on once 2000 are left. The caller must hold
    // m_.
    if (xoffSent_ && int(in_.size()) <= resumeLevel_) {
        tcflow(fd_, TCION);
        xoffSent_ = false;
    }
}

int TermiosPort::GetChar(char& c)
{
    bool wasFull;
    {
        std::lock_guard lock(m_);
        if (in_.empty())
            return ecReadPastEnd;
        wasFull = in_.size() >= inSize_;
        c = in_.front();
        in_.pop_front();
        ++reads_;
        ResumeInputLocked();
    }
    if (wasFull)
        Wake(); // the I/O thread stopped reading while the buffer was full
    return 0;
}

int TermiosPort::PutBlock(const void* data, size_t count)
{
    {
        std::lock_guard lock(m_);
        if (lost_)
            return ecDeviceWrite;
        // All or nothing: with room for 8192 bytes and 8190 waiting, a block of 3 is refused
        // whole. out_ never exceeds outSize_, so the difference cannot wrap.
        if (count > outSize_ - out_.size())
            return ecOutputBufferTooSmall;
        const char* p = static_cast<const char*>(data);
        out_.insert(out_.end(), p, p + count);
    }
    Wake();
    return 0;
}

int TermiosPort::OutUsed()
{
    std::lock_guard lock(m_);
    return int(out_.size());
}

int TermiosPort::OutFree()
{
    std::lock_guard lock(m_);
    return int(outSize_ - out_.size());
}

int TermiosPort::InUsed()
{
    std::lock_guard lock(m_);
    return int(in_.size());
}

int TermiosPort::FlushOut()
{
    {
        std::lock_guard lock(m_);
        out_.clear();
        tcflush(fd_, TCOFLUSH);
    }
    dispatchCv_.notify_all();
    return 0;
}

int TermiosPort::FlushIn()
{
    {
        std::lock_guard lock(m_);
        in_.clear();
        tcflush(fd_, TCIFLUSH);
        ResumeInputLocked();
    }
    // The buffer may have been full, in which case the I/O thread is not listening to the device.
    Wake();
    return 0;
}

int TermiosPort::ApplySpeed(speed_t speed)
{
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return ecDeviceWrite;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd_, TCSANOW, &t) == 0 ? 0 : int(ecDeviceWrite);
}

int TermiosPort::SetDtrRts(bool dtr, bool rts)
{
    std::lock_guard lock(m_);
    if (lost_)
        return ecDeviceWrite;
    if (modemLines_) {
        // Each line is in one of the two masks: DTR on with RTS off gives on = TIOCM_DTR and off =
        // TIOCM_RTS. An empty mask is skipped.
        int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if ((on && ioctl(fd_, TIOCMBIS, &on) != 0) || (off && ioctl(fd_, TIOCMBIC, &off) != 0))
            return ecDeviceWrite;
        return 0;
    }
    // No modem lines (a pseudo-terminal): speed B0 is how POSIX drops DTR.
    if (dtr == !dtrOff_)
        return 0;
    // Remembered so that SetBaud does not raise the line again by setting a speed. rts has no
    // effect here.
    dtrOff_ = !dtr;
    return ApplySpeed(dtr ? speed_ : B0);
}

bool TermiosPort::Carrier()
{
    std::lock_guard lock(m_);
    if (lost_)
        return false;
    if (!modemLines_)
        return true;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        return true;
    return (lines & TIOCM_CD) != 0;
}

int TermiosPort::GetLine(int32_t& baud, char& parity, int& dataBits, int& stopBits)
{
    std::lock_guard lock(m_);
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return ecDeviceRead;
    // Taken from speed_, because the terminal's own setting is B0 while DTR is emulated as off.
    baud = BaudFor(speed_);
    parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    switch (t.c_cflag & CSIZE) {
    case CS5: dataBits = 5; break;
    case CS6: dataBits = 6; break;
    case CS7: dataBits = 7; break;
    default: dataBits = 8; break;
    }
    stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return 0;
}

int TermiosPort::SetBaud(int32_t baud)
{
    speed_t speed;
    if (!SpeedFor(baud, speed))
        return ecBadArgument;
    std::lock_guard lock(m_);
    speed_ = speed;
    if (dtrOff_)
        return 0; // takes effect when DTR comes back on
    return ApplySpeed(speed);
}

int TermiosPort::XonXoffOn(int fullLevel, int resumeLevel, int option)
{
    std::lock_guard lock(m_);
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return ecDeviceWrite;
    // IXOFF stays off in both modes, as the port sends XOFF itself when it throttles input.
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (option == xoObeyRemote)
        t.c_iflag |= IXON; // the modem's XOFF stops our output in the driver
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return ecDeviceWrite;
    xonOption_ = option;
    fullLevel_ = fullLevel;
    resumeLevel_ = resumeLevel;
    return 0;
}

int TermiosPort::XonXoffOff()
{
    std::lock_guard lock(m_);
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        tcsetattr(fd_, TCSANOW, &t);
    }
    // Lifts our own stop at once, however full in_ still is.
    if (xoffSent_) {
        tcflow(fd_, TCION);
        xoffSent_ = false;
    }
    xonOption_ = 0;
    return 0;
}

int TermiosPort::SetLengthTrigger(int count)
{
    std::lock_guard lock(m_);
    int r = triggers_.SetLengthTrigger(count);
    dispatchCv_.notify_all();
    return r;
}

int TermiosPort::AddTimerTrigger()
{
    std::lock_guard lock(m_);
    return triggers_.AddTimer();
}

int TermiosPort::AddStatusTrigger(int kind)
{
    std::lock_guard lock(m_);
    return triggers_.AddStatus(kind);
}

int TermiosPort::RemoveTrigger(int32_t handle)
{
    std::lock_guard lock(m_);
    return triggers_.Remove(handle);
}

int TermiosPort::ArmTimer(int32_t handle, int32_t ticks, bool active)
{
    int r;
    {
        std::lock_guard lock(m_);
        // The table is given a point in time, or -1 for a stopped timer. A negative tick count is
        // taken as 0.
        r = triggers_.ArmTimer(handle, active ? clock_.NowMs() + TicksToMs(std::max(ticks, 0)) : -1);
    }
    // The thread may be asleep until a later deadline and has to work out its wait anew.
    dispatchCv_.notify_all();
    return r;
}

int TermiosPort::ArmStatusTrigger(int32_t handle, int level, bool active)
{
    int r;
    {
        std::lock_guard lock(m_);
        r = triggers_.ArmStatus(handle, level, active);
    }
    // The level may already be met, and then no I/O need come to wake the thread.
    dispatchCv_.notify_all();
    return r;
}

int TermiosPort::AddTriggerProc(uintptr_t value, PortTriggerProc proc)
{
    int r;
    {
        std::lock_guard lock(m_);
        r = triggers_.AddProc(value, proc);
    }
    dispatchCv_.notify_all();
    return r;
}

// A call already under way is not waited for, so proc may still run with value after this returns.
int TermiosPort::RemoveTriggerProc(uintptr_t value, PortTriggerProc proc)
{
    std::lock_guard lock(m_);
    return triggers_.RemoveProc(value, proc);
}

int TermiosPort::RunOnDispatcher(std::function<void()> fn)
{
    if (!fn)
        return ecBadArgument;
    {
        std::lock_guard lock(m_);
        posted_.push_back(std::move(fn));
    }
    dispatchCv_.notify_all();
    return 0;
}

void TermiosPort::Poll()
{
    std::unique_lock lock(m_);
    // At most 2 ms, and the wait may end sooner without input, so the caller has to look again.
    if (in_.empty() && !stop_)
        inputCv_.wait_for(lock, std::chrono::milliseconds(2));
}

// ---- opening ---------------------------------------------------------------

std::mutex g_openMutex;
// Guarded by g_openMutex. The real path is the key, so a link and the device it points to count as
// one.
std::map<std::string, int32_t> g_openDevices; // real path -> handle

std::string RealPath(const std::string& device)
{
    char buf[PATH_MAX];
    if (realpath(device.c_str(), buf))
        return buf;
    return device;
}

int Fail(int code, std::string* errorText, std::string text)
{
    if (errorText)
        *errorText = std::move(text);
    return code;
}

int ConfigureLine(int fd, const SerialPortOptions& o)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return ecBadId;
    cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    // Cleared before bits are added: CSIZE spans several bits, and leftovers would mix with the
    // new size.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (o.DataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (o.Parity == 'E' || o.Parity == 'e')
        t.c_cflag |= PARENB;
    else if (o.Parity == 'O' || o.Parity == 'o')
        t.c_cflag |= PARENB | PARODD;
    if (o.StopBits == 2)
        t.c_cflag |= CSTOPB;
    if (o.HardwareFlow)
        t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed;
    if (!SpeedFor(o.Baud, speed))
        return ecBadArgument;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return ecBadId;
    return 0;
}

} // namespace

int32_t OpenSerialPort(const std::string& device, const SerialPortOptions& options, std::string* errorText)
{
    if (device.empty())
        return Fail(ecBadId, errorText, "No serial device is set for this port.");
    const std::string real = RealPath(device);
    // Held to the end, so two threads cannot both pass the check below for the same device.
    std::lock_guard guard(g_openMutex);
    if (g_openDevices.count(real))
        return Fail(ecAlreadyOpen, errorText, device + " is already open in this program.");

    // O_NONBLOCK keeps open from waiting for carrier and lets the I/O thread rely on poll.
    // O_NOCTTY keeps the line from becoming the program's controlling terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            return Fail(ecBadId, errorText,
                        "Permission denied on " + device +
                            ": your user must be a member of the \"dialout\" group (log in again after adding it).");
        if (err == EBUSY)
            return Fail(ecHardware, errorText, device + " is in use by another program.");
        return Fail(ecBadId, errorText, device + ": " + std::strerror(err));
    }
    if (!isatty(fd)) {
        close(fd);
        return Fail(ecBadId, errorText, device + " is not a serial device.");
    }
    // Three locks follow one another: flock for programs that use it, the lock file for those that
    // keep to the UUCP custom, and TIOCEXCL against further opens of the device.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Fail(ecHardware, errorText, device + " is in use by another program.");
    }
    std::string lockPath;
    if (const std::string dir = LockFolder(options.LockDir); !dir.empty()) {
        lockPath = dir + "/" + LockName(real);
        if (TakeLockFile(lockPath) != 0) {
            close(fd);
            return Fail(ecHardware, errorText, device + " is in use by another program (lock file " + lockPath + ").");
        }
        if (access(lockPath.c_str(), F_OK) != 0)
            lockPath.clear(); // could not be made: nothing to remove later
    }
    // Needed for failures up to the creation of the port; from then on its destructor removes the
    // file.
    auto unlock = [&] {
        if (!lockPath.empty())
            unlink(lockPath.c_str());
    };
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        close(fd);
        unlock();
        return Fail(ecHardware, errorText, device + " is in use by another program.");
    }
    if (int r = ConfigureLine(fd, options); r != 0) {
        close(fd);
        unlock();
        return Fail(r, errorText, device + ": the line settings were refused.");
    }
    tcflush(fd, TCIOFLUSH); // nothing from before this program opened it

    auto port = std::make_shared<TermiosPort>(fd, real, lockPath, options);
    port->Start();
    int32_t handle = RegisterPort(port);
    // RegisterPort's own reference is gone by now, so the reset destroys the port.
    if (handle < 0) {
        port.reset(); // closes the device and removes the lock file
        return Fail(handle, errorText, "No more handles, can't open port.");
    }
    // Entered last, so a failed open leaves no entry that would block the next try.
    g_openDevices[real] = handle;
    return handle;
}

int CloseSerialPort(int32_t handle)
{
    auto base = FindPort(handle);
    // A port of another class under this handle gives null here and is refused.
    auto port = std::dynamic_pointer_cast<TermiosPort>(base);
    if (!port)
        return ecBadId;
    if (port->OnDispatchThread())
        return ecBadArgument;
    {
        std::lock_guard guard(g_openMutex);
        g_openDevices.erase(port->Device());
    }
    // Unregistered first, so no new call finds the port while it stops. Stop() is called outright
    // because a running call may still hold a reference; the device closes with the last one.
    UnregisterPort(handle);
    port->Stop();
    return 0;
}

// Gives the real path, which differs from the name passed to OpenSerialPort when that was a link.
std::string SerialPortDevice(int32_t handle)
{
    auto port = std::dynamic_pointer_cast<TermiosPort>(FindPort(handle));
    return port ? port->Device() : std::string();
}
