#pragma once

// The bytes of one fuzz input as a file that a reader can open by name: an
// anonymous in-memory file, reached through /proc/self/fd.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class FuzzFile {
public:
    FuzzFile(const uint8_t* data, std::size_t size)
    {
        fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0)
            return;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~FuzzFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    bool Ok() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

// The first input byte chooses the converter's settings, so that every
// placement (doubling, centring, half height, wide lines) gets fuzzed.
struct FuzzSettings {
    bool Fine;
    bool Wide;
    uint16_t Options;
    int32_t LeftMargin;
};

inline FuzzSettings TakeSettings(const uint8_t*& data, std::size_t& size)
{
    FuzzSettings s{false, false, 13, 50};
    if (size == 0)
        return s;
    const uint8_t b = data[0];
    ++data;
    --size;
    s.Fine = b & 1;
    s.Wide = b & 2;
    s.Options = static_cast<uint16_t>((b >> 2) & 7);  // double width, half height, centre
    s.LeftMargin = (b & 0x20) ? 0 : 50;
    return s;
}
