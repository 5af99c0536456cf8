#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

// Held around each read-modify-write of a settings file, so that programs that change the same file at
// the same time do not lose each other's changes: a lock file beside it ("corvessa.ini.lock") names
// the process that holds it. A lock left by a process that has ended is taken over.
class SettingsLock
{
public:
    static constexpr std::chrono::milliseconds kTimeout{10'000};

    // Waits up to timeout for another holder to let go, with the program's events running meanwhile
    // (see waitSlice). Throws Error naming the file and the holder when it does not, and at once when
    // the lock file cannot be made or something else than a file stands in its place.
    explicit SettingsLock(const QString &settingsPath, std::chrono::milliseconds timeout = kTimeout);
    ~SettingsLock();

    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    QString settingsPath() const { return m_settingsPath; }

    // The lock file of a settings file.
    static QString lockFilePath(const QString &settingsPath);

private:
    QString m_settingsPath;
    std::unique_ptr<QLockFile> m_lock;
};
