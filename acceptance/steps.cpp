/*
 * Drives the acceptance steps in a fixed order and reports one line for each. A step answers with
 * its line or throws TStepFailure; the first failure takes screenshots, prints its reason and ends
 * the run, as the later steps would have nothing to build on.
 */
#include "acceptance/steps.h"

#include <cstdio>
#include <functional>

#include "acceptance/stepkit.h"

namespace acceptance {

namespace {

struct TStep {
    int Number;
    const char* Name;
    std::function<std::string(TRun&)> Run;
};

// "step5-send": the name of a step's screenshots.
std::string ShotName(const TStep& step)
{
    std::string name = "step" + std::to_string(step.Number) + "-" + step.Name;
    for (char& c : name)
        if (c == ' ')
            c = '-';
    return name;
}

} // namespace

std::vector<std::string> ReceivingFarEnd(const std::string& scratch)
{
    // Send reads the same far-end-received.tif back from the scratch folder, so the name must
    // agree in both places.
    return {"--far=fax-receive", "--rx-file=" + scratch + "/far-end-received.tif",
            "--time-limit=" + std::to_string(kModemLimitS)};
}

bool RunSteps(TRun& run)
{
    // In this order: each step builds on what the ones before it left.
    const TStep steps[] = {
        {1, "first start", FirstStart},
        {2, "phone book", PhoneBook},
        {3, "compose", Compose},
        {4, "view", View},
        {5, "send", Send},
        {6, "receive", Receive},
        {7, "close and start again", Restart},
    };
    for (const TStep& step : steps) {
        // Only TStepFailure is caught here, so a step must report its failures through that type.
        try {
            const std::string line = step.Run(run);
            std::printf("step %d %s: %s\n", step.Number, step.Name, line.c_str());
            // Flushed at once, so the line can be read while the next step, perhaps a call of
            // minutes, is running.
            std::fflush(stdout);
        } catch (const TStepFailure& f) {
            // A hung program cannot show its windows: the X server's screen then.
            const std::vector<std::string> files = dynamic_cast<const TProgramHung*>(&f)
                                                       ? run.User.ShootScreenFromOutside(ShotName(step))
                                                       : run.User.ShootAll(ShotName(step));
            std::printf("step %d %s: FAILED: %s\n", step.Number, step.Name, f.what());
            for (const std::string& file : files)
                std::printf("  screenshot: %s\n", file.c_str());
            std::fflush(stdout);
            return false;
        }
    }
    return true;
}

} // namespace acceptance
