// The RTF reader on arbitrary bytes: it must neither crash nor hang, what it reads must lay out
// into pages, and what it writes of it must read again.
#include "platform/richtext/richdocument.h"
#include "platform/richtext/rtfreader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TRichDocument doc;
    doc.LoadRtf(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    (void)doc.PageCount();
    // The written copy goes through the reader alone: a document without a
    // page size is not laid out, and the layout of the same text was made above.
    QTextDocument copy;
    copy.setPageSize(QSizeF(0, 0));
    richtext::ReadRtf(doc.SaveRtf(), &copy, nullptr);
    return 0;
}
