#pragma once
// One running Morvane per data folder. The first start holds a lock file in
// the runtime folder and listens on a local socket beside it; a later start
// finds the lock held, asks the first one to come to the front and ends
// without touching a table. A lock left by a process that was killed is
// taken over.

#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

// How long a second start tries to reach the first one, which may still be
// starting up, and how long it waits between tries.
inline constexpr int kActivateTimeoutMs = 3000;
inline constexpr int kActivateRetryMs = 100;

class TPreviousInstance : public QObject {
    Q_OBJECT
public:
    // The guard of one data folder; it takes the lock at once when it is free.
    explicit TPreviousInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~TPreviousInstance() override;

    // Another process holds the folder.
    bool OtherInstance() const { return OtherInstance_; }

    // The second start: asks the running one to come to the front; false when
    // it could not be reached in time.
    bool ActivateOther(int timeoutMs = kActivateTimeoutMs);
    // The first start: takes the requests of later starts.
    bool Listen();

    // Where the lock and the socket live.
    const QString& LockFileName() const { return LockName; }
    const QString& ServerName() const { return SocketName; }

signals:
    void ActivationRequested();

private:
    void TakeRequest();

    QString LockName;
    QString SocketName;
    QLockFile Lock;
    bool OtherInstance_ = false;
    QLocalServer* Server = nullptr;
};

// The lock file and the socket of a data folder's guard.
QString InstanceLockFile(const QString& dataFolder);
QString InstanceServerName(const QString& dataFolder);

// Brings a window to the front, restored when it was minimised.
void BringToFront(QWidget* window);

// The guard as the main window holds it: a later start brings the window up.
class TJustOne : public QObject {
    Q_OBJECT
public:
    TJustOne(TPreviousInstance& instance, QWidget* window);
};
