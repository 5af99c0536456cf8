// Serves the simulated PLC over SLMP (3E and 4E frames) and the 1E frame of FX3 Ethernet adapters, so that
// the monitor, tests and demos can reach a PLC over the network; or on a serial line (a device, or a
// pseudo-terminal it makes) as the programming port of an FX CPU or over the MC protocol in 1C, 3C or 4C
// frames.
// Lines on standard input set and read devices ("set X17 1", "get D0"), stop and resume answering
// ("pause", "resume"), end every connection ("drop") or end the program ("quit").

#include "plc/simulatedplc.h"
#include "plc/stationkeys.h"
#include "slmp/serialplcserver.h"
#include "slmp/slmpserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// The options of a serial line, with the defaults of the station keys of its kind.
struct SerialOptions
{
    QCommandLineOption serial{QStringLiteral("serial"), QStringLiteral("Serve on this serial device."),
                              QStringLiteral("path")};
    QCommandLineOption pty{QStringLiteral("pty"),
                           QStringLiteral("Serve on a new pseudo-terminal; prints \"pty <path>\".")};
    QCommandLineOption link{QStringLiteral("link"),
                            QStringLiteral("With --pty: a symbolic link that names the pseudo-terminal; "
                                           "\"unplug\" and \"plug\" on standard input take it away and make "
                                           "a new one."),
                            QStringLiteral("path")};
    QCommandLineOption protocol{QStringLiteral("protocol"),
                                QStringLiteral("fx (the programming port of FX CPUs), 1c, 3c or 4c."),
                                QStringLiteral("protocol"), QStringLiteral("fx")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("MC protocol format: 1, or 4 (CR LF)."), QStringLiteral("n"),
                              QStringLiteral("1")};
    QCommandLineOption sum{QStringLiteral("sum"), QStringLiteral("MC protocol sum check: 1 or 0."),
                           QStringLiteral("n"), QStringLiteral("0")};
    QCommandLineOption station{QStringLiteral("station"),
                               QStringLiteral("MC protocol station number, hexadecimal."),
                               QStringLiteral("nn"), QStringLiteral("00")};
    QCommandLineOption baud{QStringLiteral("baud"), QStringLiteral("Line speed in bits per second."),
                            QStringLiteral("n"), QStringLiteral("9600")};
    QCommandLineOption line{
        QStringLiteral("line"),
        QStringLiteral("Data bits, parity and stop bits: 7E1 (the FX port's), 7N1, 8N1 …; "
                       "default 7E1 for fx, 7N1 otherwise."),
        QStringLiteral("bits")};
    QCommandLineOption pace{QStringLiteral("pace"),
                            QStringLiteral("Answer as late as the request and the reply take on the line.")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({serial, pty, link, protocol, format, sum, station, baud, line, pace});
    }
    bool wanted(const QCommandLineParser &parser) const { return parser.isSet(serial) || parser.isSet(pty); }

    std::unique_ptr<SerialPlcServer> serve(const QCommandLineParser &parser, SimulatedPlc &plc,
                                           std::chrono::milliseconds scanTime) const
    {
        const QString name = parser.value(protocol).toLower();
        const bool fx = name == QLatin1String("fx");
        const QString lineText =
            parser.isSet(line) ? parser.value(line).toUpper() : QString::fromLatin1(fx ? "7E1" : "7N1");
        bool baudOk = false;
        bool stationOk = false;
        SerialPlcServer::Line settings;
        settings.baud = parser.value(baud).toInt(&baudOk);
        const uint stationNumber = parser.value(station).toUInt(&stationOk, 16);
        const bool lineOk = lineText.size() == 3 && (lineText.at(0) == u'7' || lineText.at(0) == u'8') &&
                            QStringLiteral("NEO").contains(lineText.at(1)) &&
                            (lineText.at(2) == u'1' || lineText.at(2) == u'2');
        const QString formatText = parser.value(format);
        const QString sumText = parser.value(sum);
        if (!(fx || name == QLatin1String("1c") || name == QLatin1String("3c") ||
              name == QLatin1String("4c")) ||
            !baudOk || settings.baud <= 0 || !stationOk || stationNumber > 0x1F || !lineOk ||
            (formatText != QLatin1String("1") && formatText != QLatin1String("4")) ||
            (sumText != QLatin1String("1") && sumText != QLatin1String("0"))) {
            std::fputs("plcsim: bad option value, see --help\n", stderr);
            return nullptr;
        }
        settings.dataBits = lineText.at(0).digitValue();
        settings.parity = char(lineText.at(1).toLatin1());
        settings.stopBits = lineText.at(2).digitValue();

        auto server = std::make_unique<SerialPlcServer>(plc, fx ? SerialPlcServer::Protocol::FxPort
                                                                : SerialPlcServer::Protocol::Mc);
        const mcserial::Frame frame = name == QLatin1String("1c")   ? mcserial::Frame::C1
                                      : name == QLatin1String("3c") ? mcserial::Frame::C3
                                                                    : mcserial::Frame::C4;
        server->setMcFormat({frame, formatText == QLatin1String("4"), sumText == QLatin1String("1")});
        server->setStation(quint8(stationNumber));
        server->setLine(settings);
        server->setPaced(parser.isSet(pace));
        server->setScanTime(scanTime);
        if (parser.isSet(pty)) {
            const QString path = server->openPty(parser.value(link));
            if (path.isEmpty()) {
                std::fprintf(stderr, "plcsim: cannot make a pseudo-terminal: %s\n",
                             qPrintable(server->errorString()));
                return nullptr;
            }
            printLine(QStringLiteral("pty %1").arg(path));
        } else {
            if (!server->openDevice(parser.value(serial))) {
                std::fprintf(stderr, "plcsim: cannot open %s: %s\n", qPrintable(parser.value(serial)),
                             qPrintable(server->errorString()));
                return nullptr;
            }
            printLine(QStringLiteral("serial %1").arg(parser.value(serial)));
        }
        return server;
    }
};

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
    const SerialOptions serialOptions;
    serialOptions.addTo(parser);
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
    std::unique_ptr<SerialPlcServer> serial;
    if (serialOptions.wanted(parser)) {
        serial = serialOptions.serve(parser, plc, std::chrono::milliseconds(scanMs));
        if (!serial) return 1;
    }
    SlmpServer server(plc);
    server.setScanTime(std::chrono::milliseconds(scanMs));
    server.setTypeNameAnswered(!parser.isSet(noTypeNameOption));
    server.setCode(code == QLatin1String("ASCII") ? slmp::Code::Ascii : slmp::Code::Binary);
    server.setOnly1E(parser.isSet(only1EOption));
    server.setRefusedCommands(refused);
    server.setIdleTimeout(std::chrono::seconds(idleS));
    if (serial) {
        // On a serial line only.
    } else if (!server.listen(host, quint16(port))) {
        std::fprintf(stderr, "plcsim: cannot listen on %s:%u: %s\n", qPrintable(host.toString()), port,
                     qPrintable(server.errorString()));
        return 1;
    }
    if (!serial) {
        if (!server.udpListening())
            std::fprintf(stderr, "plcsim: UDP port %u is taken; serving TCP only\n", server.port());
        printLine(QStringLiteral("listening %1:%2").arg(host.toString()).arg(server.port()));
    }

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
            printLine(serial ? serial->command(line) : server.command(line));
        }
    });
    return app.exec();
}
