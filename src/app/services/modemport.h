#pragma once

// The application's thin layer over its serial port component before a fax
// component takes the port over: the transfer-rate list, opening with a text
// for the user, and the short AT exchanges that find out whether a modem
// answers.  Nothing here keeps state, and none of the port routines raises.

#include <string>

class TFxCustomComPort;

// The "Transfer Rate (BPS)" lists: 2400, 4800, 7200, 9600, 12000, 14400.
// An index outside the list gives 9600; a rate outside it gives index 3.
int RateIndexToBps(int index);
int BpsToRateIndex(int bps);

// Opens the port on the ComNumber the caller set.  False with message filled
// for the user when the open failed; the caller closes the port either way.
bool OpenComPort(TFxCustomComPort& port, std::string& message);

// "AT" and up to 18 ticks for "OK".
bool ProbeModem(TFxCustomComPort& port);
// "AT&F" and up to 36 ticks for "OK".
bool ResetModemToFactory(TFxCustomComPort& port);
// A command of the user's (a reset string of the settings): "AT" is put in
// front of command itself when it holds none (letter case aside), then it is
// sent and up to 36 ticks are given for "OK".
bool SendModemString(TFxCustomComPort& port, std::string& command);

// The "AT" rule alone: true when command got the prefix.
bool AddAtPrefix(std::string& command);
