/*
 * Turns engine text, held in Windows-1252, into the status line. Blanks and control characters are
 * dealt with on the bytes, before the conversion to UTF-8 for Qt.
 */
#include "app/windows/receive/receivestatus.h"

#include "app/services/settings.h"
#include "app/windows/receive/receivetexts.h"
#include "platform/text/cp1252.h"

namespace {

QString FromEngineText(const std::string& text)
{
    return QString::fromStdString(Cp1252ToUtf8(text));
}

} // namespace

QString StatusLineStationId(const std::string& remoteId)
{
    std::string plain = remoteId;
    // Done before StripBlanks, so a control character at either end goes too: "LF\n" becomes "LF".
    for (char& c : plain) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    QString shown = FromEngineText(StripBlanks(plain));
    shown.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return shown;
}

QString ReceiveStatusText(const std::string& statusText, const std::string& remoteId, int page)
{
    QString text = FromEngineText(StripBlanks(statusText));
    if (!remoteId.empty())
        text +=
            QLatin1String(kFromText) + StatusLineStationId(remoteId) + QLatin1String(kPageText) + QString::number(page);
    // Tests the joined line, so a sender named "ABORTED LINE" empties it too.
    if (text.toUpper().contains(QLatin1String(kAbortWord)))
        return {};
    return text;
}
