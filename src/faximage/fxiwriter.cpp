#include "faximage/fxiwriter.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "faximage/faxencoder.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "platform/files/ioerror.h"

namespace {

void FreeBufferedOutFile(BufferedOutFile*& F)
{
    delete[] F->Buffer;
    delete F;
    F = nullptr;
}

// Any failure of the output ends the file at once: closed, erased, freed.
int Fail(BufferedOutFile*& F, int code)
{
    AbortBufferedOutFile(F);
    return code;
}

int NotOpen()
{
    return IoErrorCode(EBADF, IoOp::Write);
}

// Headers are not part of a page's data length.  The provisional header
// holds only the signature and the first page offset: its identifier slots
// stay 0 until the file is finished.
int WriteFileHeader(ConverterState* State, bool provisional)
{
    uint8_t bytes[kFxiFileHeaderSize];
    State->FileHeader.Serialize(bytes);
    if (provisional)
        std::memset(bytes + 11, 0, kFxiStationIdMax);
    return WritePageBytes(State, bytes, sizeof bytes, false);
}

int WritePageHeader(ConverterState* State)
{
    uint8_t bytes[kFxiPageHeaderSize];
    State->PageHeader.Serialize(bytes);
    return WritePageBytes(State, bytes, sizeof bytes, false);
}

} // namespace

int CreateBufferedOutFile(BufferedOutFile*& F, const std::string& Name)
{
    F = nullptr;
    auto* f = new (std::nothrow) BufferedOutFile;
    if (!f)
        return ecOutOfMemory;
    f->Buffer = new (std::nothrow) uint8_t[kOutBufferSize]();
    if (!f->Buffer) {
        delete f;
        return ecOutOfMemory;
    }
    if (int rc = f->File.Create(Name)) {
        FreeBufferedOutFile(f);
        return rc;
    }
    F = f;
    return 0;
}

int WriteBufferedOutFile(BufferedOutFile*& F, const uint8_t* Data, uint32_t Len)
{
    if (!F)
        return NotOpen();
    // Positions in the file (page header places) are 32-bit: a file that
    // grew past them would have its headers rewritten in the wrong place.
    if (F->File.Position() + F->Count + Len > kMaxFxiFileBytes)
        return Fail(F, ecBadGraphicsFormat);
    if (F->Count + Len < kOutBufferSize) {
        std::memcpy(F->Buffer + F->Count, Data, Len);
        F->Count += Len;
        return 0;
    }
    if (F->Count > 0) {
        const uint32_t fill = kOutBufferSize - F->Count;
        std::memcpy(F->Buffer + F->Count, Data, fill);
        F->Count = kOutBufferSize;
        if (int rc = FlushBufferedOutFile(F))
            return rc;
        Data += fill;
        Len -= fill;
    }
    // Whole blocks go to the file without a copy through the buffer.
    const uint32_t direct = Len - Len % kOutBufferSize;
    if (direct > 0) {
        if (int rc = F->File.Write(Data, direct))
            return Fail(F, rc);
        Data += direct;
        Len -= direct;
    }
    std::memcpy(F->Buffer, Data, Len);
    F->Count = Len;
    return 0;
}

int FlushBufferedOutFile(BufferedOutFile*& F)
{
    if (!F)
        return NotOpen();
    if (F->Count > 0) {
        if (int rc = F->File.Write(F->Buffer, F->Count))
            return Fail(F, rc);
        F->Count = 0;
    }
    return 0;
}

int SeekBufferedOutFile(BufferedOutFile*& F, uint32_t Position)
{
    if (int rc = FlushBufferedOutFile(F))
        return rc;
    if (int rc = F->File.Seek(Position))
        return Fail(F, rc);
    return 0;
}

uint32_t BufferedOutFilePos(const BufferedOutFile* F)
{
    return F ? static_cast<uint32_t>(F->File.Position() + F->Count) : 0;
}

int CloseBufferedOutFile(BufferedOutFile*& F)
{
    if (int rc = FlushBufferedOutFile(F))
        return rc;
    const std::string name = F->File.Path();
    int rc = F->File.Close();
    if (rc != 0)
        EraseFile(name); // its last bytes may never have reached the disk
    FreeBufferedOutFile(F);
    return rc;
}

void AbortBufferedOutFile(BufferedOutFile*& F)
{
    if (!F)
        return;
    const std::string name = F->File.Path();
    if (F->File.IsOpen()) {
        F->File.Close();
        EraseFile(name);
    }
    FreeBufferedOutFile(F);
}

int BeginFxiFile(ConverterState* State)
{
    if (State->OutFile)
        return ecBadArgument;            // one file per engine; the open one is left alone
    State->FileHeader = FxiFileHeader{}; // signature and first page offset 64 come with it
    State->PageHeader = FxiPageHeader{};
    // A second conversion on the same engine must write its first page header again.
    State->HeaderPage = 0;
    State->HeaderPos = 0;
    if (int rc = CreateBufferedOutFile(State->OutFile, State->OutputName))
        return rc;
    return WriteFileHeader(State, true);
}

int WritePageBytes(ConverterState* State, const uint8_t* Data, uint32_t Len, bool Counted)
{
    // A page whose data would not fit the 32-bit length of its header would
    // be read back as a short page: the file is given up instead.
    if (Counted && uint64_t(State->PageHeader.DataLength) + Len > UINT32_MAX) {
        AbortBufferedOutFile(State->OutFile);
        return ecBadGraphicsFormat;
    }
    if (int rc = WriteBufferedOutFile(State->OutFile, Data, Len))
        return rc;
    if (Counted)
        State->PageHeader.DataLength += Len;
    return 0;
}

int WriteLineRecord(ConverterState* State, const uint8_t* Data, uint32_t Len)
{
    // Readers take a record length of 1 .. 4096; anything else would make the
    // page unreadable from this record on.
    if (Len == 0 || Len > kFxiMaxRecordLength)
        return ecBadArgument;
    uint8_t length[2];
    PutLE16(length, static_cast<uint16_t>(Len));
    if (int rc = WritePageBytes(State, length, sizeof length, true))
        return rc;
    return WritePageBytes(State, Data, Len, true);
}

int UpdatePageHeader(ConverterState* State)
{
    const uint32_t pos = BufferedOutFilePos(State->OutFile);
    if (int rc = SeekBufferedOutFile(State->OutFile, State->HeaderPos))
        return rc;
    if (int rc = WritePageHeader(State))
        return rc;
    return SeekBufferedOutFile(State->OutFile, pos);
}

int WriteFxiLine(ConverterState* State, const uint8_t* Data, uint32_t Len, bool EndOfPage, bool MorePages)
{
    (void)MorePages;
    if (!State->OutFile)
        return NotOpen();
    if (State->HeaderPage != State->CurrentPage) {
        State->PageHeader = FxiPageHeader{};
        State->PageHeader.Flags = pfLineRecords;
        if (State->Fine)
            State->PageHeader.Flags |= pfFine;
        if (State->Width == kWideWidth)
            State->PageHeader.Flags |= pfWide;
        State->HeaderPos = BufferedOutFilePos(State->OutFile);
        if (int rc = WritePageHeader(State))
            return rc;
        State->HeaderPage = State->CurrentPage;
    }
    if (!EndOfPage)
        return WriteLineRecord(State, Data, Len);

    uint8_t eop[kEndOfPageCodeLength];
    uint32_t eopLen = 0;
    MakeEndOfPageCode(State, eop, eopLen);
    if (int rc = WriteLineRecord(State, eop, eopLen))
        return rc;
    ++State->FileHeader.PageCount;
    return UpdatePageHeader(State);
}

int FinishFxiFile(ConverterState* State)
{
    if (!State->OutFile)
        return NotOpen();
    State->FileHeader.StationId = State->StationId.substr(0, kFxiStationIdMax);
    State->FileHeader.DateTime = DosDateTimeNow();

    const uint32_t pos = BufferedOutFilePos(State->OutFile);
    if (int rc = SeekBufferedOutFile(State->OutFile, 0))
        return rc;
    if (int rc = WriteFileHeader(State, false))
        return rc;
    return SeekBufferedOutFile(State->OutFile, pos);
}

int CloseFxiFile(ConverterState* State)
{
    if (int rc = FinishFxiFile(State))
        return rc;
    return CloseBufferedOutFile(State->OutFile);
}
