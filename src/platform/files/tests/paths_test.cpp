/*
 * Pins down how names are split and joined, where the data folder lands, and how errno values
 * become I/O result codes. The name checks are pure string work, while the data-folder test
 * changes process-wide environment variables and creates real folders under the system's temporary
 * directory. The error test walks a table in which one errno can give different results for
 * different operations.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "platform/files/ioerror.h"
#include "platform/files/paths.h"

namespace {

TEST(Paths, NamesAreTakenApartWithoutChangingCase)
{
    EXPECT_EQ(ExtractFileName("/a/b/Fax0001.FXI"), "Fax0001.FXI");
    EXPECT_EQ(ExtractFileDir("/a/b/Fax0001.FXI"), "/a/b");
    EXPECT_EQ(ExtractFileDir("/x"), "/");
    EXPECT_EQ(ExtractFileDir("x"), "");
    // The dot belongs to the folder a.b, so an extension counts only after the last separator.
    EXPECT_EQ(ExtractFileExt("/a.b/name"), "");
    EXPECT_EQ(ExtractFileExt("/a/.hidden"), "");
    EXPECT_EQ(ExtractFileExt("/a/Page.Tif"), ".Tif");
    EXPECT_EQ(ChangeFileExt("/a/b.c/Page.Tif", ".FXI"), "/a/b.c/Page.FXI");
    EXPECT_EQ(ChangeFileExt("/a/b.c/Page", ".FXI"), "/a/b.c/Page.FXI");
    EXPECT_TRUE(HasExtension("cover.FXI", ".fxi"));
    EXPECT_FALSE(HasExtension("cover.fxi2", ".fxi"));
    // Both sides bring a slash here and only one may remain.
    EXPECT_EQ(JoinPath("/data/", "/MRV.INI"), "/data/MRV.INI");
    EXPECT_EQ(JoinPath("", "MRV.INI"), "MRV.INI");
    EXPECT_EQ(FixedName("RECEIVE\\FAX0001.FXI"), "RECEIVE/FAX0001.FXI");
}

TEST(Paths, DataFolderFollowsTheEnvironmentAndIsPrivate)
{
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::string base = std::filesystem::temp_directory_path() / ("mrv-paths-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    const char* oldHome = std::getenv("MORVANE_HOME");
    const std::string saved = oldHome ? oldHome : "";

    ::setenv("MORVANE_HOME", (base + "/home/").c_str(), 1);
    EXPECT_EQ(DataFolder(), base + "/home");
    struct stat st {};
    ASSERT_EQ(::stat((base + "/home").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::unsetenv("MORVANE_HOME");
    ::setenv("XDG_DATA_HOME", (base + "/xdg").c_str(), 1);
    EXPECT_EQ(DataFolder(), base + "/xdg/morvane");
    EXPECT_TRUE(std::filesystem::is_directory(base + "/xdg/morvane"));

    if (oldHome)
        ::setenv("MORVANE_HOME", saved.c_str(), 1);
    std::filesystem::remove_all(base);
}

TEST(IoErrors, ErrnoMapsToTheIoResults)
{
    const struct {
        int err;
        IoOp op;
        int result;
    } cases[] = {
        {ENOENT, IoOp::Open, 2}, {ENOTDIR, IoOp::Open, 3},   {EMFILE, IoOp::Open, 4},    {EACCES, IoOp::Open, 5},
        {EBADF, IoOp::Read, 6},  {ENOSPC, IoOp::Write, 101}, {EROFS, IoOp::Write, 150},  {EIO, IoOp::Write, 160},
        {EIO, IoOp::Read, 161},  {EIO, IoOp::Other, 162},    {EDQUOT, IoOp::Write, 101},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoResultFromErrno(c.err, c.op), c.result) << c.err;
        // The error code is the result negated: ENOENT on Open gives 2 and -2.
        EXPECT_EQ(IoErrorCode(c.err, c.op), -c.result) << c.err;
    }
}

} // namespace
