#include "settings/settingslock.h"

#include "base/error.h"

#include <QLockFile>

SettingsLock::SettingsLock(const QString &settingsPath, std::chrono::milliseconds timeout)
    : m_settingsPath(settingsPath), m_lock(std::make_unique<QLockFile>(lockFilePath(settingsPath)))
{
    // A read-modify-write takes milliseconds; a lock file this old was left behind, whoever wrote it.
    m_lock->setStaleLockTime(60'000);
    if (m_lock->tryLock(int(timeout.count()))) return;

    const QString lockPath = lockFilePath(settingsPath);
    if (m_lock->error() == QLockFile::LockFailedError) {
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
    throw Error(
        QStringLiteral("%1 に書き込めません: the lock file %2 cannot be made").arg(settingsPath, lockPath));
}

SettingsLock::~SettingsLock() = default; // QLockFile lets go and removes the lock file

QString SettingsLock::lockFilePath(const QString &settingsPath)
{
    return settingsPath + QStringLiteral(".lock");
}
