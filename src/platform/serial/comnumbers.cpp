#include "platform/serial/comnumbers.h"

#include "platform/files/paths.h"

#include <fstream>

namespace {

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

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
    if (device.empty())
        return device;
    std::ifstream in(iniPath);
    if (!in)
        return device;
    const std::string wanted = "Com" + std::to_string(comNumber);
    bool inPorts = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            inPorts = close != std::string::npos && EqualsIgnoreCase(Trim(line.substr(1, close - 1)), "Ports");
            continue;
        }
        if (!inPorts)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (EqualsIgnoreCase(Trim(line.substr(0, eq)), wanted)) {
            std::string value = Trim(line.substr(eq + 1));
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
