/*
 * Finds the program's data and asset folders and takes path names apart by plain text handling.
 * Both folder lookups try environment variables first and treat an empty one as unset; DataFolder
 * also creates its folder, while AssetFolder only looks. The name routines never touch the disk
 * and know only '/' as separator, so names with backslashes go through FixedName first.
 */
#include "platform/files/paths.h"
#include "platform/text/asciitext.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

std::string StripTrailingSlashes(std::string s)
{
    // Stops at one character so that the root "/" survives.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// mkdir -p with the given mode for every folder it has to make.
void MakeFolders(const std::string& path, mode_t mode)
{
    if (path.empty())
        return;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then the whole path
        // once find returns npos, which also ends the loop.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        // A folder that already exists is no obstacle; any other error ends the work silently, as
        // deeper folders would fail too.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return;
    }
}

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    // readlink doesn't terminate its result, so one byte is held back for the null.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    return ExtractFileDir(buf);
}

} // namespace

std::string DataFolder()
{
    std::string dir;
    if (const char* home = std::getenv("MORVANE_HOME"); home && *home) {
        dir = home;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dir = JoinPath(xdg, "morvane");
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        dir = JoinPath(JoinPath(h, ".local/share"), "morvane");
    } else {
        dir = "/tmp/morvane-" + std::to_string(::getuid());
    }
    dir = StripTrailingSlashes(dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        // Reached only when stat fails, so the permissions of an existing folder are left alone.
        // The chmod after it sets the exact mode whatever the umask took away.
        MakeFolders(dir, 0700);
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

std::string AssetFolder()
{
    if (const char* env = std::getenv("MORVANE_ASSETS"); env && *env)
        return StripTrailingSlashes(env);
    const std::string exeDir = ExecutableFolder();
    // Goes up one level from the executable's folder: "/opt/x/bin" leads to "/opt/x" and the share
    // folder below it.
    const std::string installed = JoinPath(ExtractFileDir(exeDir), "share/morvane");
    struct stat st {};
    if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return installed;
#ifdef MORVANE_BUILD_ASSET_DIR
    return MORVANE_BUILD_ASSET_DIR;
#else
    return installed;
#endif
}

std::string JoinPath(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    std::string out(dir);
    if (out.back() != '/')
        out += '/';
    // Leading slashes are dropped so that "a/" and "/b" give "a/b"; with an empty dir the name was
    // returned unchanged above.
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    out += name;
    return out;
}

std::string FixedName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as existing here but not in
    // IsPlainFile.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExtractFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // For "/a" the part before the slash is empty, which would read as no folder instead of the
    // root.
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string ExtractFileExt(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot at the start of the name or inside a folder name is no extension: ".x" and "a.b/c"
    // give none, while "x.tar.gz" gives ".gz".
    if (dot == std::string_view::npos || dot <= start)
        return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const std::string old = ExtractFileExt(path);
    // Cuts by length, so "a/fax.tmp" keeps 9 - 4 = 5 characters. The new ext has to bring its own
    // dot.
    std::string out(path.substr(0, path.size() - old.size()));
    out += ext;
    return out;
}

bool HasExtension(std::string_view path, std::string_view ext)
{
    return EqualsIgnoreCase(ExtractFileExt(path), ext);
}
