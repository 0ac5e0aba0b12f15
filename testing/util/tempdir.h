#pragma once

// Temporary folders for tests: made under $TMPDIR (/tmp when it is not set)
// and removed with everything in them.

#include <string>

namespace testing_fx {

// A folder of its own for the lifetime of the object.
class TTempDir {
public:
    // prefix names the folder ("morvane-<prefix>-XXXXXX") so that a left-over
    // one says which test made it.
    explicit TTempDir(const std::string& prefix = "test");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of name inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One folder shared by the whole test program, removed when it ends.
std::string ScratchDir();

// Points MORVANE_HOME, the program's data folder, at a folder for the
// lifetime of the object and puts the old value back afterwards.
class TScopedDataHome {
public:
    explicit TScopedDataHome(const std::string& folder);
    ~TScopedDataHome();
    TScopedDataHome(const TScopedDataHome&) = delete;
    TScopedDataHome& operator=(const TScopedDataHome&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};

} // namespace testing_fx
