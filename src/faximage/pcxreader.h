#pragma once

// The PCX and DCX inputs of the converter.  A PCX picture (one bit per pixel,
// run-length rows) is one fax page; a DCX file is a table of page offsets
// followed by one PCX picture per page.  Both share one reader state and one
// row decoder.  A page ends when its bytes are used up; the picture's height
// is not consulted.

#include <cstdint>

#include "faximage/converter.h"
#include "faximage/inputfile.h"

constexpr uint32_t kPcxReadBufferSize = 8192;
constexpr uint32_t kPcxHeaderSize = 128;
constexpr uint32_t kDcxMagic = 987654321; // 0x3ADE68B1
constexpr int kDcxMaxPages = 1024;

struct DcxPageTable {
    uint32_t Magic = 0;
    uint32_t Offsets[kDcxMaxPages] = {}; // as stored in the file
    uint32_t Sizes[kDcxMaxPages] = {};   // bytes of each page, header included
    uint32_t PagesInFile = 0;
};

struct PcxReaderState {
    uint32_t BufCount = 0;
    uint32_t BufPos = 0;
    uint32_t RunBound = 0;         // repeat runs of a version 3 picture stop at this byte
    uint8_t* ReadBuffer = nullptr; // kPcxReadBufferSize bytes, owned
    uint8_t Header[kPcxHeaderSize] = {};
    uint32_t Remaining = 0; // data bytes of the current picture not yet consumed
    bool LastRefillEmpty = false;
    InputFile File;
    uint16_t ImageWidth = 0;
    DcxPageTable* PageTable = nullptr; // DCX only, owned
};

int CreatePcxReader(ConverterState*& State);
void FreePcxReader(ConverterState*& State);
int CreateDcxReader(ConverterState*& State);
void FreeDcxReader(ConverterState*& State);

int OpenPcxInput(ConverterState* State, const std::string& Name);
int ReadPcxLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void ClosePcxInput(ConverterState* State);
int OpenDcxInput(ConverterState* State, const std::string& Name);
int ReadDcxLine(ConverterState* State, uint8_t* RasterLine, int32_t& Len, bool& EndOfPage, bool& MorePages);
void CloseDcxInput(ConverterState* State);
