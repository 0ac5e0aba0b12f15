/*
 * Decodes one page by letting the unpacker call TakeRow, which finds the Sink through the state's
 * Owner and appends each progress line to the result's rows.
 */
#include "testing/image/decoderows.h"

#include <algorithm>
#include <cstdint>

#include "faximage/unpacker.h"

namespace testing_fx {

namespace {

struct Sink {
    int RowBytes;
    std::vector<Row>* Rows;
};

int TakeRow(UnpackerState* e, EngineStatusKind kind, const uint8_t* data, int32_t, int32_t len)
{
    if (kind != eskProgress)
        return 0;
    const Sink& sink = *static_cast<Sink*>(e->Owner);
    if (sink.RowBytes > 0) {
        // The row starts as zeros, so with RowBytes 216 a line of 200 bytes gets 16 white ones and
        // a line of 230 loses its last 14.
        Row r(static_cast<size_t>(sink.RowBytes), 0);
        std::copy(data, data + std::min<int32_t>(len, sink.RowBytes), r.begin());
        sink.Rows->push_back(std::move(r));
    } else {
        sink.Rows->emplace_back(data, data + len);
    }
    return 0;
}

} // namespace

TDecodedPage DecodeFxiRows(const std::string& path, int page, int rowBytes, bool doubleHeight)
{
    TDecodedPage out;
    Sink sink{rowBytes, &out.Rows};
    UnpackerState* e = nullptr;
    out.Result = CreateUnpacker(e, &sink, TakeRow);
    if (out.Result != 0)
        return out;
    ClearUnpackerFlags(e, ufYield);
    if (doubleHeight)
        SetUnpackerFlags(e, ufDoubleHeight);
    out.Result = DecodeFxiPage(e, path, page);
    // These fields live in the unpacker's state and must be read before it is freed.
    out.Fine = e->PageHeader.Fine();
    out.BadCodes = e->BadCodes;
    FreeUnpacker(e);
    return out;
}

} // namespace testing_fx
