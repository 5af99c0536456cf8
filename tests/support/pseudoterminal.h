#pragma once

#include <QByteArray>
#include <QString>

// The far end of a serial line: the master side of a pseudo-terminal whose slave the port opens.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal() { closeMaster(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_fd >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }

    bool write(const QByteArray &bytes);
    // As much as the line takes now, without waiting; the number of bytes written.
    qint64 writeSome(const QByteArray &bytes);

    // What the port sent, once `size` bytes are there or after a few seconds.
    QByteArray read(qsizetype size);
    // The next `count` lines the port sent, each with its CR LF, or what came within a few seconds.
    QList<QByteArray> readLines(int count = 1);
    // Whatever arrives within `ms` milliseconds.
    QByteArray readFor(int ms);

    void closeMaster();

private:
    int m_fd = -1;
    QByteArray m_pending;
    QString m_slavePath;
};
