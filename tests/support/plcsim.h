#pragma once

#include <QProcess>
#include <QStringList>

// plcsim as a child process on a free port, which it tells in its first line.
class PlcSim
{
public:
    // maxFiles: the descriptor limit plcsim runs under; 0 leaves the system's.
    // frameLog: plcsim logs every frame on its standard error, for repliesSent().
    explicit PlcSim(const QStringList &options = {}, quint16 port = 0, int maxFiles = 0,
                    bool frameLog = false);
    ~PlcSim();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // One console line ("set X1 1") and plcsim's answer.
    QByteArray command(const QByteArray &line);
    void kill();
    // Replies in the frame log so far: one for each request served.
    int repliesSent();

    static QString toolPath(const char *name);

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
};

// Resident memory of a process in kB, from /proc; 0 when it cannot be read.
qint64 residentKb(qint64 pid);
