#pragma once

// The memory file seam of the fuzz targets: every input reaches the code
// under test as a file that lives in memory only.  A MemoryFile is one
// anonymous memory file for the whole run of the target, refilled with each
// input and opened by name through /proc/self/fd, so that the readers open,
// seek and read it as they do any file, and no input ever touches a disk or
// costs a file of its own.  Code that needs names in a folder of its own
// (tables, received faxes, dithered copies) gets MemoryFolder(): a folder on
// the memory file system, removed when the target ends.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

class MemoryFile {
public:
    explicit MemoryFile(const char* label)
    {
        fd_ = ::memfd_create(label, MFD_CLOEXEC);
        if (fd_ >= 0)
            name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes the file hold exactly these bytes; false when it cannot.
    bool Fill(const uint8_t* data, std::size_t size)
    {
        if (fd_ < 0 || ::ftruncate(fd_, 0) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

// One memory file per label for the life of the target.
#define MORVANE_MEMORY_FILE(label)                                                                                     \
    ([]() -> MemoryFile& {                                                                                             \
        static MemoryFile file(label);                                                                                 \
        return file;                                                                                                   \
    }())

// A folder of the target's own on the memory file system (the temporary
// folder when there is none), created at the first call and removed when the
// target ends.
inline const std::string& MemoryFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            struct stat st;
            std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "";
            if (base.empty()) {
                const char* tmp = std::getenv("TMPDIR");
                base = tmp && *tmp ? tmp : "/tmp";
            }
            std::string pattern = base + "/morvane-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data()))
                path = pattern;
        }
        ~Folder()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}
