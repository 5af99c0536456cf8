#include "journal/journalrow.h"
#include "outputs/changeddevices.h"
#include "settings/inifile.h"
#include "support/fakeplc.h"

#include <QFile>
#include <QTemporaryDir>

#include <QTest>

// The devices this program changed, without a window: what they held, who changed them, what the PLC
// program does with them, and putting them back.
class TestChangedDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void aDeviceIsRememberedUntilItsOriginalValueIsBack();
    void anOutputBackAtOnceIsOverriddenOnce_data();
    void anOutputBackAtOnceIsOverriddenOnce();
    void aPulseIsPutBackWhenDue();
    void aFailedRestoreIsRetriedByEveryPollUntilItWorks();
    void restoreAllReturnsEveryDeviceAndTellsAReadBackThatDiffers();
    void thePulseTimeIsReadWithinItsRange_data();
    void thePulseTimeIsReadWithinItsRange();

private:
    // Polls with the fake's device values.
    void poll(qint64 now)
    {
        m_changed->polled([this](const QString &d) { return std::optional<qint32>(m_plc.devices.value(d)); },
                          m_plc, now);
    }

    FakePlc m_plc;
    std::unique_ptr<ChangedDevices> m_changed;
    QStringList m_rows; // "device old>new source cause note"
    QStringList m_overridden;
};

void TestChangedDevices::init()
{
    m_plc.devices.clear();
    m_plc.calls.clear();
    m_plc.failingWrites.clear();
    m_rows.clear();
    m_overridden.clear();
    m_changed = std::make_unique<ChangedDevices>(
        [] { return QDateTime(QDate(2026, 12, 16), QTime(19, 0), Qt::UTC); });
    m_changed->record = [this](const QString &device, qint32 before, qint32 after, const QString &source,
                               const QString &cause, const QString &note) {
        m_rows << QStringLiteral("%1 %2>%3 %4 %5 %6")
                      .arg(device)
                      .arg(before)
                      .arg(after)
                      .arg(source, cause, note)
                      .trimmed();
    };
    m_changed->overridden = [this](const QString &device) { m_overridden << device; };
}

void TestChangedDevices::aDeviceIsRememberedUntilItsOriginalValueIsBack()
{
    m_changed->written("y10", 0, 1, JournalSource::kHandheld);
    m_changed->written("Y10", 1, 0, JournalSource::kPc);
    QVERIFY(m_changed->devices().isEmpty());
    m_changed->written("Y010", 0, 1, JournalSource::kPc); // as a bit map cell names it
    m_changed->written("y10", 1, 0, JournalSource::kHandheld);
    QVERIFY(m_changed->devices().isEmpty());

    // A word device keeps its first writer and its first value over later writes.
    m_changed->written("d0", 5, 4, JournalSource::kHandheld);
    m_changed->written("D0", 4, 3, JournalSource::kPc);
    QCOMPARE(m_changed->devices().size(), 1);
    const ChangedDevice &row = m_changed->devices().first();
    QCOMPARE(row.device, QStringLiteral("D0"));
    QCOMPARE(row.original, 5);
    QCOMPARE(row.now, 3);
    QCOMPARE(row.source, JournalSource::kHandheld);
    QCOMPARE(row.since, QDateTime(QDate(2026, 12, 16), QTime(19, 0), Qt::UTC));
    QCOMPARE(m_changed->stillChanged(), QStringList{"D0"});
    QVERIFY(m_rows.isEmpty()); // the inversions themselves are the window's rows
}

void TestChangedDevices::anOutputBackAtOnceIsOverriddenOnce_data()
{
    QTest::addColumn<QList<qint32>>("polls");
    QTest::addColumn<bool>("overridden");
    QTest::addColumn<bool>("listed");
    QTest::newRow("back at the first tick") << QList<qint32>{0, 0, 0} << true << true;
    QTest::newRow("back at the second tick") << QList<qint32>{1, 0, 0} << true << true;
    QTest::newRow("back at the third tick: put back by someone") << QList<qint32>{1, 1, 0} << false << false;
    QTest::newRow("stays") << QList<qint32>{1, 1, 1, 1} << false << true;
}

void TestChangedDevices::anOutputBackAtOnceIsOverriddenOnce()
{
    QFETCH(QList<qint32>, polls);
    QFETCH(bool, overridden);
    QFETCH(bool, listed);
    m_changed->written("Y000", 0, 1, JournalSource::kPc);
    for (qint32 v : polls) {
        m_plc.devices["Y000"] = v;
        poll(0);
    }
    QCOMPARE(m_overridden, overridden ? QStringList{"Y000"} : QStringList{});
    QCOMPARE(m_rows, overridden ? QStringList{"Y000 1>0 PLC overridden"} : QStringList{});
    QCOMPARE(!m_changed->devices().isEmpty(), listed);
    if (listed) QCOMPARE(m_changed->devices().first().overridden, overridden);
    // Nothing is owed to an overridden output, and it is no longer changed.
    QVERIFY(!m_changed->nextDue());
    QCOMPARE(m_changed->stillChanged().isEmpty(), overridden || !listed);
}

void TestChangedDevices::aPulseIsPutBackWhenDue()
{
    m_plc.devices["Y005"] = 1;
    m_changed->pulsed("Y005", 0, 1, JournalSource::kPc, 1000);
    QCOMPARE(m_changed->nextDue(), std::optional<qint64>(1000));
    poll(999);
    QCOMPARE(m_plc.devices["Y005"], 1);
    QCOMPARE(m_changed->devices().size(), 1);
    poll(1000);
    QCOMPARE(m_plc.devices["Y005"], 0);
    QVERIFY(m_changed->devices().isEmpty());
    QCOMPARE(m_rows, (QStringList{"Y005 0>1 PC pulse", "Y005 1>0 PC restore"}));
}

void TestChangedDevices::aFailedRestoreIsRetriedByEveryPollUntilItWorks()
{
    m_plc.devices["Y005"] = 1;
    m_changed->pulsed("Y005", 0, 1, JournalSource::kPc, 100);
    m_plc.failingWrites << "Y005";
    for (qint64 now : {100, 350, 600})
        poll(now);
    QCOMPARE(m_plc.calls.filter("SetDevice Y005").size(), 3);
    QVERIFY(m_changed->devices().first().failing);
    m_plc.failingWrites.clear();
    poll(850);
    QVERIFY(m_changed->devices().isEmpty());
    QCOMPARE(m_rows.size(), 3);
    QVERIFY(m_rows.at(1).startsWith("Y005 1>0 PC restore failed write failed"));
    QCOMPARE(m_rows.at(2), QStringLiteral("Y005 1>0 PC restore"));

    // The session ends before the retry: nothing more is tried, the row stays.
    m_plc.devices["Y006"] = 1;
    m_changed->written("Y006", 0, 1, JournalSource::kPc);
    m_plc.failingWrites << "Y006";
    QVERIFY(!m_changed->restore(m_plc, "Y006", 0));
    m_changed->stopRetrying();
    m_plc.calls.clear();
    poll(1000);
    QVERIFY(m_plc.calls.filter("SetDevice").isEmpty());
    QCOMPARE(m_changed->stillChanged(), QStringList{"Y006"});
}

void TestChangedDevices::restoreAllReturnsEveryDeviceAndTellsAReadBackThatDiffers()
{
    for (const char *device : {"Y001", "Y002", "X003"}) {
        m_plc.devices[device] = 1;
        m_changed->written(device, 0, 1, device[0] == 'X' ? JournalSource::kHandheld : JournalSource::kPc);
    }
    QVERIFY(m_changed->restoreAll(m_plc, 0));
    QVERIFY(m_changed->devices().isEmpty());
    for (const char *device : {"Y001", "Y002", "X003"})
        QCOMPARE(m_plc.devices[device], 0);
    QCOMPARE(m_rows.filter("restore").size(), 3);

    // A value the PLC does not take stays listed with what it holds.
    class Stubborn : public FakePlc
    {
    public:
        int SetDevice(const QString &, qint32) override { return 0; }
    } stubborn;
    stubborn.devices["Y007"] = 1;
    m_changed->written("Y007", 0, 1, JournalSource::kPc);
    m_rows.clear();
    QVERIFY(!m_changed->restoreAll(stubborn, 0));
    QCOMPARE(m_rows, QStringList{"Y007 1>1 PC restore failed read back 1"});
    QCOMPARE(m_changed->stillChanged(), QStringList{"Y007"});
    QVERIFY(!m_changed->nextDue());
}

void TestChangedDevices::thePulseTimeIsReadWithinItsRange_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("ms");
    QTest::newRow("missing") << QByteArray("[Outputs]\n") << 1000;
    QTest::newRow("set") << QByteArray("[Outputs]\nPulseMs=750\n") << 750;
    QTest::newRow("too short") << QByteArray("[Outputs]\nPulseMs=50\n") << 200;
    QTest::newRow("too long") << QByteArray("[Outputs]\nPulseMs=60000\n") << 10000;
    QTest::newRow("no number") << QByteArray("[Outputs]\nPulseMs=1s\n") << 1000;
}

void TestChangedDevices::thePulseTimeIsReadWithinItsRange()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, ms);
    QTemporaryDir dir;
    QFile file(dir.filePath("corvessa.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    QCOMPARE(pulseMilliseconds(IniFile(file.fileName())), ms);
}

QTEST_GUILESS_MAIN(TestChangedDevices)
#include "tst_changeddevices.moc"
