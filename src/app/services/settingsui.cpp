// The settings unit's helpers that talk to the user: message boxes, the
// default editor font and popup menus.

#include "app/services/settings.h"

#include "platform/ini/inifile.h"
#include "platform/richtext/view/richedit.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

#include <QMenu>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QWidget>

namespace {

// The message-box helpers hand over at most 255 characters of each text.
constexpr qsizetype kMaxMessageText = 255;

constexpr char kInformationCaption[] = "Information";

// Settings hold single-byte Windows-1252 text; widgets and fonts take QString.
QString FromSettingsText(const std::string& text)
{
    QString s;
    s.reserve(qsizetype(text.size()));
    for (char c : text)
        s += QChar(Cp1252ToUnicode(uint8_t(c)));
    return s;
}

std::string ToSettingsText(const QString& text)
{
    std::string s;
    for (QChar c : text) {
        const int b = UnicodeToCp1252(c.unicode());
        s += b < 0 ? '?' : char(b);
    }
    return s;
}

} // namespace

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    return Ui().Messages->ShowMessage(
        MessageRequestFromFlags(text.left(kMaxMessageText), caption.left(kMaxMessageText), flags));
}

bool AskYesNo(const QString& text, const QString& caption)
{
    return ShowMessageBox(text, caption, mfYesNo | mfIconQuestion) == idYes;
}

bool AskYesNoDefaultNo(const QString& text, const QString& caption)
{
    return ShowMessageBox(text, caption, mfYesNo | mfIconQuestion | mfDefButton2) == idYes;
}

void ShowInformation(const QString& text)
{
    ShowMessageBox(text, QString::fromLatin1(kInformationCaption), mfOk | mfIconInformation);
}

void ApplyDefaultFont(QTextCharFormat& format)
{
    const TDefaultFontSettings& f = AppSettings.DefaultFont;
    format.setFontFamilies(QStringList{FromSettingsText(f.Name.substr(0, 255))});
    // The size is kept in one byte; one outside it leaves the editor's size alone.
    if (f.Size >= 1 && f.Size <= 255)
        format.setFontPointSize(f.Size);
    // Styles are only ever added: a false setting clears nothing.
    if (f.Bold)
        format.setFontWeight(QFont::Bold);
    if (f.Italic)
        format.setFontItalic(true);
    if (f.Underline)
        format.setFontUnderline(true);
}

void ApplyDefaultFont(QTextEdit* editor)
{
    QTextCharFormat format = editor->currentCharFormat();
    ApplyDefaultFont(format);
    editor->setCurrentCharFormat(format);
}

void ApplyDefaultFont(TRichEdit* editor)
{
    QTextCharFormat format = editor->CurrentCharFormat();
    ApplyDefaultFont(format);
    editor->SetCurrentCharFormat(format);
}

void ChooseDefaultFont(QWidget* parent)
{
    // Only the font is read again: the rest of AppSettings may hold changes
    // the file does not have yet (the first run's port, for one).
    ReadDefaultFontSettings(TIniFile(IniFileName()), AppSettings);
    TDefaultFontSettings& f = AppSettings.DefaultFont;
    TFontChoice choice;
    choice.Name = FromSettingsText(f.Name);
    choice.Size = f.Size;
    choice.Bold = f.Bold;
    choice.Italic = f.Italic;
    choice.Underline = f.Underline;
    if (!Ui().Fonts->PickFont(choice, parent))
        return;
    f.Name = ToSettingsText(choice.Name);
    f.Size = choice.Size;
    f.Bold = choice.Bold;
    f.Italic = choice.Italic;
    f.Underline = choice.Underline;
    WriteSettings();
}

void PopupUnderButton(QWidget* button, QMenu* menu)
{
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}
