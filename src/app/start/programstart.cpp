#include "app/start/programstart.h"

#include <QApplication>

#include "app/services/systemprinters.h"
#include "app/windows/about/splash.h"
#include "app/windows/main/justone.h"
#include "app/windows/main/mainscreen.h"
#include "faximage/faxcodes.h"
#include "faximage/qt/qtcolourbitmap.h"
#include "faximage/qt/qtyieldpump.h"
#include "platform/base/yieldpump.h"
#include "platform/files/paths.h"

int RunMorvane(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));
    QApplication::setWindowIcon(MorvaneIcon());

    // A second start brings the first one to the front and ends before any
    // table is touched.
    TPreviousInstance instance(QString::fromStdString(DataFolder()));
    if (instance.OtherInstance()) {
        instance.ActivateOther();
        return 0;
    }
    instance.Listen();

    InitFaxEngineUnit();
    // The end of an earlier run in this process left its quit request behind;
    // work of this run must not unwind because of it.
    ClearQuitRequest();
    // Long conversions and decodes let the event loop run through this pump.
    InstallQtYieldPump();
    // Every fax printer and every printer choice share the one system printer.
    InstallProgramPrinting();
    // Colour BMPs are loaded through Qt for dithering.
    InstallQtColourBitmapLoader();

    TMainScreen window;
    TJustOne justOne(instance, &window);
    window.show();
    const int result = app.exec();
    // A fax table that could not be opened closed the program.
    return window.TablesFailed() ? 1 : result;
}
