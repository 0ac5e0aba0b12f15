#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct FaxSession;

// The page-file state of a session: the fax image file being sent or
// received, the images of its file header and current page header, and the
// buffers its pages pass through.  The session holds it beside its call and
// modem records.

constexpr std::size_t kWriteBufferSize = 4096;
constexpr std::size_t kDataBlockSize = 8192;

struct PageFile {
    bool PageOpen = false;
    bool LineRecords = false; // send side: the current page holds length-prefixed line records
    bool FxiCover = false;    // send side: the cover is a fax image file
    uint16_t WriteCount = 0;  // receive side: bytes held in WriteBuffer
    int32_t RecordLength = 0; // send side: bytes of the block in WriteBuffer that goes out next
    std::FILE* DataFile = nullptr;
    std::array<uint8_t, 64> FileHeaderImage{};
    std::array<uint8_t, 16> PageHeaderImage{};
    std::string OpenFileName; // the fax file as opened for sending, with its default extension
    std::array<uint8_t, kWriteBufferSize> WriteBuffer{};
    std::array<uint8_t, kDataBlockSize> DataBlock{}; // filler for training zeros and blank lines
};

// Little-endian fields of the file and page header images.
uint16_t FileHeaderPageCount(const PageFile& p);
uint32_t FileHeaderFirstPage(const PageFile& p);
uint16_t PageHeaderFlags(const PageFile& p);
uint32_t PageHeaderLength(const PageFile& p);

// Positions the session's open DataFile at the header of page (1-based):
// 0, ecReadPastEnd for a page outside the file, or the I/O result.
int SeekSessionPage(FaxSession& session, int32_t page);
