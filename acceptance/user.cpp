/*
 * Drives a Qt program's widgets as a user would, with synthetic mouse and key events, and reads
 * back what its windows show. Input goes through Post, which queues it for the application's event
 * loop and returns before it has run. Reads and conditions go through Gui, and WaitUntil polls a
 * condition until it holds or throws TStepFailure. A caller therefore follows an action with a
 * wait for its effect, such as WaitForModal after a click or WaitClosed after an answer. The
 * picture methods save windows or the whole screen as PNG files.
 */
#include "acceptance/user.h"

#include <cstdlib>
#include <thread>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace acceptance {

namespace {

// Either the object name or the exact class name will do, which is how a message box without an
// object name is found as "QMessageBox". A base class's name doesn't match an object whose own
// class is declared with Q_OBJECT.
bool Matches(const QWidget* w, const QString& name)
{
    return w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name;
}

// Drops the mnemonic marks, so "&Yes" compares equal to "Yes". Callers give button and menu texts
// without ampersands.
QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// A file name part from a window's name.
std::string FilePart(const QWidget* w)
{
    QString n = w->objectName();
    if (n.isEmpty())
        n = QString::fromLatin1(w->metaObject()->className());
    // Spaces, slashes and the colons of a qualified class name would be awkward or invalid in a
    // path; "a::B" becomes "a__B".
    for (QChar& c : n)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return n.toStdString();
}

} // namespace

TUser::TUser(std::string shotFolder, std::string tourFolder)
    : ShotFolder(std::move(shotFolder)), TourFolder(std::move(tourFolder))
{
}

// Queued calls to the one receiver run in the order they were posted, so a Click followed by a
// Type arrives in that order.
void TUser::Post(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

void TUser::Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The condition is tested before the clock, so it gets at least one try even with ms at 0. It
// already runs inside Gui, so conditions here use ShownWindow and TableRows, which make no Gui
// call of their own. The message rounds down to whole seconds: 1500 ms reads as 1 s.
void TUser::WaitUntil(const std::function<bool()>& cond, const std::string& what, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!Gui([&] { return cond(); })) {
        if (timer.elapsed() > ms)
            throw TStepFailure("waited " + std::to_string(ms / 1000) + " s for " + what);
        Sleep(kPollMs);
    }
}

TWindow TUser::ShownWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && Matches(w, name))
            return w;
    return nullptr;
}

TWindow TUser::FindWindow(const QString& name)
{
    return Gui([&] { return ShownWindow(name); });
}

TWindow TUser::WaitForWindow(const QString& name, int ms)
{
    TWindow found;
    WaitUntil([&] { return (found = ShownWindow(name)) != nullptr; }, "the window " + name.toStdString(), ms);
    return found;
}

TWindow TUser::WaitForModal(const QString& name, int ms)
{
    TWindow found;
    WaitUntil(
        [&] {
            QWidget* w = QApplication::activeModalWidget();
            // Only the active modal window counts, so a dialog covered by a newer one isn't found
            // until that one closes. The result is set anew at each poll.
            found = w && w->isVisible() && Matches(w, name) ? w : nullptr;
            return found != nullptr;
        },
        "the dialog " + name.toStdString(), ms);
    Activate(found);
    return found;
}

// Waits for the button to be visible, not enabled; Click waits for that. FirstStart uses the long
// limit here to sit out a modem probe, whose end shows as an Ok button. If several buttons match,
// the last one is taken.
TWindow TUser::Button(const TWindow& window, const QString& text, int ms)
{
    TWindow found;
    WaitUntil(
        [&] {
            if (window)
                for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
                    if (b->isVisible() && Plain(b->text()) == text)
                        found = b;
            return found != nullptr;
        },
        "the button " + text.toStdString(), ms);
    return found;
}

std::vector<QString> TUser::Labels(const TWindow& window, const QString& prefix)
{
    return Gui([&] {
        std::vector<QString> texts;
        if (window)
            for (QLabel* l : window->findChildren<QLabel*>())
                if (l->isVisible() && l->text().startsWith(prefix))
                    texts.push_back(l->text());
        return texts;
    });
}

// Returns the question's text, or an empty string if no message box came. Without a question it
// uses up the whole of ms, so the limit should stay short.
QString TUser::MaybeAnswer(const TWindow& window, const QString& button, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const bool asked = Gui([&] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w != window.data() && w->inherits("QMessageBox") && w->isVisible();
        });
        if (asked)
            return AnswerMessageBox(button);
        Sleep(kPollMs);
    }
    return QString();
}

void TUser::WaitClosed(const TWindow& window, const std::string& what, int ms)
{
    WaitUntil([&] { return !window || !window->isVisible(); }, what + " to close", ms);
}

void TUser::Click(const TWindow& widget)
{
    WaitUntil([&] { return widget && widget->isVisible() && widget->isEnabled(); }, "a button that can be clicked",
              kWindowMs);
    // Posted rather than run through Gui because a click may open a modal dialog, whose nested
    // event loop would hold the call until the dialog closes. The handle is captured by value, as
    // the lambda outlives this method, and is tested again when it runs.
    Post([widget] {
        if (widget)
            QTest::mouseClick(widget, Qt::LeftButton);
    });
}

void TUser::DoubleClick(const TWindow& widget, const QPoint& at)
{
    Post([widget, at] {
        if (!widget)
            return;
        // A double click is a press, release and double-click press in a row.
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    });
}

void TUser::Type(const TWindow& widget, const QString& text)
{
    Post([widget, text] {
        if (widget) {
            // A line edit that gains focus by Tab selects its whole text, so the typed characters
            // replace what was there instead of being added to it.
            widget->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(widget, text);
        }
    });
}

void TUser::Key(const TWindow& widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    Post([widget, key, modifiers] {
        if (widget)
            QTest::keyClick(widget, key, modifiers);
    });
}

void TUser::Activate(const TWindow& window)
{
    WaitUntil(
        [&] {
            // A window that has gone ends the wait quietly instead of running into the time limit.
            if (!window)
                return true;
            if (!window->isActiveWindow())
                window->activateWindow();
            return window->isActiveWindow();
        },
        "the window to take the keyboard", kWindowMs);
}

void TUser::Menu(const TWindow& window, Qt::Key menuKey, Qt::Key itemKey)
{
    Key(OpenMenu(window, menuKey), itemKey);
}

// The window is made active first because Alt with a letter is a shortcut, and Qt matches it
// against the active window.
TWindow TUser::OpenMenu(const TWindow& window, Qt::Key menuKey)
{
    Activate(window);
    Key(window, menuKey, Qt::AltModifier);
    return WaitForPopup();
}

TWindow TUser::WaitForPopup()
{
    TWindow popup;
    WaitUntil([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, "the menu to open");
    return popup;
}

void TUser::ChooseItem(const TWindow& menu, const QString& text)
{
    const QPoint at = Gui([&] {
        auto* m = qobject_cast<QMenu*>(menu.data());
        if (m)
            for (QAction* a : m->actions())
                if (Plain(a->text()) == text && a->isEnabled())
                    return m->actionGeometry(a).center();
        return QPoint(-1, -1);
    });
    // The point (-1, -1) stands for a missing or disabled item. The failure is thrown here, after
    // Gui has returned, not inside the lambda.
    if (at.x() < 0)
        throw TStepFailure("the menu has no item " + text.toStdString() + " that can be chosen");
    Post([menu, at] {
        if (menu)
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    });
}

void TUser::ClickRow(const TWindow& view, int row)
{
    const QPoint at = Gui([&] {
        auto* v = qobject_cast<QAbstractItemView*>(view.data());
        if (!v || !v->model() || row >= v->model()->rowCount())
            return QPoint(-1, -1);
        return v->visualRect(v->model()->index(row, 0)).center();
    });
    // Rows count from 0 but the message counts from 1: a missing row 2 is reported as row 3.
    if (at.x() < 0)
        throw TStepFailure("the list has no row " + std::to_string(row + 1));
    Post([view, at] {
        // An item view takes its mouse events on the viewport, and visualRect gives viewport
        // coordinates, so the click goes there and not to the view.
        if (auto* v = qobject_cast<QAbstractItemView*>(view.data()))
            QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
}

QString TUser::Text(const TWindow& widget)
{
    return Gui([&]() -> QString {
        if (auto* l = qobject_cast<QLabel*>(widget.data()))
            return l->text();
        if (auto* e = qobject_cast<QLineEdit*>(widget.data()))
            return e->text();
        if (auto* b = qobject_cast<QAbstractButton*>(widget.data()))
            return Plain(b->text());
        return widget ? widget->property("text").toString() : QString();
    });
}

std::vector<QString> TUser::Rows(const TWindow& view)
{
    return Gui([&] { return TableRows(view); });
}

// Joins each row's trimmed cells, so a name and a number read "Ann | 123", the form PhoneBook
// compares with. An empty cell keeps its separators. A null view gives the same empty result as an
// empty table.
std::vector<QString> TUser::TableRows(const TWindow& view)
{
    std::vector<QString> rows;
    auto* v = qobject_cast<QAbstractItemView*>(view.data());
    if (!v || !v->model())
        return rows;
    const QAbstractItemModel& m = *v->model();
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c)
            cells << m.data(m.index(r, c), Qt::DisplayRole).toString().trimmed();
        rows.push_back(cells.join(QStringLiteral(" | ")));
    }
    return rows;
}

QString TUser::AnswerMessageBox(const QString& button, int ms)
{
    TWindow box = WaitForModal(QStringLiteral("QMessageBox"), ms);
    // The text is read before the answer, since the box may no longer exist afterwards.
    const QString text = Gui([&] { return box ? static_cast<QMessageBox*>(box.data())->text() : QString(); });
    if (button.isEmpty()) {
        Key(box, Qt::Key_Return);
    } else {
        TWindow b = Gui([&]() -> TWindow {
            for (QAbstractButton* a : box->findChildren<QAbstractButton*>())
                if (Plain(a->text()) == button)
                    return a;
            return nullptr;
        });
        if (!b)
            throw TStepFailure("the message \"" + text.toStdString() + "\" has no button " + button.toStdString());
        Click(b);
    }
    WaitClosed(box, "the message box");
    return text;
}

std::vector<std::string> TUser::ShootAll(const std::string& step)
{
    return Gui([&] {
        std::vector<std::string> files;
        QDir().mkpath(QString::fromStdString(ShotFolder));
        const std::string base = ShotFolder + "/" + step;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const std::string file = base + "-screen.png";
            if (screen->grabWindow(0).save(QString::fromStdString(file)))
                files.push_back(file);
        }
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            // The running number keeps windows with the same name apart; it also advances when a
            // picture can't be saved.
            const std::string file = base + "-" + std::to_string(++n) + "-" + FilePart(w) + ".png";
            if (w->grab().save(QString::fromStdString(file)))
                files.push_back(file);
        }
        return files;
    });
}

// Asks nothing of the application's event loop, so it can still give a picture when that loop
// doesn't respond. It writes to the same file name as the screen picture of ShootAll for that
// step.
std::vector<std::string> TUser::ShootScreenFromOutside(const std::string& step)
{
    QDir().mkpath(QString::fromStdString(ShotFolder));
    const std::string file = ShotFolder + "/" + step + "-screen.png";
    // ImageMagick's import reads the X server's root window.
    const std::string command = "import -window root '" + file + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0)
        return {file};
    return {};
}

// Does nothing without a tour folder. The file name has no number, so a later call with the same
// name replaces the earlier picture.
void TUser::Tour(const TWindow& window, const std::string& name)
{
    if (TourFolder.empty())
        return;
    // Let the window paint what it was just given.
    Sleep(300);
    Gui([&] {
        QDir().mkpath(QString::fromStdString(TourFolder));
        if (window)
            window->grab().save(QString::fromStdString(TourFolder + "/" + name + ".png"));
    });
}

} // namespace acceptance
