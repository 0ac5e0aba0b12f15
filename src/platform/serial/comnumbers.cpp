/*
 * Turns a COM number into a device path: the built-in table gives the default, and a line-by-line
 * scan of an INI file may replace it. The scan remembers whether the last section header was the
 * wanted one, and it stops at the first matching key.
 */
#include "platform/serial/comnumbers.h"

#include "platform/files/paths.h"
#include "platform/text/asciitext.h"

#include <fstream>

namespace {

// Around "[Ports]" lines: blanks and the line end of a file edited elsewhere.
constexpr std::string_view kLineBlanks = " \t\r\n";

} // namespace

std::string DefaultComDevice(int comNumber)
{
    static const char* const kTable[] = {"/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyUSB0",
                                         "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyACM1"};
    if (comNumber < 1 || comNumber > 6)
        return {};
    return kTable[comNumber - 1];
}

std::string ComDevice(int comNumber, const std::string& iniPath)
{
    std::string device = DefaultComDevice(comNumber);
    // An unknown number ends here, so the file can replace a table entry but cannot add a COM7.
    if (device.empty())
        return device;
    std::ifstream in(iniPath);
    if (!in)
        return device;
    const std::string wanted = "Com" + std::to_string(comNumber);
    bool inPorts = false;
    std::string line;
    while (std::getline(in, line)) {
        line = std::string(Trim(line, kLineBlanks));
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // For "[Ports]" close is 6 and the name is the 5 characters from index 1. A header
            // without "]" ends the section.
            inPorts = close != std::string::npos &&
                      EqualsIgnoreCase(Trim(std::string_view(line).substr(1, close - 1), kLineBlanks), "Ports");
            continue;
        }
        if (!inPorts)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (EqualsIgnoreCase(Trim(std::string_view(line).substr(0, eq), kLineBlanks), wanted)) {
            std::string value(Trim(std::string_view(line).substr(eq + 1), kLineBlanks));
            // An empty value keeps the table's device, and the search still ends.
            if (!value.empty())
                device = value; // the first key of that name wins, as in the settings class
            break;
        }
    }
    return device;
}

std::string ComDevice(int comNumber)
{
    return ComDevice(comNumber, JoinPath(DataFolder(), "MRV.INI"));
}
