#pragma once

#include <string>
#include <string_view>

// File names, the one place where names are built and taken apart.
//
// The program's fixed names were written with "\" and in mixed letter case; on
// Linux names are case-sensitive, so a name is never upper-cased and "\" in a
// fixed name becomes "/".  Extensions are compared without regard to case.

// The per-user data folder: $MORVANE_HOME, else $XDG_DATA_HOME/morvane, else
// ~/.local/share/morvane.  Created (with its parents) on first use, mode 0700.
// Always ends without a trailing "/".
std::string DataFolder();

// Read-only assets installed with the program (share/morvane beside the
// executable's bin folder); $MORVANE_ASSETS overrides it, and the build tree's
// share/morvane is used when the program runs uninstalled.
std::string AssetFolder();

// dir + "/" + name, without doubling the separator; an empty dir gives name.
std::string JoinPath(std::string_view dir, std::string_view name);

// A fixed name written with "\" separators, in "/" form.
std::string FixedName(std::string_view name);

bool FileExists(const std::string& path);  // anything at all by that name
bool IsPlainFile(const std::string& path); // a regular file (after symlinks)

// "dir/name.ext" -> "name.ext"
std::string ExtractFileName(std::string_view path);
// "dir/name.ext" -> "dir" (no trailing "/"; "" when there is no folder part, "/" for the root)
std::string ExtractFileDir(std::string_view path);
// "dir/name.ext" -> ".ext" ("" when the name has none; a leading dot of a hidden file is no extension)
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (ext with its dot, or "" to remove it).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// True when the name's extension is ext (with its dot), ignoring letter case.
bool HasExtension(std::string_view path, std::string_view ext);
