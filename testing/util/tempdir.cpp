/*
 * Gives tests folders that vanish with their owner object, and points MORVANE_HOME elsewhere for a
 * scope. The environment is shared by the whole process, so overlapping scopes must end in reverse
 * order.
 */
#include "testing/util/tempdir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testing_fx {

namespace {

std::string MakeTempDir(const std::string& prefix)
{
    // temp_directory_path reads TMPDIR.
    std::string tmpl = (std::filesystem::temp_directory_path() / ("morvane-" + prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed for " + tmpl);
    return tmpl;
}

// Removes path and everything below it, also what a test made read-only.
void RemoveTree(const std::string& path)
{
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Rights are added before the iterator steps on, since it must read a directory to descend
        // into it.
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        else
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    // The error_code overload keeps file system errors from throwing out of the destructor.
    fs::remove_all(path, ec);
}

} // namespace

TTempDir::TTempDir(const std::string& prefix) : path_(MakeTempDir(prefix)) {}

TTempDir::~TTempDir()
{
    RemoveTree(path_);
}

std::string ScratchDir()
{
    // Made on the first call, shared by later ones and removed at normal process exit.
    static const TTempDir dir("test");
    return dir.Path();
}

TScopedDataHome::TScopedDataHome(const std::string& folder)
{
    // Copied, as setenv may invalidate getenv's pointer; the flag tells an empty value from an
    // unset one.
    if (const char* old = std::getenv("MORVANE_HOME")) {
        hadOld_ = true;
        old_ = old;
    }
    ::setenv("MORVANE_HOME", folder.c_str(), 1);
}

TScopedDataHome::~TScopedDataHome()
{
    if (hadOld_)
        ::setenv("MORVANE_HOME", old_.c_str(), 1);
    else
        ::unsetenv("MORVANE_HOME");
}

} // namespace testing_fx
