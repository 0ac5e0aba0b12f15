#include <QApplication>
#include <QMainWindow>

#include "faximage/faxcodes.h"
#include "faximage/qt/qtcolourbitmap.h"
#include "faximage/qt/qtyieldpump.h"
#include "app/services/systemprinters.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    InitFaxEngineUnit();
    // Long conversions and decodes let the event loop run through this pump.
    InstallQtYieldPump();
    // Every fax printer and every printer choice share the one system printer.
    InstallProgramPrinting();
    // Colour BMPs are loaded through Qt for dithering.
    InstallQtColourBitmapLoader();
    // Placeholder window until the main window lands.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvane "));
    window.resize(800, 560);
    window.show();
    return app.exec();
}
