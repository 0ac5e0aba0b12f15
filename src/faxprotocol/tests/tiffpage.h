#pragma once

// A small TIFF fax page for a far end that sends.

#include <gtest/gtest.h>
#include "testing/image/tiffpages.h"

#include <cstdint>
#include <string>
#include <vector>

// A one-page fine fax for the far end to send.
inline void WritePage(const std::string& path)
{
    std::vector<testing_fx::Row> rows;
    testing_fx::Row row(216, 0);
    for (uint32_t y = 0; y < 40; ++y) {
        row[y % 216] = 0xF0;
        rows.push_back(row);
    }
    ASSERT_TRUE(testing_fx::WriteFaxTiff(path, {rows}));
}
