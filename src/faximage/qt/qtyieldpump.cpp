/*
 * Connects the engines' yields to Qt: a yield runs the pending events, and a filter on the
 * application turns its quit event into RequestQuit without holding it back.
 */
#include "faximage/qt/qtyieldpump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/base/yieldpump.h"

namespace {

// Sees the application's quit event before the application acts on it.
class QuitWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter sees the events of other objects too, hence the check on the
        // receiver.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            RequestQuit();
        return false; // the application still quits
    }
};

} // namespace

void InstallQtYieldPump()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    static QuitWatch* watch = nullptr;
    if (!watch) {
        watch = new QuitWatch(app);
        app->installEventFilter(watch);
    }
    SetYieldPump([] {
        QCoreApplication::processEvents();
        return 0;
    });
}
