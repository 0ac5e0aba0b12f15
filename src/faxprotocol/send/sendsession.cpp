/*
 * Creates and frees send sessions, opens and positions their page files, and turns page data and
 * text into the byte stream for the modem. Page bytes pass through SendStuffedBlock, which doubles
 * each DLE, then QueueBytes, which hands the port what fits and keeps the rest in PendingOut for
 * FlushPending. SendTextCoverLines and SendPageData do a limited amount per call: 0 asks to be
 * called again, 1 means the page is out, and another value is an error. A page must be sought
 * before its header is read, and a font loaded before text is drawn.
 */
#include "faxprotocol/send/sendsession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "faximage/faxencoder.h"
#include "platform/base/fxerrors.h"
#include "faximage/fxiformat.h"
#include "faximage/textreader.h"
#include "faxprotocol/class1.h"
#include "platform/files/ioerror.h"

namespace {

constexpr const char* kFontFile = "FXFAX.FNT";
// The small font draws the header line and the standard one the text cover. Both are loaded into
// the session's one TextReader, so the font loaded last is the one SendTextRows draws with.
constexpr int kSmallFont = 16;
constexpr int kStandardFont = 48;
constexpr std::size_t kCoverLineMax = 255;
// A long page keeps its status notices coming from inside the data loop: the
// first after this many status intervals, then after every second one.
constexpr int32_t kFirstPageStatusIntervals = 3;
// With a StatusInterval of 10 seconds, one long call of SendPageData reports after 30 seconds and
// then every 20.
constexpr int32_t kNextPageStatusIntervals = 2;

int32_t PortOf(const SendSession& s)
{
    return s.Fax->Port;
}

int ReadResult(std::FILE* f)
{
    // A short read without a stream error, such as a file that ends too early, gives 100. The
    // errno may be 0 even when ferror is set, hence the fallback to EIO.
    return std::ferror(f) ? IoResultFromErrno(errno ? errno : EIO, IoOp::Read) : 100;
}

bool Fine(const SendSession& s)
{
    return s.Modem->ResolutionChar == '1';
}

uint8_t RowsPerGlyph(const SendSession& s)
{
    return static_cast<const TextReaderState*>(s.TextReader->ReaderState)->Metrics.RowsPerGlyph;
}

std::size_t ScanMinimumBytes(const SendSession& s)
{
    const int v = s.Modem->ScanMinimum;
    // Zero or a negative value means no minimum. The upper bound keeps the zeros that
    // ReadSendLineRecord adds behind a record inside WriteBuffer.
    return v <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(v), kWriteBufferSize);
}

// Bytes of a stuffed block that did not fit into the output buffer wait in
// PendingOut and go out first at the next output-free event, so no page byte
// is lost when doubled DLEs make a block longer than the room there was.
// Puts as much of the pending bytes as fits; true when none are left.
bool FlushPending(SendSession& s)
{
    std::vector<uint8_t>& p = s.PendingOut;
    if (p.empty())
        return true;
    const int free = PortOutFree(PortOf(s));
    const std::size_t n = std::min<std::size_t>(p.size(), free > 0 ? static_cast<std::size_t>(free) : 0);
    // Bytes leave PendingOut only after the port has accepted them; a refused block stays and is
    // tried again at the next call.
    if (n > 0 && PortPutBlock(PortOf(s), p.data(), n) == 0)
        p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    return p.empty();
}

void QueueBytes(SendSession& s, const uint8_t* data, std::size_t n)
{
    if (n == 0)
        return;
    // Bytes are counted when queued, stuffing and fill included, and not again when FlushPending
    // sends them later.
    s.PageOutBytes += static_cast<int64_t>(n);
    std::vector<uint8_t>& p = s.PendingOut;
    // While older bytes wait, new ones must line up behind them, even if the port has room by now,
    // or the page data would go out in the wrong order.
    if (!p.empty()) {
        p.insert(p.end(), data, data + n);
        FlushPending(s);
        return;
    }
    const int free = PortOutFree(PortOf(s));
    // With 100 bytes to send and room for 60, the port gets 60 and the other 40 become pending.
    const std::size_t fits = std::min<std::size_t>(n, free > 0 ? static_cast<std::size_t>(free) : 0);
    if (fits > 0 && PortPutBlock(PortOf(s), data, fits) != 0) {
        p.insert(p.end(), data, data + n);
        return;
    }
    p.insert(p.end(), data + fits, data + n);
}

void QueueZeros(SendSession& s, std::size_t n)
{
    static const uint8_t zeros[256] = {};
    while (n > 0) {
        const std::size_t k = std::min(n, sizeof zeros);
        QueueBytes(s, zeros, k);
        n -= k;
    }
}

void DropPending(SendSession& s)
{
    s.PendingOut.clear();
    // The flag goes with the bytes: if it stayed set, a text cover sent again from its start would
    // go out without its end-of-page code.
    s.CoverEndQueued = false;
}

// Draws one text line in the loaded font and sends its rows as coded lines.
void SendTextRows(SendSession& s, const std::string& text)
{
    PageFile& pf = s.Pages;
    const int rows = RowsPerGlyph(s);
    for (int row = 1; row <= rows; ++row) {
        // WriteBuffer is shared with the page data and the previous row, so it is zeroed before
        // each row is drawn.
        std::memset(pf.WriteBuffer.data(), 0, kWriteBufferSize);
        RenderTextRow(s.TextReader, text, row, pf.WriteBuffer.data());
        EncodeRasterLine(s.TextReader, pf.WriteBuffer.data());
        SendCodedLine(s, s.TextReader->CodeBuffer, s.TextReader->CodeBytePos);
    }
}

// One line of the text cover: at most 255 characters, the rest of a longer
// line skipped; CR LF, LF and a lone CR end a line.  False at the end of the text.
bool ReadCoverLine(std::FILE* f, std::string& line, int& error)
{
    line.clear();
    error = 0;
    int c = std::getc(f);
    if (c == EOF) {
        if (std::ferror(f))
            error = ReadResult(f);
        return false;
    }
    while (c != EOF && c != '\n' && c != '\r') {
        // Characters past the limit are read and dropped, so the next call starts at the next line
        // and not in the rest of this one.
        if (line.size() < kCoverLineMax)
            line += static_cast<char>(c);
        c = std::getc(f);
    }
    if (c == '\r') {
        const int next = std::getc(f);
        // A character after a lone CR belongs to the next line and is put back: "A", CR, "B" gives
        // the lines "A" and "B".
        if (next != '\n' && next != EOF)
            std::ungetc(next, f);
    }
    // A read error in mid-line still returns true with the part read so far, so the caller has to
    // check error and not just the result.
    if (c == EOF && std::ferror(f))
        error = ReadResult(f);
    return true;
}

bool AtEnd(std::FILE* f)
{
    const int c = std::getc(f);
    // A read error looks like the end of the text here; SendTextCoverLines tells the two apart
    // with ferror after its loop.
    if (c == EOF)
        return true;
    std::ungetc(c, f);
    return false;
}

} // namespace

SendSession::~SendSession()
{
    // A session that still runs is taken off its port first: the dispatcher
    // must never call a machine whose session has gone.
    if (Fax && Fax->Running) {
        PortSetProtocolActive(Fax->Port, false);
        RemoveSessionTriggers(*this);
    }
    // The slot is cleared only while it still points to this session, so another session that has
    // since taken the port keeps its entry.
    if (Fax && PortGetSlot(Fax->Port, kSessionSlot) == static_cast<FaxSession*>(this))
        PortSetSlot(Fax->Port, nullptr, kSessionSlot);
    if (CoverText)
        std::fclose(CoverText);
    if (Pages.DataFile) {
        std::fclose(Pages.DataFile);
        Pages.DataFile = nullptr;
    }
    if (TextReader)
        FreeTextReader(TextReader);
}

std::string BuiltInInitString(bool blindDial, bool detectBusy)
{
    // The X digit carries both settings at once: busy detection alone gives "ATE0Q0V1X4S0=0S2=43",
    // blind dialling added to it X3. S0=0 turns automatic answering off, and S2=43 makes "+" the
    // escape character, which the "+++" in HangUpSend depends on.
    const char x = blindDial ? (detectBusy ? '3' : '1') : (detectBusy ? '4' : '2');
    return std::string("ATE0Q0V1X") + x + "S0=0S2=43";
}

int CreateSendSession(std::unique_ptr<SendSession>& session, const std::string& stationId, int32_t port,
                      FaxNoticeSink* window)
{
    session.reset(new (std::nothrow) SendSession());
    if (!session)
        return ecOutOfMemory;
    if (CreateModemData(session->Modem) != 0 ||
        CreateFaxData(session->Fax, CutText(stationId, kStationIdMax), port, window) != 0) {
        // The destructor checks its pointers for null, so a half-built session can be dropped at
        // any of these steps.
        session.reset();
        return ecOutOfMemory;
    }
    const int r = CreateTextReader(session->TextReader);
    if (r != 0) {
        // The reader was not created, so the pointer is cleared before the destructor can pass it
        // to FreeTextReader.
        session->TextReader = nullptr;
        session.reset();
        return r;
    }
    // SendSessionOfPort accepts only sessions with this mark, so SendMachine ignores the session
    // until it is set.
    session->Fax->Sending = true;
    return 0;
}

int DisposeSendSession(std::unique_ptr<SendSession>& session)
{
    session.reset();
    return 0;
}

void SetSessionBlindDial(SendSession& session, bool value)
{
    ModemData& m = *session.Modem;
    m.BlindDial = value;
    // The whole string is rebuilt from both flags, which replaces any other text in InitString.
    // PrepareSend sends it only while Initialised is false, so a change after that does not reach
    // the modem.
    m.InitString = BuiltInInitString(m.BlindDial, m.DetectBusy);
}

void SetSessionDetectBusy(SendSession& session, bool value)
{
    ModemData& m = *session.Modem;
    m.DetectBusy = value;
    m.InitString = BuiltInInitString(m.BlindDial, m.DetectBusy);
}

void SetSessionHeaderLine(SendSession& session, const std::string& text)
{
    // The limit applies to the text before its macros are expanded; SendPageTop expands them for
    // each page.
    session.HeaderLine = CutText(text, kFileNameMax);
}

SendSession* SendSessionOfPort(int32_t port)
{
    auto* s = static_cast<FaxSession*>(PortGetSlot(port, kSessionSlot));
    // The slot is typed only as the base class, and the Sending mark is what makes the downcast
    // below valid.
    if (!s || !s->Fax || !s->Fax->Sending)
        return nullptr;
    return static_cast<SendSession*>(s);
}

// ---------------------------------------------------------------------------
// Files

int OpenSendFile(SendSession& session, const std::string& name)
{
    PageFile& pf = session.Pages;
    // The old file is closed before the new one is tried, so after a failure DataFile is null and
    // no page can be read from the previous fax by mistake.
    if (pf.DataFile) {
        std::fclose(pf.DataFile);
        pf.DataFile = nullptr;
    }
    pf.OpenFileName = ForceDefaultExtension(name, session.Fax->FaxFileExt);
    errno = 0;
    std::FILE* f = std::fopen(pf.OpenFileName.c_str(), "rb");
    if (!f)
        return IoResultFromErrno(errno ? errno : ENOENT, IoOp::Open);
    if (std::fread(pf.FileHeaderImage.data(), 1, pf.FileHeaderImage.size(), f) != pf.FileHeaderImage.size()) {
        const int r = ReadResult(f);
        std::fclose(f);
        return r;
    }
    if (std::memcmp(pf.FileHeaderImage.data(), kFxiSignature, sizeof kFxiSignature) != 0) {
        std::fclose(f);
        return ecFaxBadFormat;
    }
    // The session owns the file only from here on, once header and signature have been checked;
    // the earlier returns close it themselves.
    pf.DataFile = f;
    return 0;
}

void CloseSendFiles(SendSession& session)
{
    PageFile& pf = session.Pages;
    if (pf.DataFile) {
        std::fclose(pf.DataFile);
        pf.DataFile = nullptr;
    }
    if (session.CoverOpen || session.CoverText) {
        if (session.CoverText)
            std::fclose(session.CoverText);
        session.CoverText = nullptr;
        session.CoverOpen = false;
    }
    DropPending(session);
}

int ReadSessionPageHeader(SendSession& session)
{
    PageFile& pf = session.Pages;
    if (!pf.DataFile)
        return 103;
    const std::size_t size = pf.PageHeaderImage.size();
    // The header is read from the current file position, so SeekSessionPage has to come first, as
    // in NextPageOrFile, OpenCover and RewindCurrentPage.
    if (std::fread(pf.PageHeaderImage.data(), 1, size, pf.DataFile) != size)
        return ReadResult(pf.DataFile);
    pf.LineRecords = (PageHeaderFlags(pf) & pfLineRecords) != 0;
    return 0;
}

int NextPageOrFile(SendSession& session)
{
    FaxData& fd = *session.Fax;
    ModemData& m = *session.Modem;
    // After a cover the page number stays as it is, because the next page is the one fd.Page
    // already names. An FXI cover was read through DataFile, so the fax file has to be opened in
    // its place.
    if (fd.CoverPending) {
        if (session.Pages.FxiCover) {
            const int r = OpenSendFile(session, fd.FaxFile);
            if (r != 0)
                return r;
        } else if (session.CoverText) {
            std::fclose(session.CoverText);
            session.CoverText = nullptr;
        }
        session.CoverOpen = false;
        fd.CoverPending = false;
        // RewindCurrentPage takes a non-empty CoverFile as a sign that the cover is the current
        // page; from here on a retransmission means the document page.
        fd.CoverFile.clear();
    } else {
        ++fd.Page;
        fd.PageBytesDone = 0;
    }
    int r = SeekSessionPage(session, fd.Page);
    if (r != 0)
        return r;
    r = ReadSessionPageHeader(session);
    if (r != 0)
        return r;
    m.PrevResolutionChar = m.ResolutionChar;
    m.ResolutionChar = (PageHeaderFlags(session.Pages) & pfFine) ? '1' : '0';
    // A change between normal and fine is only reported: the function still returns 0 and the page
    // is sent in its own resolution.
    if (m.PrevResolutionChar != ' ' && m.PrevResolutionChar != m.ResolutionChar)
        NotifyError(session, ecFaxMixedResolution);
    return 0;
}

bool MorePagesToSend(const SendSession& session)
{
    const FaxData& fd = *session.Fax;
    if (fd.FaxFile.empty())
        return false;
    // CoverPending is tested first because the loaded file header may be that of an FXI cover,
    // whose page count says nothing about the fax. For a three-page fax with Page at 3 the result
    // is false.
    return fd.CoverPending || FileHeaderPageCount(session.Pages) > fd.Page;
}

int OpenCover(SendSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    DropPending(session);
    if (pf.FxiCover) {
        // The cover takes the place of the fax file in DataFile until NextPageOrFile opens the fax
        // again.
        int r = OpenSendFile(session, fd.CoverFile);
        if (r != 0)
            return r;
        r = SeekSessionPage(session, 1);
        if (r != 0)
            return r;
        return ReadSessionPageHeader(session);
    }
    if (session.CoverText)
        std::fclose(session.CoverText);
    errno = 0;
    session.CoverText = std::fopen(fd.CoverFile.c_str(), "rb");
    if (!session.CoverText)
        return IoResultFromErrno(errno ? errno : ENOENT, IoOp::Open);
    session.CoverOpen = true;
    return LoadGlyphTable(session.TextReader, kFontFile, kStandardFont, Fine(session));
}

int RewindCurrentPage(SendSession& session)
{
    FaxData& fd = *session.Fax;
    // Bytes left from the attempt that failed must not go out in front of the repeated page.
    DropPending(session);
    fd.PageBytesDone = 0;
    if (!fd.CoverFile.empty()) {
        // The cover page is still due: SndOpenCover opens it again from its start.
        if (session.CoverText)
            std::fclose(session.CoverText);
        session.CoverText = nullptr;
        session.CoverOpen = false;
        return 0;
    }
    const int r = SeekSessionPage(session, fd.Page);
    if (r != 0)
        return r;
    return ReadSessionPageHeader(session);
}

// ---------------------------------------------------------------------------
// Output primitives

void SendStuffedBlock(SendSession& session, const uint8_t* bytes, std::size_t count)
{
    std::vector<uint8_t> out;
    out.reserve(count + count / 8 + 2);
    for (std::size_t i = 0; i < count; ++i) {
        // DLE introduces control pairs in the data stream, so a DLE in the data is sent twice: 41
        // 10 42 goes out as 41 10 10 42.
        if (bytes[i] == DLE)
            out.push_back(DLE);
        out.push_back(bytes[i]);
    }
    QueueBytes(session, out.data(), out.size());
}

void SendCodedLine(SendSession& session, const uint8_t* bytes, std::size_t count)
{
    SendStuffedBlock(session, bytes, count);
    const std::size_t minimum = ScanMinimumBytes(session);
    // A line shorter than the scan minimum gets zero bytes behind it: 30 bytes with a minimum of
    // 40 are followed by 10 zeros and count as 40 in PageBytesDone. The bytes added by stuffing
    // count neither here nor there.
    if (count < minimum) {
        QueueZeros(session, minimum - count);
        session.Fax->PageBytesDone += static_cast<int32_t>(minimum);
    } else {
        session.Fax->PageBytesDone += static_cast<int32_t>(count);
    }
}

void SendBlankLines(SendSession& session, int count)
{
    const std::size_t minimum = ScanMinimumBytes(session);
    // A minimum of 20 gives 15 zeros after each blank line, a minimum below 7 none. DataBlock
    // serves merely as the source of these zeros, so its former contents are lost.
    const std::size_t fill = minimum >= 7 ? minimum - 5 : 0;
    PageFile& pf = session.Pages;
    std::fill_n(pf.DataBlock.begin(), std::min(fill, pf.DataBlock.size()), 0);
    for (int i = 0; i < count; ++i) {
        QueueBytes(session, kBlankLine, sizeof kBlankLine);
        if (fill > 0)
            QueueBytes(session, pf.DataBlock.data(), fill);
    }
}

void PadToBufferMinimum(SendSession& session)
{
    const int used = PortOutUsed(PortOf(session));
    // This lifts the port's fill level to one byte above BufferMinimum: with a minimum of 100 and
    // 80 bytes used, 21 zeros are queued.
    if (session.BufferMinimum >= used)
        QueueZeros(session, static_cast<std::size_t>(session.BufferMinimum - used + 1));
}

int ReadSendLineRecord(SendSession& session)
{
    PageFile& pf = session.Pages;
    std::FILE* f = pf.DataFile;
    if (!f)
        return 103;
    uint8_t len[2];
    if (std::fread(len, 1, 2, f) != 2)
        return ReadResult(f);
    // The length is stored low byte first: 2C 01 means 300 bytes.
    const uint32_t n = static_cast<uint32_t>(len[0] | (len[1] << 8));
    const uint32_t take = std::min<uint32_t>(n, kWriteBufferSize);
    const std::size_t got = std::fread(pf.WriteBuffer.data(), 1, take, f);
    pf.RecordLength = static_cast<int32_t>(got);
    if (got != take)
        return ReadResult(f);
    // Only a damaged file holds a record above 4096 bytes: its rest is
    // skipped, so the next length field is read where it really starts.
    if (n > take && std::fseek(f, static_cast<long>(n - take), SEEK_CUR) != 0)
        return IoResultFromErrno(errno, IoOp::Read);
    const std::size_t minimum = ScanMinimumBytes(session);
    // The zeros go straight behind the record, so both are sent as one block: a record of 10 bytes
    // with a minimum of 24 becomes 24 bytes long.
    if (minimum > take) {
        std::memset(pf.WriteBuffer.data() + take, 0, minimum - take);
        pf.RecordLength = static_cast<int32_t>(minimum);
    }
    // The count follows the file, not the line: a 10-byte record adds 12 with its length field,
    // and padding adds nothing. SendPageData compares it with PageLength to find the end of the
    // page.
    session.Fax->PageBytesDone += static_cast<int32_t>(n + 2);
    return 0;
}

// ---------------------------------------------------------------------------
// Page top, text cover, page data

int SendPageTop(SendSession& session)
{
    const int r = LoadGlyphTable(session.TextReader, kFontFile, kSmallFont, Fine(session));
    if (r != 0)
        return r;
    SendBlankLines(session, kTopBlankLines);
    PadToBufferMinimum(session);
    // Without a header line the page still gets its blank lines and the padding above.
    if (session.HeaderLine.empty())
        return 0;
    const std::string text = ExpandHeaderMacros(session, session.HeaderLine);
    SendTextRows(session, text);
    PadToBufferMinimum(session);
    return 0;
}

int SendTextCoverLines(SendSession& session)
{
    PageFile& pf = session.Pages;
    std::FILE* f = session.CoverText;
    if (!f)
        return -103;
    if (!FlushPending(session))
        return 0;
    // A line is begun only with more than kOutRoomBytes free. If its rows still do not fit, the
    // rest waits in PendingOut and the next call sends it before reading further text.
    while (!AtEnd(f) && PortOutFree(PortOf(session)) > kOutRoomBytes) {
        std::string line;
        int error = 0;
        ReadCoverLine(f, line, error);
        if (error != 0)
            return ReportedCode(error);
        SendTextRows(session, ExpandHeaderMacros(session, line));
        if (!FlushPending(session))
            return 0;
    }
    if (!AtEnd(f))
        return 0;
    if (std::ferror(f))
        return ReportedCode(ReadResult(f));
    // The flag keeps the end-of-page code from being queued twice when a call has to return and
    // wait for room.
    if (!session.CoverEndQueued) {
        uint32_t len = 0;
        MakeEndOfPageCode(session.TextReader, pf.WriteBuffer.data(), len);
        SendStuffedBlock(session, pf.WriteBuffer.data(), len);
        const std::size_t minimum = ScanMinimumBytes(session);
        // The fill is one byte more than the difference to 12: a minimum of 20 gives 9 zeros.
        if (minimum >= 12)
            QueueZeros(session, minimum - 12 + 1);
        session.CoverEndQueued = true;
        if (!FlushPending(session))
            return 0; // the end goes out behind bytes that still wait for room
    }
    session.CoverEndQueued = false;
    // EndFrame is reached only with PendingOut empty, so the end of the data cannot overtake page
    // bytes.
    if (session.Fax->FaxClass == fcClass1)
        EndFrame(session);
    return 1;
}

int SendPageData(SendSession& session)
{
    FaxData& fd = *session.Fax;
    PageFile& pf = session.Pages;
    const int32_t port = PortOf(session);
    if (!FlushPending(session))
        return 0;
    TickTimer t;
    StartTickTimer(t, SecondsToTicks(kFirstPageStatusIntervals * static_cast<int32_t>(fd.StatusInterval)));
    int n = 0;
    // A call stops after MaxSendCount rounds, once the port holds more than BufferMinimum bytes,
    // or when room runs short; it then returns 0 and the page goes on at a later call.
    while (n < session.MaxSendCount && PortOutUsed(port) <= session.BufferMinimum &&
           PortOutFree(port) >= kOutRoomBytes) {
        if (TickTimerExpired(t)) {
            session.Fax->StatusChanged = false;
            NotifyStatus(session, false, false);
            // The status timer starts afresh after a notice from inside the loop, so its own
            // notice does not follow right behind.
            PortArmTimer(port, fd.StatusTimer, SecondsToTicks(static_cast<int32_t>(fd.StatusInterval)), true);
            StartTickTimer(t, SecondsToTicks(kNextPageStatusIntervals * static_cast<int32_t>(fd.StatusInterval)));
        }
        ++n;
        if (fd.PageBytesDone < fd.PageLength) {
            if (pf.LineRecords) {
                const int r = ReadSendLineRecord(session);
                if (r != 0)
                    return ReportedCode(r);
            } else {
                // A raw page is cut into blocks without regard to lines: with a 4096-byte buffer,
                // 10000 bytes go out as 4096, 4096 and 1808.
                const std::size_t want =
                    std::min<std::size_t>(kWriteBufferSize, static_cast<std::size_t>(fd.PageLength - fd.PageBytesDone));
                const std::size_t got = std::fread(pf.WriteBuffer.data(), 1, want, pf.DataFile);
                pf.RecordLength = static_cast<int32_t>(got);
                fd.PageBytesDone += static_cast<int32_t>(got);
                if (got != want) {
                    // A raw page shorter than its header says: the file is damaged.
                    return std::ferror(pf.DataFile) ? ReportedCode(ReadResult(pf.DataFile)) : ecFaxBadFormat;
                }
            }
            SendStuffedBlock(session, pf.WriteBuffer.data(), static_cast<std::size_t>(pf.RecordLength));
            // This may return 0 with the last block already read; PageBytesDone has then reached
            // PageLength, and a later call goes straight to the end of the page below.
            if (!FlushPending(session))
                return 0;
        }
        // A page of length zero also ends here, in the first round and without a read.
        if (fd.PageBytesDone >= fd.PageLength) {
            if (fd.FaxClass == fcClass1)
                EndFrame(session);
            return 1;
        }
    }
    return 0;
}

void HangUpSend(SendSession& session)
{
    const int32_t port = PortOf(session);
    if (PortCarrier(port)) {
        // The modem takes "+++" as an escape only with silence before and after it, so both delays
        // are needed; without the escape "ATH0" would be sent as data.
        DelayMs(kGuardDelayMs);
        PutModemString(session, "+++");
        DelayMs(kGuardDelayMs);
        SendCommand(session, "ATH0");
        DelayMs(kGuardDelayMs);
        // The replies to the hang-up are thrown away so that they are not read as the answer to a
        // later command.
        PortFlushIn(port);
        // If the carrier is still there, the modem did not obey the command, and DTR is the
        // remaining way to end the call.
        if (PortCarrier(port))
            ResetModemByDtr(session);
    } else {
        SendCommand(session, "ATH0");
        DelayMs(kGuardDelayMs);
        PortFlushIn(port);
    }
}
