#pragma once

// Runs an outside program for a test (an independent peer such as libtiff's
// tools, poppler or python3) and captures what it printed.

#include <string>

namespace testing_fx {

struct TToolRun {
    // The exit status; -1 when the program could not be started or did not
    // end by itself.
    int Status = -1;
    std::string Output; // standard output (standard error too when the command line says 2>&1)
};

// Runs commandLine through /bin/sh.  The caller quotes what needs quoting.
TToolRun RunTool(const std::string& commandLine);

} // namespace testing_fx
