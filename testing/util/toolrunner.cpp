/*
 * Reads the command's output to its end before pclose waits for it, so the child cannot stall on a
 * full pipe; only a normal exit sets Status.
 */
#include "testing/util/toolrunner.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_fx {

TToolRun RunTool(const std::string& commandLine)
{
    TToolRun run;
    FILE* p = ::popen(commandLine.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        run.Output.append(buf, n);
    const int status = ::pclose(p);
    if (status != -1 && WIFEXITED(status))
        run.Status = WEXITSTATUS(status);
    return run;
}

} // namespace testing_fx
