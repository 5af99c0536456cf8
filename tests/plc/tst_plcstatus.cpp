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
    QTest::newRow("1E complete code") << PlcStatus::kCompleteCodeBase + 0x5600
                                      << "complete code 56: device or number of points out of range";
    QTest::newRow("1E abnormal code") << PlcStatus::kCompleteCodeBase + 0x5B10
                                      << "complete code 5B, abnormal code 10: PC number other than FF";
    QTest::newRow("1E unknown abnormal code")
        << PlcStatus::kCompleteCodeBase + 0x5B15
        << "complete code 5B, abnormal code 15: the PLC cannot process the request";
    QTest::newRow("1E unknown complete code")
        << PlcStatus::kCompleteCodeBase + 0x5D00 << "complete code 5D: unknown complete code";
    QTest::newRow("port of another code")
        << PlcStatus::kRepliesInAscii << "the PLC answers in ASCII code: set Code=ASCII";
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
