#include "settings/filereplacement.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> injectedWriteError{0};

QString errnoText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no space left on the disk");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString fileTypeText(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

} // namespace

QString notARegularFile(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    return fileTypeText(status.st_mode);
}

QString openRegularFile(const QString &path, QFile &file, bool *missing)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (missing) *missing = fd < 0 && errno == ENOENT;
    if (fd < 0) return errnoText(errno);
    struct stat status;
    const bool found = ::fstat(fd, &status) == 0;
    const int error = errno;
    if (!found || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return found ? QStringLiteral("it is %1, not a regular file").arg(fileTypeText(status.st_mode))
                     : errnoText(error);
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

FileReplacement::FileReplacement(const QString &path) : m_file(path) {}

FileReplacement::~FileReplacement() = default; // an open QSaveFile removes its temporary file

void FileReplacement::failWritesForTesting(int error)
{
    injectedWriteError = error;
}

bool FileReplacement::fail(int error)
{
    m_error = errnoText(error);
    cancel();
    return false;
}

bool FileReplacement::open()
{
    const QString what = notARegularFile(m_file.fileName());
    if (!what.isEmpty()) {
        m_error = QStringLiteral("it is %1, not a regular file").arg(what);
        return false;
    }
    struct stat old;
    const bool replacing = ::stat(QFile::encodeName(m_file.fileName()).constData(), &old) == 0;
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    if (replacing) {
        const int fd = m_file.handle();
        // Only root may give a file away; anyone may keep a group of theirs. Failing both, the file
        // becomes this user's, as any new file would.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int keptGroup = ::fchown(fd, uid_t(-1), old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    }
    return true;
}

bool FileReplacement::write(QByteArrayView bytes)
{
    // Straight to the descriptor: the reason of a failure is then the system's own, not lost in a buffer.
    const int fd = m_file.handle();
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (const int injected = injectedWriteError.load()) return fail(injected);
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += written;
        left -= written;
    }
    return true;
}

bool FileReplacement::commit()
{
    // A file system that allocates late reports a full disk only here.
    if (::fsync(m_file.handle()) != 0 && errno != EINVAL) return fail(errno);
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void FileReplacement::cancel()
{
    if (!m_file.isOpen()) return;
    // A cancelled commit removes the temporary file and leaves the old one alone.
    m_file.cancelWriting();
    (void)m_file.commit();
}
