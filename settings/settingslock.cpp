#include "settings/settingslock.h"

#include "base/error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

namespace {

constexpr int kSliceMs = 100;

// What stands where the lock file should be, when it is anything but a regular file: no wait would
// ever turn it into a lock, so it is named at once.
QString notRegular(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return QString();
    return S_ISDIR(st.st_mode)    ? QStringLiteral("a folder")
           : S_ISLNK(st.st_mode)  ? QStringLiteral("a symbolic link")
           : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO")
           : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                  : QStringLiteral("a device");
}

// Lets a slice of time pass. On the thread of a running program the window goes on painting, ticking
// and serving its serial line meanwhile; the operator's clicks wait until the lock is had, so nothing
// that saves settings starts inside a save.
void waitSlice()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        QThread::msleep(kSliceMs);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(kSliceMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SettingsLock::SettingsLock(const QString &settingsPath, std::chrono::milliseconds timeout)
    : m_settingsPath(settingsPath), m_lock(std::make_unique<QLockFile>(lockFilePath(settingsPath)))
{
    const QString lockPath = lockFilePath(settingsPath);
    const auto cannotBeMade = [&](const QString &why) {
        return Error(
            QStringLiteral("%1 に書き込めません: the lock file %2 %3").arg(settingsPath, lockPath, why));
    };
    if (const QString what = notRegular(lockPath); !what.isEmpty())
        throw cannotBeMade(QStringLiteral("is %1, not a regular file; remove it").arg(what));
    // A read-modify-write takes milliseconds; a lock file this old was left behind, whoever wrote it.
    m_lock->setStaleLockTime(60'000);
    const QDeadlineTimer deadline(timeout);
    while (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            const QString what = notRegular(lockPath);
            throw cannotBeMade(what.isEmpty()
                                   ? QStringLiteral("cannot be made")
                                   : QStringLiteral("is %1, not a regular file; remove it").arg(what));
        }
        if (deadline.hasExpired()) break;
        waitSlice();
    }
    if (m_lock->isLocked()) return;

    qint64 pid = 0;
    QString host, application;
    QString holder = QStringLiteral("another program");
    if (m_lock->getLockInfo(&pid, &host, &application))
        holder = QStringLiteral("%1 (process %2 on %3)")
                     .arg(application.isEmpty() ? QStringLiteral("a program") : application)
                     .arg(pid)
                     .arg(host);
    throw Error(QStringLiteral("%1 is being changed by %2; nothing was written after waiting %3 s. "
                               "Try again; if that program no longer runs, remove %4.")
                    .arg(settingsPath, holder)
                    .arg(double(timeout.count()) / 1000)
                    .arg(lockPath));
}

SettingsLock::~SettingsLock() = default; // QLockFile lets go and removes the lock file

QString SettingsLock::lockFilePath(const QString &settingsPath)
{
    return settingsPath + QStringLiteral(".lock");
}
