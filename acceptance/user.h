#pragma once
// The user at the keyboard. The acceptance steps run on a thread of their
// own and reach the program only as a person does: through input events and
// what the windows show, both handed to the program's GUI thread. The GUI
// thread stays free to run the program's own modal loops, so a step can
// click a button that opens a dialog and then work in that dialog.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace acceptance {

// How long the GUI thread may take to answer one call before the program
// counts as hung, how long a window may take to appear after the input that
// opens it, and how often a step looks again.
inline constexpr int kGuiAnswerMs = 60000;
inline constexpr int kWindowMs = 20000;
inline constexpr int kPollMs = 50;

// What a step saw that it should not have.
class TStepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program took no call on its GUI thread in time.
class TProgramHung : public TStepFailure {
public:
    using TStepFailure::TStepFailure;
};

using TWindow = QPointer<QWidget>;

// A window as the class it must be; a window that went away (or another one
// by that name) fails the step. On the GUI thread.
template <class T> T* Must(const TWindow& w)
{
    T* t = qobject_cast<T*>(w.data());
    if (!t)
        throw TStepFailure(std::string("a window went away, or is no ") + T::staticMetaObject.className());
    return t;
}

class TUser {
public:
    // Screenshots go to shotFolder; tour pictures (for the README) to
    // tourFolder when it is not empty.
    TUser(std::string shotFolder, std::string tourFolder);

    // Runs f on the GUI thread and answers what it answers (or throws what it
    // throws).
    template <class F> std::invoke_result_t<F&> Gui(F f)
    {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> answer = task->get_future();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [task] { (*task)(); }, Qt::QueuedConnection);
        if (answer.wait_for(std::chrono::milliseconds(kGuiAnswerMs)) != std::future_status::ready)
            throw TProgramHung("the program did not answer for " + std::to_string(kGuiAnswerMs / 1000) + " s");
        return answer.get();
    }
    // Runs f on the GUI thread without waiting: input that may open a modal
    // window returns only when that window closes.
    void Post(std::function<void()> f);

    // Waits until cond (run on the GUI thread) holds.
    void WaitUntil(const std::function<bool()>& cond, const std::string& what, int ms = kWindowMs);
    void Sleep(int ms);

    // The modal window on top whose object name or class name is name, once
    // it is there and has the keyboard.
    TWindow WaitForModal(const QString& name, int ms = kWindowMs);
    // A shown top-level window by object name or class name.
    TWindow WaitForWindow(const QString& name, int ms = kWindowMs);
    // A shown top-level window now, or null; ShownWindow on the GUI thread.
    TWindow FindWindow(const QString& name);
    static TWindow ShownWindow(const QString& name);
    // A child of window of class T by object name; fails when there is none.
    template <class T = QWidget> TWindow Child(const TWindow& window, const QString& name)
    {
        TWindow child = Gui([&]() -> TWindow { return window ? window->findChild<T*>(name) : nullptr; });
        if (!child)
            throw TStepFailure("no " + name.toStdString() + " in the window");
        return child;
    }
    // A shown button of window whose text (mnemonic marks left out) is text.
    TWindow Button(const TWindow& window, const QString& text, int ms = kWindowMs);
    // The texts of window's shown labels that begin with prefix.
    std::vector<QString> Labels(const TWindow& window, const QString& prefix);
    // A question that may come above window within ms: answered with button,
    // its text returned; "" when none came.
    QString MaybeAnswer(const TWindow& window, const QString& button, int ms);
    // Waits until window is gone or hidden.
    void WaitClosed(const TWindow& window, const std::string& what, int ms = kWindowMs);

    // ---- input, as a person gives it ----
    void Click(const TWindow& widget);
    void DoubleClick(const TWindow& widget, const QPoint& at);
    void Type(const TWindow& widget, const QString& text);
    void Key(const TWindow& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Makes window the active one (a click on its title bar).
    void Activate(const TWindow& window);
    // Opens a menu of the window's menu bar by its mnemonic and picks an item
    // by its mnemonic: Alt+menuKey, then itemKey.
    void Menu(const TWindow& window, Qt::Key menuKey, Qt::Key itemKey);
    // Alt+menuKey: the menu that opened.
    TWindow OpenMenu(const TWindow& window, Qt::Key menuKey);
    // The popup menu that is open now, once it is there.
    TWindow WaitForPopup();
    // Clicks the item of an open menu whose text is text.
    void ChooseItem(const TWindow& menu, const QString& text);
    // Clicks the first cell of a row of a table view.
    void ClickRow(const TWindow& view, int row);

    // ---- what the screen shows ----
    QString Text(const TWindow& widget); // a label's, line edit's or button's text
    // The cells of a table view as shown, row by row, the columns joined by " | ".
    std::vector<QString> Rows(const TWindow& view);
    // The same on the GUI thread (inside a WaitUntil condition).
    static std::vector<QString> TableRows(const TWindow& view);
    // The text of the message box on top; answers it with the button whose
    // text is button (mnemonic marks left out), or with Enter (its default
    // button) when button is empty. Fails when no message box comes.
    QString AnswerMessageBox(const QString& button = {}, int ms = kWindowMs);

    // ---- pictures ----
    // Every window open now (and the whole screen), named after the step;
    // answers the files written.
    std::vector<std::string> ShootAll(const std::string& step);
    // The whole screen, taken by an outside tool, when the program's GUI
    // thread no longer answers.
    std::vector<std::string> ShootScreenFromOutside(const std::string& step);
    // One window for the README's tour (nothing without a tour folder).
    void Tour(const TWindow& window, const std::string& name);

private:
    std::string ShotFolder;
    std::string TourFolder;
};

} // namespace acceptance
