#pragma once

// The fax file writer: converted pages stored as line-record pages of a fax
// image file, through an output file with a 4096-byte write-behind buffer.
// Every routine returns 0 or a negative error code; a failed write, flush or
// seek closes and erases the file at once and frees the BufferedOutFile.

#include <cstdint>
#include <string>

#include "faximage/converter.h"
#include "platform/files/fileio.h"

constexpr uint32_t kOutBufferSize = 4096;
// The writer keeps file positions in 32 bits: it writes no byte past them.
constexpr uint64_t kMaxFxiFileBytes = UINT32_MAX;

struct BufferedOutFile {
    uint32_t Count = 0;        // bytes held in Buffer, 0..4095 between calls
    uint8_t* Buffer = nullptr; // bytes not yet written to File; owned
    PosixFile File;
};

// Allocates F and creates the file Name, replacing any file of that name.
// -8 when memory runs out, the negated I/O result when the file cannot be
// created; F stays null on failure.
int CreateBufferedOutFile(BufferedOutFile*& F, const std::string& Name);
// -8002 (the file aborted) for bytes that would pass kMaxFxiFileBytes.
int WriteBufferedOutFile(BufferedOutFile*& F, const uint8_t* Data, uint32_t Len);
int FlushBufferedOutFile(BufferedOutFile*& F);
int SeekBufferedOutFile(BufferedOutFile*& F, uint32_t Position);
// The logical position: the file's position plus the buffered bytes.
uint32_t BufferedOutFilePos(const BufferedOutFile* F);
// Flushes and closes; a failing close erases the file.  F becomes null.
int CloseBufferedOutFile(BufferedOutFile*& F);
// Closes and erases the file, ignoring failures.  F becomes null.
void AbortBufferedOutFile(BufferedOutFile*& F);

// Creates OutputName and writes the provisional file header.
int BeginFxiFile(ConverterState* State);
// The output callback of file conversion: one line record, or (EndOfPage)
// the end-of-page record and the final page header.
int WriteFxiLine(ConverterState* State, const uint8_t* Data, uint32_t Len, bool EndOfPage, bool MorePages);
// Completes the file header (station identifier, date and time, page count) and rewrites it.
int FinishFxiFile(ConverterState* State);
// FinishFxiFile, then CloseBufferedOutFile.
int CloseFxiFile(ConverterState* State);
// Writes bytes to OutFile; Counted adds Len to the page's data length.  A
// page (or file) that would outgrow its 32-bit length is -8002, the file
// aborted.
int WritePageBytes(ConverterState* State, const uint8_t* Data, uint32_t Len, bool Counted);
// The 2-byte record length (low 16 bits of Len), then the Len bytes, both counted.
int WriteLineRecord(ConverterState* State, const uint8_t* Data, uint32_t Len);
// Rewrites PageHeader at HeaderPos and returns to the write position.
int UpdatePageHeader(ConverterState* State);
