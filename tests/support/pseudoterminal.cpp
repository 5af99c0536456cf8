#include "pseudoterminal.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd >= 0 && grantpt(m_fd) == 0 && unlockpt(m_fd) == 0)
        m_slavePath = QString::fromLocal8Bit(ptsname(m_fd));
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    return ::write(m_fd, bytes.constData(), bytes.size()) == bytes.size();
}

qint64 PseudoTerminal::writeSome(const QByteArray &bytes)
{
    const ssize_t n = ::write(m_fd, bytes.constData(), bytes.size());
    return n > 0 ? n : 0;
}

QByteArray PseudoTerminal::read(qsizetype size)
{
    QSocketNotifier notifier(m_fd, QSocketNotifier::Read);
    QSignalSpy readable(&notifier, &QSocketNotifier::activated);
    const QDeadlineTimer deadline(5000);
    QByteArray bytes = std::exchange(m_pending, {});
    while (bytes.size() < size && !deadline.hasExpired()) {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else
            readable.wait(100);
    }
    return bytes;
}

QList<QByteArray> PseudoTerminal::readLines(int count)
{
    QSocketNotifier notifier(m_fd, QSocketNotifier::Read);
    QSignalSpy readable(&notifier, &QSocketNotifier::activated);
    const QDeadlineTimer deadline(5000);
    QList<QByteArray> lines;
    while (lines.size() < count) {
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end >= 0) {
            lines.append(m_pending.left(end + 2));
            m_pending.remove(0, end + 2);
            continue;
        }
        if (deadline.hasExpired()) break;
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            m_pending.append(buffer, n);
        else
            readable.wait(100);
    }
    return lines;
}

QByteArray PseudoTerminal::readFor(int ms)
{
    QSocketNotifier notifier(m_fd, QSocketNotifier::Read);
    QSignalSpy readable(&notifier, &QSocketNotifier::activated);
    const QDeadlineTimer deadline(ms);
    QByteArray bytes = std::exchange(m_pending, {});
    while (!deadline.hasExpired()) {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else
            readable.wait(std::max<qint64>(1, std::min<qint64>(50, deadline.remainingTime())));
    }
    return bytes;
}

void PseudoTerminal::closeMaster()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
