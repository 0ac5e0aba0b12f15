// The acceptance run: Morvane started on a fresh data folder and driven
// through its real windows as a user drives it, under an X server (the real
// xcb platform). One line per step; a failure saves a screenshot of every
// window open at that moment, named after the step.
//
//   morvane_acceptance [--shots=DIR] [--tour=DIR]
//     --shots  where failure screenshots go (default: the current folder)
//     --tour   where the README's tour pictures go (none by default)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <QApplication>

#include "acceptance/program.h"
#include "acceptance/steps.h"
#include "acceptance/user.h"
#include "testing/util/tempdir.h"

namespace {

// The run's own end when the program no longer answers: its windows cannot
// be asked to close.
constexpr int kEndMs = 30000;

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::string(argv[i]).substr(prefix.size());
    return fallback;
}

void Put(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace acceptance;
    const std::string shots = Option(argc, argv, "shots", ".");
    const std::string tour = Option(argc, argv, "tour", "");

    testing_fx::TTempDir home("acceptance-home");
    testing_fx::TTempDir runtime("acceptance-runtime");
    testing_fx::TTempDir scratch("acceptance-files");
    // A fresh data folder, and a runtime folder of its own for the
    // single-instance lock, so that a Morvane the user runs is not touched.
    Put("MORVANE_HOME", home.Path());
    Put("XDG_RUNTIME_DIR", runtime.Path());
    // No printer: printing goes to PDF files, whatever the machine has.
    Put("CUPS_SERVER", scratch.File("no-cups-here"));
    Put("QT_QPA_PLATFORM", "xcb");

    TUser user(shots, tour);
    TProgram program;
    TRun run{user, program, home.Path(), scratch.Path(), MORVANE_PROGRAM_PATH, {}, {}};

    // The soft modem stands behind COM1; no other COM number names a device
    // of this machine, so that looking for the modem touches no real port.
    if (!run.Modem.Start(ReceivingFarEnd(run.Scratch))) {
        std::fprintf(stderr, "acceptance: the soft modem did not start\n");
        return 1;
    }
    {
        std::ofstream ini(home.File("MRV.INI"));
        ini << "[Ports]\nCom1=" << run.Modem.Pty() << "\n";
        for (int n = 2; n <= 6; ++n)
            ini << "Com" << n << "=" << scratch.File("no-port-" + std::to_string(n)) << "\n";
    }

    QApplication app(argc, argv);
    bool passed = false;
    std::thread steps([&] {
        passed = RunSteps(run);
        if (program.Running()) {
            // A failed step may leave the program anywhere: every loop ends.
            user.Post([] { QCoreApplication::exit(2); });
            if (program.WaitForEnd(kEndMs) < 0) {
                std::fprintf(stdout, "acceptance: the program did not end; stopped\n");
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
        program.Finish();
    });
    program.RunStarts(app);
    steps.join();
    std::printf("acceptance: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
