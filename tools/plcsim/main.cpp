// Serves the simulated PLC over SLMP (3E and 4E frames) and the 1E frame of FX3 Ethernet adapters, so that
// the monitor, tests and demos can reach a PLC over the network.
// Lines on standard input set and read devices ("set X17 1", "get D0"), stop and resume answering
// ("pause", "resume"), end every connection ("drop") or end the program ("quit").

#include "plc/simulatedplc.h"
#include "plc/stationkeys.h"
#include "slmp/slmpserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plcsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated PLC served over SLMP 3E and 4E frames and 1E frames (TCP and UDP)"));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port; 0 takes a free one."),
                                        QStringLiteral("port"), QStringLiteral("5000"));
    // The options of a simulator station, with its defaults.
    const QString simulator = QString::fromLatin1(kSimulatorKind);
    const StationKey &cpuKey = *stationKey(simulator, QStringLiteral("CpuName"));
    const StationKey &scenarioKey = *stationKey(simulator, QStringLiteral("Scenario"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu"), QStringLiteral("CPU model name."),
                                       QStringLiteral("name"), QString::fromLatin1(cpuKey.byDefault));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"), QString::fromLatin1(scenarioKey.expected) + u'.',
        QStringLiteral("scenario"), QString::fromLatin1(scenarioKey.byDefault));
    const QCommandLineOption scanOption(QStringLiteral("scan-ms"),
                                        QStringLiteral("Answer each request after N ms."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption noTypeNameOption(
        QStringLiteral("no-type-name"),
        QStringLiteral("Answer read type name with C059, as Q and L CPUs do."));
    // The code a port is set up for, as a station names it.
    const StationKey &codeKey = *stationKey(QString::fromLatin1(kSlmpKind), QStringLiteral("Code"));
    const QCommandLineOption codeOption(QStringLiteral("code"), QString::fromLatin1(codeKey.expected) + u'.',
                                        QStringLiteral("code"), QString::fromLatin1(codeKey.byDefault));
    const QCommandLineOption only1EOption(
        QStringLiteral("only-1e"),
        QStringLiteral("Know 1E frames only, as the Ethernet adapter of an FX3 CPU does."));
    const QCommandLineOption idleOption(QStringLiteral("idle-s"),
                                        QStringLiteral("Close a TCP connection without a request for N s; "
                                                       "0 keeps it open."),
                                        QStringLiteral("N"), QStringLiteral("600"));
    const QCommandLineOption refuseOption(
        QStringLiteral("refuse"),
        QStringLiteral("Answer these commands with C059, as a CPU without them does (0403, 0406)."),
        QStringLiteral("commands"));
    parser.addOptions({hostOption, portOption, cpuOption, scenarioOption, scanOption, noTypeNameOption,
                       codeOption, only1EOption, idleOption, refuseOption});
    parser.process(app);

    const QHostAddress host(parser.value(hostOption));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool scanOk = false;
    const int scanMs = parser.value(scanOption).toInt(&scanOk);
    bool idleOk = false;
    const int idleS = parser.value(idleOption).toInt(&idleOk);
    const QString scenario = parser.value(scenarioOption);
    const QString code = codeKey.choice(parser.value(codeOption));
    QList<quint16> refused;
    bool refuseOk = true;
    for (const QString &command : parser.value(refuseOption).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = command.trimmed().toUInt(&ok, 16);
        refuseOk = refuseOk && ok && value <= 0xFFFF;
        refused.append(quint16(value));
    }
    if (host.isNull() || !portOk || port > 0xFFFF || !scanOk || scanMs < 0 || !idleOk || idleS < 0 ||
        !scenarioKey.accepts(scenario) || code.isEmpty() || !refuseOk) {
        std::fputs("plcsim: bad option value, see --help\n", stderr);
        return 2;
    }

    SimulatedPlc plc(parser.value(cpuOption), SimulatedPlc::scenarioNamed(scenario));
    SlmpServer server(plc);
    server.setScanTime(std::chrono::milliseconds(scanMs));
    server.setTypeNameAnswered(!parser.isSet(noTypeNameOption));
    server.setCode(code == QLatin1String("ASCII") ? slmp::Code::Ascii : slmp::Code::Binary);
    server.setOnly1E(parser.isSet(only1EOption));
    server.setRefusedCommands(refused);
    server.setIdleTimeout(std::chrono::seconds(idleS));
    if (!server.listen(host, quint16(port))) {
        std::fprintf(stderr, "plcsim: cannot listen on %s:%u: %s\n", qPrintable(host.toString()), port,
                     qPrintable(server.errorString()));
        return 1;
    }
    if (!server.udpListening())
        std::fprintf(stderr, "plcsim: UDP port %u is taken; serving TCP only\n", server.port());
    printLine(QStringLiteral("listening %1:%2").arg(host.toString()).arg(server.port()));

    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            stdinNotifier.setEnabled(false); // no more commands; go on serving
            return;
        }
        input.append(chunk, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(input.left(end)).trimmed();
            input.remove(0, end + 1);
            if (line.isEmpty()) continue;
            if (line == QLatin1String("quit")) {
                app.quit();
                return;
            }
            printLine(server.command(line));
        }
    });
    return app.exec();
}
