/*
 * Installs the program's printer service and checks that it answers just as the system printer
 * functions do.
 */
#include <gtest/gtest.h>

#include "app/services/systemprinters.h"
#include "faximage/qt/qtfaxprinting.h"

namespace {

TEST(SystemPrinters, TheUiPrinterServiceIsTheSystemPrinter)
{
    // A copy taken before the install, so that the services can be put back at the end.
    const TUiServices before = Ui();
    InstallProgramPrinting();
    ASSERT_NE(Ui().Printers, nullptr);
    EXPECT_EQ(Ui().Printers->PrinterNames(), SystemPrinterNames());
    EXPECT_EQ(Ui().Printers->CurrentPrinter(), CurrentSystemPrinter());
    // A refused name must leave the current printer unchanged.
    EXPECT_FALSE(Ui().Printers->SelectPrinter(QStringLiteral("no printer has this name")));
    EXPECT_EQ(Ui().Printers->CurrentPrinter(), CurrentSystemPrinter());
    SetUiServices(before);
}

} // namespace
