#include "stationsetup/stationsetup.h"
#include "support/plcsim.h"
#include "support/serialserverthread.h"
#include "support/slmpserverthread.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kOtherContent = "; written by hand\n[PLC]\nStationNo=3\n\n; the press on line 3\n[MXCompo]\n"
                                 "StationNo3=press\n[Grid]\nTextScale=0.8\n";

quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort(); // closed when probe goes
}

} // namespace

class TestStationSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void editsKeepEveryOtherSectionAndKey();
    void badCommandsChangeNothing_data();
    void badCommandsChangeNothing();
    void listAndShowTellWhatEachStationIs();
    void testReportsWhatThePlcAnswered_data();
    void testReportsWhatThePlcAnswered();
    void testFailuresSayWhy_data();
    void testFailuresSayWhy();
    void testReachesPlcsim_data();
    void testReachesPlcsim();
    void testReachesASerialLine_data();
    void testReachesASerialLine();
    void settingsFileIsTheMonitorsOwn();
    void builtInSimulatorAnswersWithoutASection();
    void concurrentSetsAllLand();
    void aFileThatCannotBeReadIsReportedAndLeftAlone();

private:
    StationSetupResult run(const QString &commandLine)
    {
        return runStationSetup(QStringList{QStringLiteral("corvessa-stations")} +
                                   commandLine.split(u' ', Qt::SkipEmptyParts),
                               path());
    }
    QString path() const { return m_dir->filePath(QStringLiteral("corvessa.ini")); }
    void writeFile(const QByteArray &bytes) const
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStationSetup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeFile(kOtherContent);
}

void TestStationSetup::editsKeepEveryOtherSectionAndKey()
{
    const struct
    {
        const char *command;
        QByteArray station; // the file is kOtherContent followed by this
    } steps[] = {
        {"set 3 Host=192.168.3.39 Port=5000 Kind=slmp",
         "[Station3]\nKind=SLMP\nHost=192.168.3.39\nPort=5000\n"},
        {"set 3 Timeout=500 cpuname=FX5U-32MR/DS",
         "[Station3]\nKind=SLMP\nHost=192.168.3.39\nPort=5000\nTimeout=500\nCpuName=FX5U-32MR/DS\n"},
        {"set 3 Timeout= Port=5001",
         "[Station3]\nKind=SLMP\nHost=192.168.3.39\nPort=5001\nCpuName=FX5U-32MR/DS\n"},
        {"remove 3", ""},
        {"set 5 Scenario=none", "[Station5]\nScenario=none\n"},
    };
    for (const auto &step : steps) {
        const StationSetupResult result = run(QString::fromLatin1(step.command));
        QVERIFY2(result.exitCode == 0, qPrintable(step.command + (": " + result.errors)));
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(fileBytes(), kOtherContent + step.station);
    }
}

void TestStationSetup::badCommandsChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const int failed = StationSetupResult::kFailed;
    const int usage = StationSetupResult::kBadUsage;
    QTest::newRow("unknown key") << "set 1 Kind=SLMP Host=h Port=1 Hots=x" << failed
                                 << "Hots is not a key of SLMP stations; their keys are Kind, Host, Port,";
    QTest::newRow("key of another kind")
        << "set 1 Host=192.168.3.39" << failed << "Host is not a key of Simulator stations";
    QTest::newRow("port not a number") << "set 1 Kind=SLMP Host=h Port=50OO" << failed
                                       << "Port=50OO cannot be used: expected a port number, 1 to 65535";
    QTest::newRow("port too large") << "set 1 Kind=SLMP Host=h Port=70000" << failed << "Port=70000 cannot";
    QTest::newRow("timeout zero") << "set 1 Kind=SLMP Host=h Port=1 Timeout=0" << failed
                                  << "Timeout=0 cannot be used: expected milliseconds";
    QTest::newRow("route not hexadecimal") << "set 1 Kind=SLMP Host=h Port=1 Network=G0" << failed
                                           << "Network=G0 cannot be used: expected hexadecimal, 00 to FF";
    QTest::newRow("transport") << "set 1 Kind=SLMP Host=h Port=1 Transport=RS232" << failed
                               << "Transport=RS232 cannot be used: expected TCP or UDP";
    QTest::newRow("port missing") << "set 1 Kind=SLMP Host=h" << failed
                                  << "station 1: an SLMP station needs Port (a port number, 1 to 65535)";
    QTest::newRow("frame") << "set 1 Kind=SLMP Host=h Port=1 Frame=2E" << failed
                           << "Frame=2E cannot be used: expected 3E, 4E or 1E";
    QTest::newRow("code") << "set 1 Kind=SLMP Host=h Port=1 Code=Hex" << failed
                          << "Code=Hex cannot be used: expected Binary or ASCII";
    QTest::newRow("1E without CpuName") << "set 1 Kind=SLMP Host=h Port=1 Frame=1E" << failed
                                        << "station 1: SLMP station: a 1E station needs CpuName, since a 1E "
                                           "frame cannot ask the CPU type";
    QTest::newRow("numbering against the CPU name")
        << "set 1 Kind=SLMP Host=h Port=1 CpuName=Q03UDVCPU Numbering=Octal" << failed
        << "station 1: Numbering=Octal contradicts CPU Q03UDVCPU, whose X and Y the window numbers in "
           "hexadecimal; use Numbering=Auto";
    QTest::newRow("serial port neither COM nor a path")
        << "set 1 Kind=FxPort Port=ttyUSB0" << failed
        << "Port=ttyUSB0 cannot be used: expected COM1 to COM32, or the device's path";
    QTest::newRow("serial port missing")
        << "set 1 Kind=SerialMC Frame=3C" << failed << "station 1: an SerialMC station needs Port";
    QTest::newRow("1C without CpuName") << "set 1 Kind=SerialMC Port=COM1 Frame=1C" << failed
                                        << "station 1: SerialMC station: a 1C station needs CpuName";
    QTest::newRow("unknown kind") << "set 1 Kind=ModbusTcp" << failed << "Kind=ModbusTcp cannot be used";
    QTest::newRow("scenario") << "set 1 Scenario=Busy" << failed << "Scenario=Busy cannot be used";
    QTest::newRow("no equals sign") << "set 1 Host" << usage << "expected Key=Value, got \"Host\"";
    QTest::newRow("nothing to set") << "set 1" << usage << "give at least one Key=Value";
    QTest::newRow("station out of range")
        << "set 100 Kind=SLMP" << usage << "\"100\" is not a station number";
    QTest::newRow("station not a number") << "test x" << usage << "\"x\" is not a station number";
    QTest::newRow("remove undefined") << "remove 7" << failed << "station 7 is not defined in";
    QTest::newRow("show undefined") << "show 7" << failed << "station 7 is not defined in";
    QTest::newRow("test undefined") << "test 7" << failed << "station 7 is not defined in";
    QTest::newRow("unknown command") << "add 1" << usage << "unknown command \"add\"";
    QTest::newRow("no command") << "" << usage << "no command given";
    QTest::newRow("unknown option") << "--verbose list" << usage << "Unknown option 'verbose'";
    QTest::newRow("value longer than a read gives back")
        << "set 1 CpuName=" + QString(2048, u'F') << failed
        << "CpuName: the value is 2048 characters long; the settings file reads back at most 2047";
}

void TestStationSetup::badCommandsChangeNothing()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const StationSetupResult result = run(command);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.errors.contains(error), qPrintable(result.errors));
    QVERIFY(result.output.isEmpty());
    QCOMPARE(fileBytes(), kOtherContent);
}

void TestStationSetup::listAndShowTellWhatEachStationIs()
{
    writeFile(kOtherContent +
              "[Station3]\nkind=slmp\nHOST=192.168.3.39\nPort=5000\nTransport=udp\nOwner=line 3\n"
              "[Station5]\nCpuName=Q03UDVCPU\n[Station7]\nKind=SLMP\nHost=10.0.0.9\nPort=x\n"
              "[Station8]\nKind=Modbus\n[Station9]\nKind=SLMP\nHost=10.0.0.7\nPort=5001\nFrame=1E\n"
              "CpuName=FX3U-32M\nCode=ASCII\n");
    StationSetupResult result = run("list");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(
        result.output,
        "settings file: " + path() + "\n" +
            QString(" 0  Simulator  built-in simulator, FX5U-32MR/ES, scenario Demo (no section: the "
                    "default)\n"
                    " 3  SLMP       192.168.3.39:5000 UDP  \"press\"\n"
                    " 5  Simulator  built-in simulator, Q03UDVCPU, scenario Demo\n"
                    " 7  SLMP       unusable: Port=x cannot be used: expected a port number, 1 to 65535\n"
                    " 8  Modbus     unknown kind Modbus\n"
                    " 9  SLMP       10.0.0.7:5001 TCP, 1E ASCII\n"));

    result = run("show 3");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, QString("[Station3]  192.168.3.39:5000 UDP\n"
                                    "Kind=slmp\nHost=192.168.3.39\nPort=5000\nTransport=udp\n"
                                    "Frame=3E  (default)\nCode=Binary  (default)\n"
                                    "Timeout=1000  (default)\nNumbering=Auto  (default)\n"
                                    "CpuName=asked from the PLC  (default)\nNetwork=00  (default)\n"
                                    "Pc=FF  (default)\nModuleIo=03FF  (default)\nStation=00  (default)\n"
                                    "Owner=line 3  (not used by SLMP stations)\n"));

    result = run("show 7");
    QCOMPARE(result.exitCode, StationSetupResult::kFailed);
    QVERIFY(result.output.contains("Port=x\n"));
}

void TestStationSetup::testReportsWhatThePlcAnswered_data()
{
    QTest::addColumn<QString>("cpu");      // of the server
    QTest::addColumn<bool>("typeName");    // the server tells its CPU type
    QTest::addColumn<QByteArray>("keys");  // besides Kind, Host and Port
    QTest::addColumn<QString>("expected"); // pattern of the whole line
    QTest::newRow("FX5 names X in octal")
        << "FX5U-32MR/DS" << true << QByteArray()
        << "connected, CPU FX5U-32MR/DS, X0–X17 = 0x0005, \\d+\\.\\d ms\nread commands: 0406 multiple-block "
           "batch read taken, 0403 random read taken: a tick is one request\n$";
    QTest::newRow("iQ-R names X in hexadecimal")
        << "R04ENCPU" << true << QByteArray("Transport=UDP\n") << "connected, CPU R04ENCPU, X0–XF = 0x0005, ";
    QTest::newRow("Q built-in port with CpuName")
        << "Q03UDVCPU" << false << QByteArray("CpuName=Q03UDVCPU\n")
        << "connected, CPU Q03UDVCPU, X0–XF = 0x0005, .*\n"
           "read commands: 0406 multiple-block batch read refused "
           "\\(end code C059: command not supported\\), 0403 random "
           "read refused \\(end code C059: command not supported\\): a "
           "tick is a batch read for each contiguous range\n$";
    QTest::newRow("Q built-in port without CpuName") << "Q03UDVCPU" << false << QByteArray()
                                                     << "connected, CPU not told \\(end code C059: command "
                                                        "not supported; set CpuName\\), X0–XF = 0x0005, ";
    QTest::newRow("numbering as the name says")
        << "L02CPU" << true << QByteArray("Numbering=Hex\n") << "connected, CPU L02CPU, X0–XF = 0x0005, ";
}

void TestStationSetup::testReportsWhatThePlcAnswered()
{
    QFETCH(QString, cpu);
    QFETCH(bool, typeName);
    QFETCH(QByteArray, keys);
    QFETCH(QString, expected);
    SlmpServerThread server(cpu);
    QVERIFY(server.port() != 0);
    server.run([&](SimulatedPlc &plc, SlmpServer &s) {
        s.setTypeNameAnswered(typeName);
        if (!typeName) s.setRefusedCommands({slmp::kRandomRead, slmp::kMultiBlockRead});
        plc.setDevice(QStringLiteral("X0"), 1);
        plc.setDevice(QStringLiteral("X2"), 1);
        plc.setDevice(QStringLiteral("X20"), 1); // beyond the first word in either numbering
    });
    writeFile(kOtherContent + "[Station2]\nKind=SLMP\nHost=127.0.0.1\nPort=" +
              QByteArray::number(server.port()) + "\n" + keys);

    const StationSetupResult result = run("test 2");
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QVERIFY2(QRegularExpression("^" + expected).match(result.output).hasMatch(), qPrintable(result.output));
}

void TestStationSetup::testFailuresSayWhy_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("keys"); // besides Kind, Host, Port and Timeout=200
    QTest::addColumn<QString>("error");
    QTest::newRow("refused") << "closed port" << QByteArray()
                             << "station 2 (127.0.0.1:%1 TCP): cannot connect: connection refused";
    QTest::newRow("timed out")
        << "not answering" << QByteArray()
        << "station 2 (127.0.0.1:%1 TCP): connected, but the CPU type could not be read: "
           "timed out: no answer within 200 ms";
    QTest::newRow("UDP timed out")
        << "not answering" << QByteArray("Transport=UDP\n") // a closed UDP port looks the same
        << "station 2 (127.0.0.1:%1 UDP): cannot connect: timed out: no answer within "
           "200 ms";
    QTest::newRow("numbering against the CPU")
        << "answering" << QByteArray("Numbering=Hex\n")
        << "station 2 (127.0.0.1:%1 TCP): cannot connect: the station's Numbering contradicts the CPU name: "
           "Numbering=Hex, but the window numbers X and Y of this CPU in octal; use Numbering=Auto";
}

void TestStationSetup::testFailuresSayWhy()
{
    QFETCH(QString, failure);
    QFETCH(QByteArray, keys);
    QFETCH(QString, error);
    std::unique_ptr<SlmpServerThread> server;
    quint16 port = 0;
    if (failure.startsWith("closed port")) {
        port = closedPort();
    } else {
        server = std::make_unique<SlmpServerThread>(QStringLiteral("FX5U-32MR/DS"));
        server->run([&](SimulatedPlc &, SlmpServer &s) { s.setAnswering(failure == "answering"); });
        port = server->port();
    }
    QVERIFY(port != 0);
    writeFile("[Station2]\nKind=SLMP\nHost=127.0.0.1\nTimeout=200\nPort=" + QByteArray::number(port) + "\n" +
              keys);

    const StationSetupResult result = run("test 2");
    QCOMPARE(result.exitCode, StationSetupResult::kFailed);
    QCOMPARE(result.errors, error.arg(port) + u'\n');
    QVERIFY(result.output.isEmpty());
}

void TestStationSetup::testReachesPlcsim_data()
{
    QTest::addColumn<QStringList>("options"); // of plcsim
    QTest::addColumn<QString>("keys");        // of the station besides Kind, Host and Port
    QTest::addColumn<QString>("expected");    // the start of the output, or of the error
    for (const char *frame : {"3E", "4E", "1E"})
        for (const char *code : {"Binary", "ASCII"})
            for (const char *transport : {"TCP", "UDP"}) {
                const bool e1 = QByteArray(frame) == "1E";
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(frame, code, transport)))
                    << QStringList{"--code", code}
                    << QStringLiteral("Frame=%1 Code=%2 Transport=%3%4")
                           .arg(frame, code, transport, e1 ? " CpuName=FX3U-32MT/ES" : "")
                    << QStringLiteral("connected, CPU %1, X0–X17 = 0x0400, ")
                           .arg(e1 ? "FX3U-32MT/ES" : "FX5UC-32MT/D");
            }
    const QString prefix = QStringLiteral("station 4 (127.0.0.1:%1 TCP");
    QTest::newRow("binary on an ASCII port")
        << QStringList{"--code", "ascii"} << QString()
        << prefix + "): connected, but the CPU type could not be read: the PLC answers in ASCII code: set "
                    "Code=ASCII";
    QTest::newRow("3E on an FX3 adapter")
        << QStringList{"--only-1e"} << QString()
        << prefix + "): connected, but the CPU type could not be read: the PLC answers with 1E frames: set "
                    "Frame=1E";
    QTest::newRow("1E binary on an ASCII port")
        << QStringList{"--code", "ascii"} << "Frame=1E CpuName=FX3U-32MT/ES"
        << prefix +
               ", 1E binary): connected, CPU FX3U-32MT/ES, but reading X0–X17 failed: the PLC answers in "
               "ASCII code: set Code=ASCII";
    QTest::newRow("ASCII on a binary port")
        << QStringList() << "Code=ASCII Timeout=300"
        << prefix + ", 3E ASCII): connected, but the CPU type could not be read: timed out: no answer within "
                    "300 ms (a port set up for binary code does not answer ASCII requests)";
}

void TestStationSetup::testReachesPlcsim()
{
    QFETCH(QStringList, options);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    PlcSim plcsim(options + QStringList{"--cpu", "FX5UC-32MT/D"});
    QVERIFY(plcsim.port() != 0);
    QCOMPARE(plcsim.command("set X12 1"), QByteArray("OK"));

    const StationSetupResult set =
        run(QStringLiteral("set 4 Kind=SLMP Host=127.0.0.1 Port=%1 ").arg(plcsim.port()) + keys);
    QVERIFY2(set.exitCode == 0, qPrintable(set.errors));
    const StationSetupResult result = run("test 4");
    if (expected.startsWith("connected")) {
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY2(result.output.startsWith(expected), qPrintable(result.output));
    } else {
        QCOMPARE(result.exitCode, StationSetupResult::kFailed);
        QCOMPARE(result.errors, expected.arg(plcsim.port()) + u'\n');
    }
}

void TestStationSetup::testReachesASerialLine_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("keys"); // of the station besides Kind and Port
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("expected"); // the start of the output, or a part of the error
    QTest::newRow("FX port, the family from D8001")
        << true << QString() << false << "connected on %1, CPU FX2N, X0–X17 = 0x0400, ";
    QTest::newRow("MC 4C, the CPU asked") << false << "Frame=4C Format=4 Sum=1" << false
                                          << "connected on %1, CPU FX3U-32MT/ES, X0–X17 = 0x0400, ";
    QTest::newRow("a silent line")
        << true << "Timeout=200" << true
        << "cannot connect: timed out: no answer within 200 ms; check the cable, that "
           "the PLC's port speaks the programming port protocol, and Baud, DataBits, "
           "Parity and StopBits (the FX port runs at 9600 7E1)";
}

void TestStationSetup::testReachesASerialLine()
{
    QFETCH(bool, fx);
    QFETCH(QString, keys);
    QFETCH(bool, silent);
    QFETCH(QString, expected);
    const mcserial::Format format{mcserial::Frame::C4, true, true};
    SerialServerThread line(QStringLiteral("FX3U-32MT/ES"),
                            fx ? SerialPlcServer::Protocol::FxPort : SerialPlcServer::Protocol::Mc, format);
    QVERIFY(!line.path().isEmpty());
    QCOMPARE(line.command("set X12 1"), QString("OK"));
    if (silent) line.command("pause");

    const StationSetupResult set =
        run(QStringLiteral("set 4 Kind=%1 Port=%2 ").arg(fx ? "FxPort" : "SerialMC", line.path()) + keys);
    QVERIFY2(set.exitCode == 0, qPrintable(set.errors));
    const StationSetupResult result = run("test 4");
    if (silent) {
        QCOMPARE(result.exitCode, StationSetupResult::kFailed);
        QVERIFY2(result.errors.contains(expected), qPrintable(result.errors));
    } else {
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY2(result.output.startsWith(expected.arg(line.path())), qPrintable(result.output));
    }
}

void TestStationSetup::settingsFileIsTheMonitorsOwn()
{
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath("build/tools"));
    const QString tools = dir.filePath("build/tools");
    QCOMPARE(monitorSettingsPath(tools, QString()), tools + "/corvessa.ini"); // no program anywhere

    const auto makeProgram = [](const QString &path) {
        QFile program(path);
        QVERIFY(program.open(QIODevice::WriteOnly));
        QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner));
    };
    makeProgram(dir.filePath("build/corvessa"));
    QCOMPARE(monitorSettingsPath(tools, QString()), dir.filePath("build/corvessa.ini"));
    makeProgram(dir.filePath("build/tools/corvessa"));
    QCOMPARE(monitorSettingsPath(tools, QString()), tools + "/corvessa.ini");

    // Installed beside the program, the tool finds the file where the program does.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    const QString installed = monitorSettingsPath(tools, tools);
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(installed, dir.filePath("config/corvessa/corvessa.ini"));

    StationSetupResult result = run("--where");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, path() + "\n");
    result = run("--file " + dir.filePath("other.ini") + " --where");
    QCOMPARE(result.output, dir.filePath("other.ini") + "\n");
}

void TestStationSetup::builtInSimulatorAnswersWithoutASection()
{
    const StationSetupResult result = run("test 0");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.output.startsWith("connected, CPU FX5U-32MR/ES, X0–X17 = 0x"), qPrintable(result.output));
}

void TestStationSetup::concurrentSetsAllLand()
{
    constexpr int kWriters = 10;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int n = 0; n < kWriters; ++n) {
        auto &writer = writers.emplace_back(std::make_unique<QProcess>());
        writer->start(PlcSim::toolPath("corvessa-stations"),
                      {"--file", path(), "set", QString::number(10 + n), "Kind=SLMP",
                       QStringLiteral("Host=10.0.0.%1").arg(n), QStringLiteral("Port=%1").arg(5000 + n)});
    }
    for (const auto &writer : writers) {
        QVERIFY(writer->waitForFinished(60'000));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
    }
    const QByteArray file = fileBytes();
    QVERIFY(file.startsWith(kOtherContent));
    for (int n = 0; n < kWriters; ++n)
        QVERIFY2(file.contains(QStringLiteral("[Station%1]\nKind=SLMP\nHost=10.0.0.%2\nPort=%3\n")
                                   .arg(10 + n)
                                   .arg(n)
                                   .arg(5000 + n)
                                   .toLatin1()),
                 file.constData());
    QVERIFY(!QFile::exists(path() + ".lock"));
}

void TestStationSetup::aFileThatCannotBeReadIsReportedAndLeftAlone()
{
    // Root reads any file, so a folder stands for the file that cannot be read.
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir(m_dir->path()).mkdir("corvessa.ini"));
    for (const char *command : {"list", "set 1 Scenario=None", "remove 1"}) {
        const StationSetupResult result = run(QString::fromLatin1(command));
        QCOMPARE(result.exitCode, StationSetupResult::kFailed);
        QVERIFY2(result.errors.contains("cannot be read") && result.errors.contains(path()),
                 qPrintable(result.errors));
    }
    QVERIFY(QFileInfo(path()).isDir());
}

QTEST_GUILESS_MAIN(TestStationSetup)
#include "tst_stationsetup.moc"
