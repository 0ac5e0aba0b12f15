#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    // Placeholder window until the main window lands.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvane "));
    window.resize(800, 560);
    window.show();
    return app.exec();
}
