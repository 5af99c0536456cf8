#include "plcsim.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

PlcSim::PlcSim(const QStringList &options, quint16 port, int maxFiles, bool frameLog)
{
    if (frameLog) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("corvessa.slmp.server.debug=true"));
        m_process.setProcessEnvironment(environment);
    }
    if (maxFiles > 0)
        m_process.setChildProcessModifier([maxFiles] {
            const rlimit limit{rlim_t(maxFiles), rlim_t(maxFiles)};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    m_process.start(toolPath("plcsim"), QStringList{QStringLiteral("--port"), QString::number(port),
                                                    QStringLiteral("--scenario"), QStringLiteral("None")} +
                                            options);
    if (!m_process.waitForStarted(5000)) return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
    }
    const QByteArray line = m_process.readLine().trimmed();
    m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
}

PlcSim::~PlcSim()
{
    kill();
}

QByteArray PlcSim::command(const QByteArray &line)
{
    m_process.write(line + '\n');
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
    }
    return m_process.readLine().trimmed();
}

int PlcSim::repliesSent()
{
    // plcsim logs a reply before the client can have it and before it reads the next console line: once
    // the console answers, the log holds every reply the client has seen.
    command("get X0");
    m_log += m_process.readAllStandardError();
    return int(m_log.count("sent to"));
}

void PlcSim::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString PlcSim::toolPath(const char *name)
{
    const QByteArray dir = qgetenv("CORVESSA_TOOLS_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools")
                          : QString::fromLocal8Bit(dir)) +
           u'/' + QLatin1String(name);
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
