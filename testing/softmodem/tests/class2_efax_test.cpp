// The Class 2 and Class 2.0 soft modem against an independent DTE: efax sends
// a two-page TIFF through it to spandsp's receiving terminal, and receives
// one from spandsp's sending terminal, in both classes.  libtiff reads the
// pages at both ends.  Real time: the four calls run side by side.

#include "testing/softmodem/softmodemclient.h"
#include "testing/softmodem/tests/class2pages.h"
#include "testing/util/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace class2test;

constexpr char kEfax[] = "/usr/bin/efax";
constexpr int kEfaxSeconds = 100;
constexpr size_t kHeaderRows = 20; // efax's header line on every page it sends, fine resolution
constexpr size_t kBlankTop = 8;    // blank rows at the top of the test pages

struct EfaxCase {
    const char* name;
    const char* modemClass; // --class=
    const char* efaxClass;  // efax -o
    bool efaxSends;
};

struct EfaxResult {
    std::string failure; // empty: the call went through
    int efaxStatus = -1;
    std::string efaxLog;
    std::vector<std::string> modemLines;
    TiffPages received;
    double seconds = 0;
};

// Runs efax with args, its output into log; its exit status, or -1 when it
// had to be stopped.
int RunEfax(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kEfax));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        execv(kEfax, argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kEfaxSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

EfaxResult RunCase(const EfaxCase& c, const std::vector<Page>& pages)
{
    EfaxResult r;
    const auto start = std::chrono::steady_clock::now();
    testing_fx::TTempDir dir{"class2efax"};
    const std::string source = dir.File("source.tif");
    // efax reads a page's strip up to its RTC; spandsp's sender takes libtiff's own.
    if (!(c.efaxSends ? WriteTiffWithRtc(source, pages, true) : WriteTiff(source, pages, true))) {
        r.failure = "cannot write " + source;
        return r;
    }
    SoftModemProcess modem;
    std::vector<std::string> args = {std::string("--class=") + c.modemClass, "--time-limit=110",
                                     "--ident=SOFT FAR END"};
    if (c.efaxSends) {
        args.push_back("--far=fax-receive");
        args.push_back("--rx-file=" + dir.File("far.tif"));
    } else {
        args.push_back("--far=fax-send");
        args.push_back("--tx-file=" + source);
    }
    if (!modem.Start(args)) {
        r.failure = "the modem did not start: " + SoftModemProcess::BinaryPath();
        return r;
    }
    std::vector<std::string> efax = {
        "-d", modem.Pty(), std::string("-o") + c.efaxClass, "-l", "5551000", "-x", dir.File("LCK"), "-v", "ewinc"};
    if (c.efaxSends) {
        efax.insert(efax.end(), {"-t", "5551234", source});
    } else {
        efax.insert(efax.end(), {"-r", dir.File("in")});
    }
    r.efaxStatus = RunEfax(efax, dir.File("efax.log"));
    r.efaxLog = ReadFile(dir.File("efax.log"));
    modem.WaitFor("PHASE-E", 15000);
    modem.Stop();
    r.modemLines = modem.Lines();
    if (c.efaxSends) {
        r.received = ReadTiff(dir.File("far.tif"));
    } else {
        // efax writes each page to a file of its own: in.001, in.002, ...
        for (int p = 1; p <= 9; ++p) {
            const std::string file = dir.File("in.00" + std::to_string(p));
            if (access(file.c_str(), R_OK) != 0)
                break;
            const TiffPages one = ReadTiff(file);
            if (one.pages.empty())
                break;
            r.received.pages.push_back(one.pages.front());
            r.received.fine.push_back(one.fine.front());
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

bool Saw(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void Check(const EfaxCase& c, const EfaxResult& r, const std::vector<Page>& pages)
{
    SCOPED_TRACE(c.name);
    std::printf("[ call     ] %s: %.1f s\n", c.name, r.seconds);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.efaxStatus, 0) << r.efaxLog;
    EXPECT_TRUE(Saw(r.modemLines, "PHASE-E 0 pages=2")) << r.efaxLog;
    EXPECT_TRUE(Saw(r.modemLines, "HANGUP 0"));
    // No command of efax's was refused.
    for (const auto& l : r.modemLines)
        EXPECT_NE(l.rfind("CMD-ERROR", 0), 0u) << l;
    ASSERT_EQ(r.received.pages.size(), 2u) << r.efaxLog;
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(r.received.fine[p]);
        const Page& got = r.received.pages[p];
        // efax puts its header line on top of the pages it sends, and it
        // reaches a little into the page's first rows (blank in these pages).
        const size_t skip = c.efaxSends ? kHeaderRows : 0;
        const size_t from = c.efaxSends ? kBlankTop : 0;
        ASSERT_EQ(got.size(), pages[p].size() + skip);
        for (size_t y = from; y < pages[p].size(); ++y)
            ASSERT_EQ(got[y + skip], pages[p][y]) << "row " << y;
    }
}

} // namespace

TEST(SoftModemClass2Efax, EfaxSendsAndReceivesTwoPagesInBothClasses)
{
    if (access(kEfax, X_OK) != 0)
        GTEST_SKIP() << "efax is not installed (scripts/packages.d/protocol.txt)";
    std::vector<Page> pages = {PatternPage(400, 1), PatternPage(360, 2)};
    for (Page& p : pages)
        for (size_t y = 0; y < kBlankTop; ++y)
            p[y].assign(p[y].size(), 0);
    const std::vector<EfaxCase> cases = {
        {"Class 2, efax sends", "2", "2", true},
        {"Class 2, efax receives", "2", "2", false},
        {"Class 2.0, efax sends", "2.0", "0", true},
        {"Class 2.0, efax receives", "2.0", "0", false},
    };
    std::vector<EfaxResult> results(cases.size());
    std::vector<std::thread> calls;
    for (size_t i = 0; i < cases.size(); ++i)
        calls.emplace_back([&, i] { results[i] = RunCase(cases[i], pages); });
    for (auto& t : calls)
        t.join();

    for (size_t i = 0; i < cases.size(); ++i)
        Check(cases[i], results[i], pages);
}
