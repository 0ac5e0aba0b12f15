/*
 * Puts each desktop service on its Qt counterpart and hands them out as one set of pointers to
 * objects that live for the whole run. Because every caller shares those objects, the busy state,
 * the chosen printer and the sound being played are common to the program. Help goes through the
 * URL opener, and the open dialog is built by a free function so that it can be examined without
 * being run.
 */
#include "platform/ui/qtuiservices.h"

#include "platform/files/paths.h"

#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSoundEffect>
#include <QUrl>

namespace {

QMessageBox::StandardButton ToQt(int id)
{
    switch (id) {
    case idOk: return QMessageBox::Ok;
    case idCancel: return QMessageBox::Cancel;
    case idAbort: return QMessageBox::Abort;
    case idRetry: return QMessageBox::Retry;
    case idIgnore: return QMessageBox::Ignore;
    case idYes: return QMessageBox::Yes;
    case idNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

class TQtMessageBoxes : public IMessageBoxes {
public:
    int ShowMessage(const TMessageRequest& r) override
    {
        // With the active window as parent, the box stays in front of the window the user was
        // working in.
        QMessageBox box(QApplication::activeWindow());
        // The program's texts break lines with CR LF or CR alone, a label at LF;
        // and a text that holds a remote station's identifier is shown as it
        // is, never read as markup.
        QString text = r.Text;
        // The pair has to go first, or its CR would become a line feed of its own and every CR LF
        // would show as two breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setWindowTitle(r.Caption);
        switch (r.Icon) {
        case TMessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case TMessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        case TMessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case TMessageIcon::Information: box.setIcon(QMessageBox::Information); break;
        case TMessageIcon::None: break;
        }
        // Keeps our identifier next to each button, so that the answer needs no way back from Qt's
        // button codes. The order is that of the request.
        std::vector<std::pair<QAbstractButton*, int>> buttons;
        bool hasCancel = false;
        for (int id : r.Buttons) {
            QPushButton* b = box.addButton(ToQt(id));
            buttons.emplace_back(b, id);
            if (id == r.DefaultButton)
                box.setDefaultButton(b);
            hasCancel = hasCancel || id == idCancel;
        }
        // Runs an event loop of its own until the box closes, so timers and posted calls still run
        // while the caller waits.
        box.exec();
        for (const auto& [button, id] : buttons)
            if (box.clickedButton() == button)
                return id;
        // Reached when none of the requested buttons was clicked.
        return hasCancel ? int(idCancel) : r.DefaultButton;
    }
};

class TQtBeep : public IBeep {
public:
    void Beep() override { QApplication::beep(); }
};

class TQtBusyCursor : public IBusyCursor {
public:
    void SetBusy(bool busy) override
    {
        // Qt keeps override cursors on a stack. Without this test, two calls with true would need
        // two with false, and a stray false would take off a cursor set by someone else.
        if (busy == busy_)
            return;
        busy_ = busy;
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
    bool Busy() const override { return busy_; }

private:
    bool busy_ = false;
};

class TQtMessagePump : public IMessagePump {
public:
    void ProcessMessages() override { QCoreApplication::processEvents(); }
};

class TQtPoster : public IPoster {
public:
    void Post(QObject* receiver, std::function<void()> fn) override
    {
        // Qt drops a queued call whose context object is destroyed before delivery. Without a
        // receiver, the application object stands in, which lives on the main thread.
        QObject* context = receiver ? receiver : QCoreApplication::instance();
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
};

class TQtUrlOpener : public IUrlOpener {
public:
    bool OpenUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }
};

class TQtHelp : public IHelp {
public:
    // Holds a reference only, so the opener must outlive this object.
    explicit TQtHelp(IUrlOpener& urls) : urls_(urls) {}
    void ShowHelp(int context) override { urls_.OpenUrl(HelpUrl(context)); }

private:
    IUrlOpener& urls_;
};

class TQtFontPicker : public IFontPicker {
public:
    bool PickFont(TFontChoice& font, QWidget* parent) override
    {
        QFont initial(font.Name);
        // Qt refuses point sizes of zero or less; such a choice keeps the default size in the
        // preset.
        if (font.Size > 0)
            initial.setPointSize(font.Size);
        initial.setBold(font.Bold);
        initial.setItalic(font.Italic);
        initial.setUnderline(font.Underline);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, initial, parent);
        // Nothing has been written to font so far, so a cancelled dialog leaves the caller's
        // choice as it was.
        if (!ok)
            return false;
        font.Name = chosen.family();
        // pointSize() is -1 for a font whose size was set in pixels; the caller's former size then
        // stays.
        font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
        font.Bold = chosen.bold();
        font.Italic = chosen.italic();
        font.Underline = chosen.underline();
        return true;
    }
};

class TQtSound : public ISound {
public:
    void PlayWav(const QString& fileName) override
    {
        // Owned by the application, so that it goes before the audio back end does.
        if (!effect_)
            effect_ = new QSoundEffect(QCoreApplication::instance());
        // There is one effect for all sounds, so a new sound cuts off the one still playing.
        effect_->stop();
        effect_->setSource(QUrl::fromLocalFile(fileName));
        effect_->play();
    }

private:
    // Becomes null by itself when the application deletes the effect, so it never dangles.
    QPointer<QSoundEffect> effect_;
};

class TQtPrinters : public IPrinters {
public:
    QStringList PrinterNames() override { return QPrinterInfo::availablePrinterNames(); }
    QString CurrentPrinter() override
    {
        // The system default is looked up until it gives a name and is then kept, so a later
        // change of the default goes unnoticed.
        if (current_.isEmpty())
            current_ = QPrinterInfo::defaultPrinterName();
        return current_;
    }
    bool SelectPrinter(const QString& name) override
    {
        // The list is asked for anew at each selection, and the name must match exactly, letter
        // case included.
        if (!PrinterNames().contains(name))
            return false;
        current_ = name;
        return true;
    }

private:
    QString current_;
};

class TQtClock : public IClock {
public:
    QDateTime Now() override { return QDateTime::currentDateTime(); }
};

class TQtFileDialogs : public IFileDialogs {
public:
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    }
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter) override
    {
        std::unique_ptr<QFileDialog> dialog(NewOpenFileDialog(parent, caption, start, filter));
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return QString();
        return dialog->selectedFiles().constFirst();
    }
};

} // namespace

// Works through the pattern character by character and replaces each letter by a set of its two
// cases. The last parentheses are taken, so a filter name with parentheses of its own, as in
// "Sound (8 bit) (*.wav)", stays untouched.
QString CaseBlindFilter(const QString& filter)
{
    // Only the pattern list in parentheses; the filter's name stays as it is.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return filter;
    QString patterns;
    bool inSet = false; // inside a "[...]" of the pattern itself
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = filter[i];
        // Only letters have two different cases; '*', '.', digits and brackets are copied as they
        // are.
        const bool cased = c.toLower() != c.toUpper();
        if (c == QLatin1Char('['))
            inSet = true;
        else if (c == QLatin1Char(']'))
            inSet = false;
        // Sets cannot be nested, so within one both cases simply join it: "[ia]" becomes "[iIaA]",
        // where "f" outside gives "[fF]".
        const QString both = QString(c.toLower()) + c.toUpper();
        if (!cased)
            patterns += c;
        else if (inSet)
            patterns += both;
        else
            patterns += QStringLiteral("[") + both + QStringLiteral("]");
    }
    // The left part ends with the opening parenthesis and the right part begins with the closing
    // one.
    return filter.left(open + 1) + patterns + filter.mid(close);
}

QFileDialog* NewOpenFileDialog(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    auto* dialog = new QFileDialog(parent, caption);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The user sees the filter's name; the bracketed patterns are ours.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(CaseBlindFilter(filter));
    const QFileInfo info(start);
    // A folder is just opened; anything else is taken as a file name, whose folder is opened and
    // whose last part is preselected.
    if (info.isDir()) {
        dialog->setDirectory(start);
    } else {
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }
    return dialog;
}

QString HelpUrl(int context)
{
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(JoinPath(AssetFolder(), "help/mrv.html")));
    // The anchor is set as a fragment, since a '#' within the local path would be encoded as part
    // of the file name.
    url.setFragment(QStringLiteral("ctx%1").arg(context));
    return url.toString();
}

// The objects are made at the first call, and later calls return the same pointers. urls stands
// before help, which refers to it, and is therefore destroyed after it. The list at the end must
// follow the member order of TUiServices.
TUiServices QtUiServices()
{
    static TQtMessageBoxes messages;
    static TQtBeep beep;
    static TQtBusyCursor cursor;
    static TQtMessagePump pump;
    static TQtPoster poster;
    static TQtUrlOpener urls;
    static TQtHelp help(urls);
    static TQtFontPicker fonts;
    static TQtSound sound;
    static TQtPrinters printers;
    static TQtClock clock;
    static TQtFileDialogs files;
    return {&messages, &beep, &cursor, &pump, &poster, &urls, &help, &fonts, &sound, &printers, &clock, &files};
}
