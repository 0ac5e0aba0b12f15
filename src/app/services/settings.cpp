/*
 * Moves the program's settings between the global record and the settings file, and trims blanks
 * from texts. The functions without parameters work on AppSettings and the file named by
 * IniFileName(), and hand over to the overloads that take a file and a record. Section names are
 * shared constants, but each key name is spelled once in the reader and once in the writer, and
 * the two spellings must agree for a value to survive a save and reload.
 */
#include "app/services/settings.h"

#include "platform/files/paths.h"
#include "platform/ini/inifile.h"
#include "platform/text/asciitext.h"

// Holds the defaults from the struct definitions, such as ComPort -1 and DialAttempts 3, until
// ReadSettings() fills it from the file.
TAppSettings AppSettings;

namespace {

// A text value is read into a buffer of 1024 bytes.
constexpr size_t kMaxTextValue = 1023;

constexpr char kReceive[] = "Receive";
constexpr char kUser[] = "User";
constexpr char kDialing[] = "Dialing";
constexpr char kModem[] = "Modem";
constexpr char kResetting[] = "Resetting";
constexpr char kDefaultFont[] = "Default Font";
constexpr char kHints[] = "Hints";

// The cut is made after the lookup, so it applies to a default as well as to a stored value: 1500
// bytes come back as the first 1023, without any report.
std::string ReadText(const TIniFile& ini, const char* section, const char* key, const std::string& defaultValue)
{
    std::string value = ini.ReadString(section, key, defaultValue);
    if (value.size() > kMaxTextValue)
        value.resize(kMaxTextValue);
    return value;
}

} // namespace

std::string ProgramDir()
{
    std::string dir = DataFolder();
    // The empty check comes first because back() on an empty string is undefined. A folder that
    // already ends in "/" gets no second one, so callers can append a file name directly.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string IniFileName()
{
    return ProgramDir() + kSettingsFileName;
}

void ReadDefaultFontSettings(const TIniFile& ini, TAppSettings& s)
{
    // Defaults come from a fresh record, not from s, so a key missing in the file resets the field
    // to "Arial", 10 and so on rather than keeping what s held.
    const TDefaultFontSettings d;
    s.DefaultFont.Name = ReadText(ini, kDefaultFont, "Name", d.Name);
    s.DefaultFont.Size = ini.ReadInteger(kDefaultFont, "Size", d.Size);
    s.DefaultFont.Bold = ini.ReadBool(kDefaultFont, "Bold", d.Bold);
    s.DefaultFont.Italic = ini.ReadBool(kDefaultFont, "Italic", d.Italic);
    s.DefaultFont.Underline = ini.ReadBool(kDefaultFont, "Underline", d.Underline);
}

void ReadSettings(const TIniFile& ini, TAppSettings& s)
{
    // As with the font, a fresh record supplies the defaults; unsaved values in s are overwritten
    // even where the file has no key for them.
    const TAppSettings d;

    s.Receive.Wav = ReadText(ini, kReceive, "Wav", d.Receive.Wav);
    s.Receive.AtStartup = ini.ReadBool(kReceive, "AtStartup", d.Receive.AtStartup);
    s.Receive.AnswerOnRing = ini.ReadInteger(kReceive, "AnswerOnRing", d.Receive.AnswerOnRing);
    s.Receive.PrintOnReceipt = ini.ReadBool(kReceive, "PrintOnReceipt", d.Receive.PrintOnReceipt);
    s.Receive.PrintOnReceiptPrinter = ReadText(ini, kReceive, "PrintOnReceiptPrinter", d.Receive.PrintOnReceiptPrinter);

    s.User.Fax = ReadText(ini, kUser, "Fax", d.User.Fax);
    s.User.Name = ReadText(ini, kUser, "Name", d.User.Name);
    s.User.PrefixDisable = ini.ReadBool(kUser, "PrefixDisable", d.User.PrefixDisable);

    s.Dialing.DialPrefix = ReadText(ini, kDialing, "DialPrefix", d.Dialing.DialPrefix);
    s.Dialing.DialAttempts = ini.ReadInteger(kDialing, "DialAttempts", d.Dialing.DialAttempts);
    s.Dialing.RetryWait = ini.ReadInteger(kDialing, "RetryWait", d.Dialing.RetryWait);
    s.Dialing.BlindDial = ini.ReadBool(kDialing, "BlindDial", d.Dialing.BlindDial);
    s.Dialing.IgnoreBusy = ini.ReadBool(kDialing, "IgnoreBusy", d.Dialing.IgnoreBusy);
    s.Dialing.ToneOrPulse = ini.ReadInteger(kDialing, "ToneOrPulse", d.Dialing.ToneOrPulse);
    s.Dialing.Timeout = ini.ReadInteger(kDialing, "Timeout", d.Dialing.Timeout);
    // Has to be read before ECMReceive, which takes this value as its default.
    s.Dialing.ECM = ini.ReadBool(kDialing, "ECM", d.Dialing.ECM);

    // The receive twins default to the sending values just read.
    s.Receive.ECMReceive = ini.ReadBool(kReceive, "ECMReceive", s.Dialing.ECM);

    s.Modem.InitString = ReadText(ini, kModem, "InitString", d.Modem.InitString);
    s.Modem.ComPort = ini.ReadInteger(kModem, "ComPort", d.Modem.ComPort);
    s.Modem.FaxClass = ini.ReadInteger(kModem, "FaxClass", d.Modem.FaxClass);
    s.Modem.MaximumBPS = ini.ReadInteger(kModem, "MaximumBPS", d.Modem.MaximumBPS);
    // These three come after their sending twins because they use them as defaults. With
    // MaximumBPS=14400 in the file and no MaximumBPSReceive, both fields become 14400.
    s.Modem.InitStringReceive = ReadText(ini, kModem, "InitStringReceive", s.Modem.InitString);
    s.Modem.FaxClassReceive = ini.ReadInteger(kModem, "FaxClassReceive", s.Modem.FaxClass);
    s.Modem.MaximumBPSReceive = ini.ReadInteger(kModem, "MaximumBPSReceive", s.Modem.MaximumBPS);

    s.Resetting.String = ReadText(ini, kResetting, "String", d.Resetting.String);
    s.Resetting.AfterString = ReadText(ini, kResetting, "AfterString", d.Resetting.AfterString);

    // The font has a reader of its own so that ChooseDefaultFont can refresh it without touching
    // the other sections.
    ReadDefaultFontSettings(ini, s);

    s.Hints.On = ini.ReadBool(kHints, "On", d.Hints.On);
}

void WriteSettings(TIniFile& ini, const TAppSettings& s)
{
    // The order decides the order of sections and keys in a new file.
    ini.WriteString(kReceive, "Wav", s.Receive.Wav);
    ini.WriteBool(kReceive, "AtStartup", s.Receive.AtStartup);
    ini.WriteInteger(kReceive, "AnswerOnRing", s.Receive.AnswerOnRing);
    ini.WriteString(kUser, "Fax", s.User.Fax);
    ini.WriteString(kUser, "Name", s.User.Name);
    ini.WriteString(kDialing, "DialPrefix", s.Dialing.DialPrefix);
    ini.WriteString(kModem, "InitString", s.Modem.InitString);
    ini.WriteInteger(kDialing, "DialAttempts", s.Dialing.DialAttempts);
    ini.WriteInteger(kDialing, "RetryWait", s.Dialing.RetryWait);
    ini.WriteBool(kDialing, "BlindDial", s.Dialing.BlindDial);
    ini.WriteBool(kDialing, "IgnoreBusy", s.Dialing.IgnoreBusy);
    ini.WriteInteger(kModem, "ComPort", s.Modem.ComPort);
    ini.WriteInteger(kModem, "FaxClass", s.Modem.FaxClass);
    ini.WriteInteger(kDialing, "ToneOrPulse", s.Dialing.ToneOrPulse);
    ini.WriteInteger(kDialing, "Timeout", s.Dialing.Timeout);
    ini.WriteBool(kDialing, "ECM", s.Dialing.ECM);
    // The receive twins are written even when they equal the sending values. From then on their
    // keys exist, so a later change to the sending side no longer carries over to them on reading.
    ini.WriteBool(kReceive, "ECMReceive", s.Receive.ECMReceive);
    ini.WriteString(kModem, "InitStringReceive", s.Modem.InitStringReceive);
    ini.WriteInteger(kModem, "FaxClassReceive", s.Modem.FaxClassReceive);
    ini.WriteInteger(kModem, "MaximumBPSReceive", s.Modem.MaximumBPSReceive);
    ini.WriteBool(kReceive, "PrintOnReceipt", s.Receive.PrintOnReceipt);
    ini.WriteString(kReceive, "PrintOnReceiptPrinter", s.Receive.PrintOnReceiptPrinter);
    ini.WriteString(kDefaultFont, "Name", s.DefaultFont.Name);
    ini.WriteInteger(kDefaultFont, "Size", s.DefaultFont.Size);
    ini.WriteBool(kDefaultFont, "Bold", s.DefaultFont.Bold);
    ini.WriteBool(kDefaultFont, "Italic", s.DefaultFont.Italic);
    ini.WriteBool(kDefaultFont, "Underline", s.DefaultFont.Underline);
    // MaximumBPS is written well after the other modem keys; its place affects the key order in a
    // new file, not the value read back.
    ini.WriteInteger(kModem, "MaximumBPS", s.Modem.MaximumBPS);
    ini.WriteString(kResetting, "String", s.Resetting.String);
    ini.WriteString(kResetting, "AfterString", s.Resetting.AfterString);
    ini.WriteBool(kUser, "PrefixDisable", s.User.PrefixDisable);
    ini.WriteBool(kHints, "On", s.Hints.On);
}

// Replaces the whole contents of AppSettings, including changes that have not been written yet.
void ReadSettings()
{
    const TIniFile ini(IniFileName());
    ReadSettings(ini, AppSettings);
}

void WriteSettings()
{
    // One write of the whole file: a failure leaves the old file whole rather
    // than half of the keys new.
    TIniFile ini(IniFileName());
    // With automatic flushing off, the many writes below collect in memory until UpdateFile() puts
    // them on disk; without that last call nothing would be saved.
    ini.SetAutoFlush(false);
    WriteSettings(ini, AppSettings);
    ini.UpdateFile();
}

std::string StripLeadingBlanks(const std::string& text)
{
    return std::string(TrimLeft(text));
}

std::string StripTrailingBlanks(const std::string& text)
{
    return std::string(TrimRight(text));
}

std::string StripBlanks(const std::string& text)
{
    return std::string(Trim(text));
}

QString StripLeadingBlanks(const QString& text)
{
    qsizetype i = 0;
    // Only the space character counts, so a tab or line break ends the scan and stays in the text.
    // A text of nothing but blanks runs i up to size(), and mid() then gives an empty string.
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    return text.mid(i);
}

QString StripTrailingBlanks(const QString& text)
{
    qsizetype n = text.size();
    // The test n > 0 comes before the access to text[n - 1], which keeps an empty or all-blank
    // text from being indexed at -1.
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.left(n);
}

QString StripBlanks(const QString& text)
{
    // Inner blanks stay: "  a b " becomes "  a b" after the inner call and "a b" after the outer
    // one.
    return StripLeadingBlanks(StripTrailingBlanks(text));
}
