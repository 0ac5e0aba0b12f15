/*
 * Keeps one running instance per data folder and lets a later start bring that instance's window
 * forward. The constructor of TPreviousInstance tries a lock file; the holder calls Listen, while
 * a start that finds it taken calls ActivateOther. The request arrives over a local socket in
 * TakeRequest, which emits ActivationRequested, and TJustOne answers with BringToFront. Both sides
 * derive the same file names from the data folder, so they need no other arrangement.
 */
#include "app/windows/main/justone.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace {

// What a later start sends; anything else is ignored.
constexpr char kActivateRequest[] = "activate\n";
constexpr int kWriteTimeoutMs = 1000;

// One name per data folder, short enough for a socket path.
QString InstanceKey(const QString& dataFolder)
{
    // Resolves links and relative parts, so two spellings of one folder share a key. The result is
    // empty for a folder that does not exist, and the path is then hashed as given.
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash((canonical.isEmpty() ? dataFolder : canonical).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("morvane-") + QString::fromLatin1(hash.toHex().left(16));
}

QString RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

} // namespace

QString InstanceLockFile(const QString& dataFolder)
{
    return RuntimeFolder() + "/" + InstanceKey(dataFolder) + ".lock";
}

QString InstanceServerName(const QString& dataFolder)
{
    return RuntimeFolder() + "/" + InstanceKey(dataFolder) + ".sock";
}

TPreviousInstance::TPreviousInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), LockName(InstanceLockFile(dataFolder)), SocketName(InstanceServerName(dataFolder)),
      Lock(LockName)
{
    // A lock is stale only when its process is gone, however old it is.
    Lock.setStaleLockTime(0);
    OtherInstance_ = !Lock.tryLock(0);
}

TPreviousInstance::~TPreviousInstance()
{
    // Server is null unless Listen got past its lock check, so a later start never removes the
    // first one's socket. The lock itself is released after this body, once the socket is gone.
    if (Server) {
        Server->close();
        QLocalServer::removeServer(SocketName);
    }
}

bool TPreviousInstance::Listen()
{
    if (OtherInstance_)
        return false;
    if (!Server) {
        Server = new QLocalServer(this);
        Server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(Server, &QLocalServer::newConnection, this, [this] { TakeRequest(); });
    }
    // The lock is ours, so a socket file there is a leftover of a killed run.
    QLocalServer::removeServer(SocketName);
    return Server->listen(SocketName);
}

void TPreviousInstance::TakeRequest()
{
    while (QLocalSocket* s = Server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // A request may arrive in pieces; only whole lines are taken and the rest waits for
            // the next readyRead.
            while (s->canReadLine()) {
                if (s->readLine() == kActivateRequest)
                    emit ActivationRequested();
            }
        });
    }
}

bool TPreviousInstance::ActivateOther(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The first start may hold the lock before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(SocketName);
        if (socket.waitForConnected(kWriteTimeoutMs)) {
            socket.write(kActivateRequest);
            const bool written = socket.waitForBytesWritten(kWriteTimeoutMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kWriteTimeoutMs);
            return written;
        }
        // Gives up when another pause would overrun timeoutMs. At least one try is made, even with
        // a timeout of 0.
        if (timer.elapsed() + kActivateRetryMs > timeoutMs)
            return false;
        QThread::msleep(kActivateRetryMs);
    }
}

void BringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

TJustOne::TJustOne(TPreviousInstance& instance, QWidget* window) : QObject(window)
{
    // The window owns this object, so the connection ends before the captured pointer can dangle.
    connect(&instance, &TPreviousInstance::ActivationRequested, this, [window] { BringToFront(window); });
}
