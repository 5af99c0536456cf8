#include "plc/plcstatus.h"

#include <QTest>

class TestPlcStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusesAreToldInWords_data();
    void statusesAreToldInWords();
};

void TestPlcStatus::statusesAreToldInWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << PlcStatus::kConnectionRefused << "connection refused";
    QTest::newRow("timed out") << PlcStatus::kTimedOut << "timed out";
    QTest::newRow("lost link") << PlcStatus::kLinkDown << "the PLC closed the connection";
    QTest::newRow("known end code") << PlcStatus::kEndCodeBase + 0xC059
                                    << "end code C059: command not supported";
    QTest::newRow("end code of the CPU")
        << PlcStatus::kEndCodeBase + 0x4031 << "end code 4031: error detected by the CPU";
    QTest::newRow("unknown end code")
        << PlcStatus::kEndCodeBase + 0x0123 << "end code 0123: unknown end code";
    QTest::newRow("unknown status") << 0x01800001 << "failed (status 25165825)";
    QTest::newRow("negative status") << -1 << "failed (status -1)";
}

void TestPlcStatus::statusesAreToldInWords()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(plcStatusText(status), text);
}

QTEST_GUILESS_MAIN(TestPlcStatus)
#include "tst_plcstatus.moc"
