#include "plc/plcstatus.h"
#include "plc/readplan.h"
#include "plc/simulatedplc.h"
#include "slmp/serialplcconnection.h"
#include "slmp/serialplcserver.h"
#include "support/serialserverthread.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

SerialPlcServer::Protocol protocolOf(const QString &protocol)
{
    return protocol == QLatin1String("fx") ? SerialPlcServer::Protocol::FxPort
                                           : SerialPlcServer::Protocol::Mc;
}

// An FX3U on the line: X and Y in octal.
class SerialPeer : public SerialServerThread
{
public:
    SerialPeer(const QString &protocol, const mcserial::Format &format, const QString &link = {})
        : SerialServerThread(QStringLiteral("FX3U-32MT/ES"), protocolOf(protocol), format, link)
    {
    }
    qint64 requests()
    {
        qint64 count = 0;
        run([&](SimulatedPlc &, SerialPlcServer &server) { count = server.requestCount(); });
        return count;
    }
};

SerialStation station(const QString &protocol, const mcserial::Format &format)
{
    SerialStation s;
    s.protocol =
        protocol == QLatin1String("fx") ? SerialStation::Protocol::FxPort : SerialStation::Protocol::SerialMc;
    s.timeout = 300ms;
    s.mc.format = format;
    // 1C cannot ask the CPU; the others are asked.
    if (format.frame == mcserial::Frame::C1 && protocol != QLatin1String("fx"))
        s.cpuName = QStringLiteral("FX3U-32MT/ES");
    return s;
}

} // namespace

Q_DECLARE_METATYPE(mcserial::Format)

class TestSerialPlcConnection : public QObject
{
    Q_OBJECT

private:
    static void addProtocols();

private Q_SLOTS:
    void readsWritesAndPlansOverTheLine_data() { addProtocols(); }
    void readsWritesAndPlansOverTheLine();
    void aSilentPlcFailsFastAndComesBack_data() { addProtocols(); }
    void aSilentPlcFailsFastAndComesBack();
    void aPortThatGoesAndComesBackIsOpenedAgain();
    void refusalsAndMissingPortsHaveTheirStatus();
};

void TestSerialPlcConnection::addProtocols()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<mcserial::Format>("format");
    QTest::newRow("FX port") << QStringLiteral("fx") << mcserial::Format{};
    QTest::newRow("1C format 4 with sum")
        << QStringLiteral("mc") << mcserial::Format{mcserial::Frame::C1, true, true};
    QTest::newRow("3C format 1 with sum")
        << QStringLiteral("mc") << mcserial::Format{mcserial::Frame::C3, false, true};
    QTest::newRow("4C format 1 without sum")
        << QStringLiteral("mc") << mcserial::Format{mcserial::Frame::C4, false, false};
}

void TestSerialPlcConnection::readsWritesAndPlansOverTheLine()
{
    QFETCH(QString, protocol);
    QFETCH(mcserial::Format, format);
    SerialPeer peer(protocol, format);
    QVERIFY(!peer.path().isEmpty());
    SerialPlcConnection plc(station(protocol, format), peer.path());
    QCOMPARE(plc.open(), 0);
    QString cpu;
    int code = 0;
    QCOMPARE(plc.cpuType(cpu, code), 0);
    QVERIFY2(cpu.startsWith(QLatin1String("FX")), qPrintable(cpu)); // X and Y in octal

    QCOMPARE(peer.command(QStringLiteral("set X17 1")), QStringLiteral("OK"));
    QCOMPARE(peer.command(QStringLiteral("set X20 1")), QStringLiteral("OK"));
    QCOMPARE(peer.command(QStringLiteral("set D7 -2")), QStringLiteral("OK"));
    qint16 words[2] = {};
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 2, words), 0);
    QCOMPARE(quint16(words[0]), quint16(0x8000));
    QCOMPARE(quint16(words[1]), quint16(0x0001));

    // The inversion of a bit: read it, write its opposite.
    qint32 value = -1;
    QCOMPARE(plc.getDevice(QStringLiteral("Y7"), value), 0);
    QCOMPARE(value, 0);
    QCOMPARE(plc.setDevice(QStringLiteral("Y7"), 1), 0);
    QCOMPARE(peer.command(QStringLiteral("get Y7")), QStringLiteral("1"));
    QCOMPARE(plc.getDevice(QStringLiteral("Y7"), value), 0);
    QCOMPARE(value, 1);
    QCOMPARE(plc.setDevice(QStringLiteral("D8"), 1234), 0);
    QCOMPARE(peer.command(QStringLiteral("get D8")), QStringLiteral("1234"));

    // A plan longer than one request takes is split, and arrives whole.
    const ReadPlan plan({{QStringLiteral("X"), 0, 2}, {QStringLiteral("D"), 0, 100}});
    QList<qint16> data(plan.wordCount());
    QCOMPARE(plc.readPlan(plan, data.data()), 0);
    QCOMPARE(quint16(data.at(plan.wordIndex(QStringLiteral("X"), 15))), quint16(0x8000));
    QCOMPARE(data.at(plan.wordIndex(QStringLiteral("D"), 7)), qint16(-2));
    QCOMPARE(data.at(plan.wordIndex(QStringLiteral("D"), 8)), qint16(1234));
    plc.close();
}

void TestSerialPlcConnection::aSilentPlcFailsFastAndComesBack()
{
    QFETCH(QString, protocol);
    QFETCH(mcserial::Format, format);
    SerialPeer peer(protocol, format);
    SerialPlcConnection plc(station(protocol, format), peer.path());
    QCOMPARE(plc.open(), 0);
    qint16 word = 0;
    QCOMPARE(peer.command(QStringLiteral("pause")), QStringLiteral("OK"));
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), PlcStatus::kTimedOut);
    QVERIFY(plc.isLinkDown());
    // Meanwhile calls fail without asking the line.
    const qint64 asked = peer.requests();
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), PlcStatus::kTimedOut);
    QCOMPARE(plc.setDevice(QStringLiteral("Y0"), 1), PlcStatus::kTimedOut);
    QCOMPARE(peer.requests(), asked);

    QSignalSpy restored(&plc, &SerialPlcConnection::linkRestored);
    QCOMPARE(peer.command(QStringLiteral("resume")), QStringLiteral("OK"));
    QVERIFY(restored.wait(5000));
    QCOMPARE(peer.command(QStringLiteral("set X1 1")), QStringLiteral("OK"));
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), 0);
    QCOMPARE(word, qint16(2));
}

void TestSerialPlcConnection::aPortThatGoesAndComesBackIsOpenedAgain()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyPLC"));
    SerialPeer peer(QStringLiteral("fx"), {}, link);
    SerialPlcConnection plc(station(QStringLiteral("fx"), {}), link);
    QCOMPARE(plc.open(), 0);

    QCOMPARE(peer.command(QStringLiteral("unplug")), QStringLiteral("OK"));
    qint16 word = 0;
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), PlcStatus::kPortMissing);
    QVERIFY(plc.isLinkDown());

    QSignalSpy restored(&plc, &SerialPlcConnection::linkRestored);
    QVERIFY(peer.command(QStringLiteral("plug")).startsWith(QLatin1String("pty ")));
    QCOMPARE(peer.command(QStringLiteral("set X3 1")), QStringLiteral("OK"));
    QVERIFY(restored.wait(5000));
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("X0"), 1, &word), 0);
    QCOMPARE(word, qint16(8));
}

void TestSerialPlcConnection::refusalsAndMissingPortsHaveTheirStatus()
{
    SerialPlcConnection missing(station(QStringLiteral("fx"), {}), QStringLiteral("/dev/ttyNoSuchPort"));
    QCOMPARE(missing.open(), PlcStatus::kPortMissing);

    const mcserial::Format c4{mcserial::Frame::C4, false, true};
    SerialPeer peer(QStringLiteral("mc"), c4);
    SerialPlcConnection plc(station(QStringLiteral("mc"), c4), peer.path());
    QCOMPARE(plc.open(), 0);
    SerialPlcConnection second(station(QStringLiteral("mc"), c4), peer.path());
    QCOMPARE(second.open(), PlcStatus::kPortBusy);

    // The PLC refuses a read past its registers; the line stays up.
    qint16 words[2] = {};
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D7999"), 2, words), PlcStatus::kNakBase + 0xC056);
    QVERIFY(!plc.isLinkDown());
    QCOMPARE(plc.readDeviceBlock(QStringLiteral("D7998"), 2, words), 0);
}

QTEST_GUILESS_MAIN(TestSerialPlcConnection)
#include "tst_serialplcconnection.moc"
