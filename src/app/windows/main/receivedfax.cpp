/*
 * Joins a record's file name to the receive folder, once a check has shown that the name has no
 * path parts.
 */
#include "app/windows/main/receivedfax.h"

#include "platform/files/paths.h"

bool IsBareFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string ReceivedFaxPath(const std::string& programDir, const std::string& faxFile)
{
    if (!IsBareFileName(faxFile))
        return {};
    return JoinPath(JoinPath(programDir, kReceiveFolderName), faxFile);
}
