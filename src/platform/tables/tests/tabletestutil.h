/*
 * Gives each test a scratch folder of its own and an outside program to check table files with.
 * TScratchDir makes the folder and removes it with everything in it when it goes out of scope.
 * RunPeer returns the peer's output as text, and Hex turns expected bytes into the form that text
 * uses.
 */
#pragma once
// Shared by the table layer's tests: a scratch folder, the independent
// python3-dbf peer, and small text helpers.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/util/toolrunner.h"

class TScratchDir {
public:
    TScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "morvane-tables-XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs the string's own buffer.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        Dir = tmpl;
    }
    ~TScratchDir()
    {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    std::string Dir;
};

// Runs the python3-dbf peer (Debian's module belongs to /usr/bin/python3).
inline std::string RunPeer(const std::string& command, const std::string& table)
{
    std::string cmd = "/usr/bin/python3 " MORVANE_SOURCE_DIR "/src/platform/tables/tests/dbfpeer.py " + command + " '" +
                      table + "' 2>&1";
    const testing_fx::TToolRun run = testing_fx::RunTool(cmd);
    std::string out = run.Output;
    // Makes a failed run differ from the expected output.
    if (run.Status != 0)
        out += "\n(exit status " + std::to_string(run.Status) + ")";
    return out;
}

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, or bytes above 127 would give a negative index; 0xe9 becomes "e9".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline uintmax_t SizeOf(const std::string& path)
{
    return std::filesystem::file_size(path);
}
inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}
