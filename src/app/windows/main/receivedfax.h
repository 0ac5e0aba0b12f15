#pragma once
// Where a received fax's file lives: the folder "receive" of the data folder
// and the record's FAXFILE, a bare file name. Every command that reaches the
// file goes through here, so the folder has one spelling.

#include <string>

inline constexpr char kReceiveFolderName[] = "receive";

// A name of one file in a folder: not empty, not "." or "..", and without a
// "/" or a NUL character.
bool IsBareFileName(const std::string& name);

// programDir + "receive/" + faxFile; "" when faxFile is not a bare file name,
// so that a damaged or foreign table cannot make a command reach a file
// outside that folder.
std::string ReceivedFaxPath(const std::string& programDir, const std::string& faxFile);
