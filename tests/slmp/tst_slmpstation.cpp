#include "base/error.h"
#include "plc/simulatedplc.h"
#include "settings/inifile.h"
#include "slmp/slmpconnection.h"
#include "slmp/slmpstation.h"
#include "slmp/stationkinds.h"

#include <QTemporaryDir>
#include <QTest>

class TestSlmpStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsFillWhatTheSectionLeavesOut();
    void everyKeyIsRead();
    void unusableKeysAreRefused_data();
    void unusableKeysAreRefused();
    void directoryRoutesSlmpSections();
};

void TestSlmpStation::defaultsFillWhatTheSectionLeavesOut()
{
    const SlmpStation s = slmpStationFromKeys({{"host", "192.168.3.39"}, {"port", "5007"}});
    QCOMPARE(s.host, QStringLiteral("192.168.3.39"));
    QCOMPARE(s.port, quint16(5007));
    QCOMPARE(s.transport, SlmpStation::Transport::Tcp);
    QCOMPARE(s.timeout.count(), 1000);
    QCOMPARE(s.numbering, slmp::Numbering::Auto);
    QVERIFY(s.cpuName.isEmpty());
    QCOMPARE(s.route, slmp::Route({0x00, 0xFF, 0x03FF, 0x00}));
    QVERIFY(s.format == slmp::Format({slmp::Frame::E3, slmp::Code::Binary}));
}

void TestSlmpStation::everyKeyIsRead()
{
    const SlmpStation s = slmpStationFromKeys({{"host", "plc1"},
                                               {"port", "1025"},
                                               {"transport", "udp"},
                                               {"frame", "1e"},
                                               {"code", "ascii"},
                                               {"timeout", "250"},
                                               {"numbering", "Octal"},
                                               {"cpuname", "FX3U"},
                                               {"network", "01"},
                                               {"pc", "02"},
                                               {"moduleio", "0x03E0"},
                                               {"station", "1F"}});
    QCOMPARE(s.transport, SlmpStation::Transport::Udp);
    QVERIFY(s.format == slmp::Format({slmp::Frame::E1, slmp::Code::Ascii}));
    QCOMPARE(s.timeout.count(), 250);
    QCOMPARE(s.numbering, slmp::Numbering::Octal);
    QCOMPARE(s.cpuName, QStringLiteral("FX3U"));
    QCOMPARE(s.route, slmp::Route({0x01, 0x02, 0x03E0, 0x1F}));
}

void TestSlmpStation::unusableKeysAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("no host") << "host"
                             << "";
    QTest::newRow("no port") << "port"
                             << "";
    QTest::newRow("port 0") << "port"
                            << "0";
    QTest::newRow("port too large") << "port"
                                    << "70000";
    QTest::newRow("transport") << "transport"
                               << "serial";
    QTest::newRow("timeout 0") << "timeout"
                               << "0";
    QTest::newRow("timeout text") << "timeout"
                                  << "1s";
    QTest::newRow("numbering") << "numbering"
                               << "Decimal";
    QTest::newRow("pc beyond a byte") << "pc"
                                      << "100";
    QTest::newRow("frame") << "frame"
                           << "2E";
    QTest::newRow("code") << "code"
                          << "hex";
    QTest::newRow("1E cannot ask the CPU type") << "frame"
                                                << "1E";
}

void TestSlmpStation::unusableKeysAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QHash<QString, QString> keys{{"host", "127.0.0.1"}, {"port", "5000"}};
    keys.insert(key, value);
    QVERIFY_THROWS_EXCEPTION(Error, slmpStationFromKeys(keys));
    QVERIFY(!makeSlmpConnection(keys));
}

void TestSlmpStation::directoryRoutesSlmpSections()
{
    const QTemporaryDir dir;
    IniFile ini(dir.filePath("corvessa.ini")); // never saved: the sections are read as set
    ini.setValue("Station3", "Kind", "slmp");
    ini.setValue("Station3", "Host", "127.0.0.1");
    ini.setValue("Station3", "Port", "5000");
    ini.setValue("Station4", "Kind", "SLMP");
    ini.setValue("Station4", "Host", "127.0.0.1");
    const std::shared_ptr<StationDirectory> directory = makeStationDirectory(ini);
    QVERIFY(dynamic_cast<SlmpConnection *>(directory->connect(3).get()));
    QVERIFY(!directory->connect(4));
    QVERIFY(directory->simulator(0)); // beside the built-in simulator
}

QTEST_GUILESS_MAIN(TestSlmpStation)
#include "tst_slmpstation.moc"
