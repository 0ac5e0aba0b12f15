#include <cstdio>

#include <QApplication>

#include "app/start/programstart.h"
#include "app/windows/main/startup.h"

int main(int argc, char* argv[])
{
    // Without a desktop there is nothing to show: one line, not the platform
    // layer's abort.
    if (const std::string reason = NoDisplayReason(argc, argv); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return kNoDisplayExitStatus;
    }
    BeginDisplayGuard();
    QApplication app(argc, argv);
    EndDisplayGuard();
    return RunMorvane(app);
}
