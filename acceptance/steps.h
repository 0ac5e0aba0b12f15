#pragma once
// The acceptance steps: the whole program as a user drives it, from the first
// start on a fresh data folder to a second start, each step building on what
// the ones before it left.

#include <string>
#include <vector>

#include "acceptance/program.h"
#include "acceptance/user.h"
#include "testing/softmodem/softmodemclient.h"

namespace acceptance {

struct TRun {
    TUser& User;
    TProgram& Program;
    std::string Home;        // the program's data folder
    std::string Scratch;     // the user's own files: printed PDFs, the far end's TIFFs
    std::string ProgramPath; // the morvane executable, for a start of its own
    SoftModemProcess Modem;  // behind COM1

    // What a step leaves for those after it: a copy of the fax file the
    // viewer showed (step 4), for the send to be compared with (step 5).
    std::string ShownFax;
};

// Runs every step, one line each; false when one failed (its screenshots are
// named in its line).
bool RunSteps(TRun& run);

// The soft modem's arguments for the far end that steps 1 to 5 talk to.
std::vector<std::string> ReceivingFarEnd(const std::string& scratch);

} // namespace acceptance
