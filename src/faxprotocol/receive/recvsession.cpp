#include "faxprotocol/receive/recvsession.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "platform/files/ioerror.h"

namespace {

constexpr int kPassLimit = 10000; // characters per pass of the page reader

int WriteResult(int err)
{
    return IoResultFromErrno(err, IoOp::Write);
}

// Writes n bytes at the file's position: 0, -160 for a short write, or the I/O result.
int WriteBytes(std::FILE* f, const uint8_t* p, std::size_t n)
{
    if (!f)
        return 103; // file not open
    errno = 0;
    const std::size_t w = std::fwrite(p, 1, n, f);
    if (w != n)
        return errno != 0 ? WriteResult(errno) : ecDeviceWrite;
    return 0;
}

// Pushes buffered bytes to the file so that a failure (a full disk) shows
// at the write that caused it, and the file on disk is current.
int FlushFile(std::FILE* f)
{
    errno = 0;
    if (std::fflush(f) != 0)
        return errno != 0 ? WriteResult(errno) : ecDeviceWrite;
    return 0;
}

void SetPageHeader(const ModemData& m, PageFile& pf)
{
    FxiPageHeader h;
    h.DataLength = 0;
    h.Flags = static_cast<uint16_t>((m.CallFine ? pfFine : 0) | (m.CallWide ? pfWide : 0));
    h.Serialize(pf.PageHeaderImage.data());
}

} // namespace

int CreateReceiveSession(std::unique_ptr<ReceiveSession>& session, const std::string& stationId, int32_t port,
                         FaxNoticeSink* window)
{
    session.reset(new (std::nothrow) ReceiveSession());
    if (!session)
        return ecOutOfMemory;
    if (CreateModemData(session->Modem) != 0 ||
        CreateFaxData(session->Fax, CutText(stationId, kStationIdMax), port, window) != 0) {
        session.reset();
        return ecOutOfMemory;
    }
    session->Fax->Page = 1;
    session->Pages.WriteCount = 0;
    session->LastByte = 255;
    session->Fax->Sending = false;
    session->ReceiveState = 1;
    return 0;
}

int DisposeReceiveSession(std::unique_ptr<ReceiveSession>& session)
{
    if (!session)
        return 0;
    if (session->Modem && session->Pages.DataFile) {
        std::fclose(session->Pages.DataFile);
        session->Pages.DataFile = nullptr;
    }
    DisposeFaxData(session->Fax);
    DisposeModemData(session->Modem);
    session.reset();
    return 0;
}

ReceiveSession* ReceiveSessionOfPort(int32_t port)
{
    return static_cast<ReceiveSession*>(static_cast<FaxSession*>(PortGetSlot(port, kSessionSlot)));
}

// ---------------------------------------------------------------------------
// Page data

void FlushReceiveBuffer(ReceiveSession& session)
{
    PageFile& pf = session.Pages;
    int r = 0;
    if (pf.WriteCount > 0) {
        r = WriteBytes(pf.DataFile, pf.WriteBuffer.data(), pf.WriteCount);
        if (r == 0)
            r = FlushFile(pf.DataFile);
    }
    pf.WriteCount = 0;
    if (r != 0)
        NotifyError(session, ReportedCode(r));
}

bool AddReceivedByte(ReceiveSession& session, uint8_t c)
{
    PageFile& pf = session.Pages;
    // Class 2 modems hand page data on with the first bit in the high bit;
    // the file keeps the line's order (first bit low), as Class 1 and 2.0 deliver it.
    if (session.Fax->FaxClass == fcClass2)
        c = ReverseBits(c);
    pf.WriteBuffer[pf.WriteCount++] = c;
    if (pf.WriteCount < kWriteBufferSize)
        return true;
    FlushReceiveBuffer(session);
    return session.Fax->LastError == 0;
}

bool ReceivePageData(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    fd.LastError = 0;
    const int32_t port = fd.Port;
    if (!PortCharReady(port))
        return false;
    for (int n = 0; n < kPassLimit; ++n) {
        char ch = 0;
        if (!PortCharReady(port) || PortGetChar(port, ch) != 0) {
            PortArmTimer(port, fd.MainTimer, session.Modem->ReplyTimeout, true);
            return false;
        }
        const auto c = static_cast<uint8_t>(ch);
        if (session.LastByte == DLE) {
            if (c == ETX) {
                FlushReceiveBuffer(session);
                return true;
            }
            // DLE DLE stores one DLE; DLE and anything else stores that byte alone.
            if (!AddReceivedByte(session, c))
                return true;
            ++fd.PageBytesDone;
            session.LastByte = 255;
            continue;
        }
        if (c == DLE) {
            session.LastByte = DLE;
            continue;
        }
        if (!AddReceivedByte(session, c))
            return true;
        ++fd.PageBytesDone;
        session.LastByte = c;
    }
    // The pass ends here so that status notices get their turn in long pages.
    PortArmTimer(port, fd.MainTimer, session.Modem->ReplyTimeout, true);
    return false;
}

// ---------------------------------------------------------------------------
// The received file

bool CreateReceivedFile(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    fd.Page = 1;
    FxiFileHeader h;
    h.DateTime = FileDateNow();
    h.StationId = CutText(PadRight(fd.RemoteID, ' ', kFxiStationIdMax), kFxiStationIdMax);
    h.PageCount = 0;
    h.FirstPageOffset = kFxiFileHeaderSize;
    h.Serialize(pf.FileHeaderImage.data());

    AskFaxName(session);
    // Never over an existing file: the name is created exclusively.
    const int r = OpenNewFaxFile(session);
    if (r != 0) {
        // The name is not ours: nobody may later remove it as a partial fax.
        fd.FaxFile.clear();
        fd.LastError = r;
        return false;
    }
    int w = WriteBytes(pf.DataFile, pf.FileHeaderImage.data(), pf.FileHeaderImage.size());
    if (w == 0)
        w = FlushFile(pf.DataFile);
    if (w != 0) {
        fd.LastError = ReportedCode(w);
        return false;
    }
    session.PageStart = static_cast<long>(kFxiFileHeaderSize);
    session.PageInProgress = false;
    return true;
}

int BeginReceivedPage(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    ModemData& m = *session.Modem;
    PageFile& pf = session.Pages;
    if (session.ReceivePageKind == rpkNewFile || !pf.DataFile) {
        if (pf.DataFile) {
            std::fclose(pf.DataFile);
            pf.DataFile = nullptr;
        }
        const int32_t page = fd.Page;
        if (!CreateReceivedFile(session)) {
            NotifyError(session, fd.LastError);
            return fd.LastError != 0 ? fd.LastError : ecInternal;
        }
        fd.Page = page;
        NotifyLog(session, lcReceiveStart);
    }
    // Every page gets its header before any of its data: whatever the
    // post-page status was, the page is stored as the next page of the file.
    SetPageHeader(m, pf);
    errno = 0;
    long pos = -1;
    if (std::fseek(pf.DataFile, 0, SEEK_END) == 0)
        pos = std::ftell(pf.DataFile);
    int r =
        pos < 0 ? WriteResult(errno) : WriteBytes(pf.DataFile, pf.PageHeaderImage.data(), pf.PageHeaderImage.size());
    if (r == 0)
        r = FlushFile(pf.DataFile);
    fd.LastError = ReportedCode(r);
    if (r != 0) {
        NotifyError(session, ReportedCode(r));
        return ReportedCode(r);
    }
    session.PageStart = pos;
    session.PageInProgress = true;
    pf.WriteCount = 0;
    session.LastByte = 255;
    fd.PageBytesDone = 0;
    return 0;
}

int RewriteReceivedFileHeader(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    std::FILE* f = pf.DataFile;
    if (!f)
        return 103;
    // The identifier as it is: its own length, the rest of the field keeps its blanks.
    const std::string id = CutText(fd.RemoteID, kFxiStationIdMax);
    pf.FileHeaderImage[10] = static_cast<uint8_t>(id.size());
    for (std::size_t i = 0; i < id.size(); ++i)
        pf.FileHeaderImage[11 + i] = static_cast<uint8_t>(id[i]);
    const uint32_t dt = FileDateNow();
    PutLE32(&pf.FileHeaderImage[6], dt);

    errno = 0;
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return WriteResult(errno);
    int r = WriteBytes(f, pf.FileHeaderImage.data(), pf.FileHeaderImage.size());
    if (std::fseek(f, here, SEEK_SET) != 0 && r == 0)
        r = WriteResult(errno);
    return r;
}

int RewriteReceivedPageHeader(ReceiveSession& session, int32_t page, const std::array<uint8_t, 16>& header)
{
    PageFile& pf = session.Pages;
    std::FILE* f = pf.DataFile;
    if (!f)
        return 103;
    errno = 0;
    const long here = std::ftell(f);
    if (here < 0)
        return WriteResult(errno);
    // The header of the page being received sits where that page started;
    // a closed page is found by walking the headers before it.
    int r = 0;
    if (page == static_cast<int32_t>(FileHeaderPageCount(pf)) && session.PageInProgressAt == page) {
        if (std::fseek(f, session.PageStart, SEEK_SET) != 0)
            r = WriteResult(errno);
    } else {
        r = SeekSessionPage(session, page);
    }
    if (r == 0)
        r = WriteBytes(f, header.data(), header.size());
    if (std::fseek(f, here, SEEK_SET) != 0 && r == 0)
        r = WriteResult(errno);
    return r;
}

int CloseReceivedPage(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    if (!pf.DataFile)
        return 103;
    session.PageInProgress = false;
    PutLE16(&pf.FileHeaderImage[32], static_cast<uint16_t>(FileHeaderPageCount(pf) + 1));
    session.PageInProgressAt = FileHeaderPageCount(pf);
    int r = RewriteReceivedFileHeader(session);
    if (r == 0) {
        PutLE32(&pf.PageHeaderImage[0], static_cast<uint32_t>(fd.PageBytesDone));
        r = RewriteReceivedPageHeader(session, static_cast<int32_t>(FileHeaderPageCount(pf)), pf.PageHeaderImage);
    }
    if (r == 0)
        r = FlushFile(pf.DataFile);
    session.PageInProgressAt = 0;
    if (r == 0) {
        errno = 0;
        if (std::fseek(pf.DataFile, 0, SEEK_END) == 0)
            session.PageStart = std::ftell(pf.DataFile);
    }
    return ReportedCode(r);
}

int TruncateAtPage(ReceiveSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    if (!pf.DataFile || !session.PageInProgress)
        return 0; // nothing of a page to drop
    session.PageInProgress = false;
    pf.WriteCount = 0;
    int r = FlushFile(pf.DataFile);
    errno = 0;
    if (r == 0 && ftruncate(fileno(pf.DataFile), static_cast<off_t>(session.PageStart)) != 0)
        r = WriteResult(errno);
    if (r == 0 && std::fseek(pf.DataFile, session.PageStart, SEEK_SET) != 0)
        r = WriteResult(errno);
    // The page is received again (or the next one comes) under the same number.
    if (fd.Page > 0)
        --fd.Page;
    fd.PageBytesDone = 0;
    return ReportedCode(r);
}

void CloseReceivedFile(ReceiveSession& session, bool closePage)
{
    PageFile& pf = session.Pages;
    if (!pf.DataFile)
        return;
    if (closePage && session.PageInProgress) {
        FlushReceiveBuffer(session);
        CloseReceivedPage(session);
    }
    session.PageInProgress = false;
    std::fclose(pf.DataFile);
    pf.DataFile = nullptr;
}

void HangUpReceive(ReceiveSession& session)
{
    const int32_t port = session.Fax->Port;
    ResetModemByDtr(session);
    DelayMs(kGuardDelayMs);
    PortPutString(port, "+++");
    DelayMs(kGuardDelayMs);
    SendCommand(session, "ATH");
    DelayMs(kGuardDelayMs);
    PortFlushIn(port);
}
