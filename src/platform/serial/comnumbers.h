#pragma once

#include <string>

// COM1 .. COM6 on Linux: a fixed device table, any entry of which a key
// "Com<n>=<path>" in the section "[Ports]" of "MRV.INI" (in the data folder)
// replaces.  Only the port layer reads that section; the settings keep their
// own keys.
//
//   COM1 /dev/ttyS0    COM2 /dev/ttyS1    COM3 /dev/ttyUSB0
//   COM4 /dev/ttyACM0  COM5 /dev/ttyUSB1  COM6 /dev/ttyACM1

// The built-in device of COMn; "" outside 1..6.
std::string DefaultComDevice(int comNumber);

// The device of COMn after the "[Ports]" section of the settings file at
// iniPath (a missing file or key keeps the table); "" when there is none.
std::string ComDevice(int comNumber, const std::string& iniPath);

// The same with the program's own "MRV.INI" in the data folder.
std::string ComDevice(int comNumber);
