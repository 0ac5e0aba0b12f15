// The RTF reader on arbitrary bytes: it must neither crash nor hang, and what it reads must write
// and read again.
#include "platform/richtext/richdocument.h"

#include <QGuiApplication>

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
    // One document reads the input and then what it wrote of it: building
    // a document costs as much as reading a small text.
    TRichDocument doc;
    doc.LoadRtf(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    doc.LoadRtf(doc.SaveRtf());
    (void)doc.PageCount();
    return 0;
}
