#include "journal/journal.h"
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The change journal's files: rows, numbering, days, clock steps and the limits.
class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void rowsReadBackFromADailyFileThatSpreadsheetsOpen();
    void numberingGoesOnAfterARestartAndANewDay();
    void aClockStepIsRecordedAndRowsStayInOrder();
    void oldAndExcessFilesGoFirstButNeverTheCurrentOne();
    void aFolderThatCannotBeWrittenIsReportedOnce();
    void limitsComeFromTheSettingsFile_data();
    void limitsComeFromTheSettingsFile();

private:
    std::unique_ptr<Journal> open(int station = 3);

    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_wall;
    qint64 m_mono = 0;
};

void TestJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_wall = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::LocalTime).toUTC();
    m_mono = 0;
}

std::unique_ptr<Journal> TestJournal::open(int station)
{
    auto journal = std::make_unique<Journal>(
        m_dir->path(), [this] { return m_wall; }, [this] { return m_mono; });
    journal->setStation(station);
    return journal;
}

void TestJournal::rowsReadBackFromADailyFileThatSpreadsheetsOpen()
{
    auto journal = open();
    QList<JournalRow> seen;
    journal->onRow = [&seen](const JournalRow &row) { seen.append(row); };
    journal->record("X005", "0", "1", JournalSource::kPlc, JournalCause::kPoll, "非常停止, \"赤\"\r\n2");
    m_wall = m_wall.addMSecs(1234);
    journal->record("Y010", "1", "0", JournalSource::kHandheld, JournalCause::kRemoteWrite);

    const QStringList files = journal->stationFiles(3);
    QCOMPARE(files, QStringList{m_dir->filePath("station03-2026-12-16.csv")});
    QFile file(files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "sequence,utc,local time,station,device,old,new,source,cause,comment\r\n"));
    QVERIFY(bytes.contains(",X005,0,1,PLC,poll,\"非常停止, \"\"赤\"\"\r\n2\"\r\n"));

    const QList<JournalRow> rows = Journal::readRows(files);
    QCOMPARE(rows, seen);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].sequence, 1);
    QCOMPARE(rows[1].sequence, 2);
    QCOMPARE(rows[1].utc, m_wall);
    QCOMPARE(rows[0].comment, QString("非常停止, \"赤\"\r\n2"));
    QCOMPARE(rows[1].station, 3);
}

void TestJournal::numberingGoesOnAfterARestartAndANewDay()
{
    open()->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    auto journal = open();
    m_wall = m_wall.addDays(1);
    m_mono += 86400000;
    journal->record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
    const QStringList files = journal->stationFiles(3);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.last().endsWith("station03-2026-12-17.csv"));
    const QList<JournalRow> rows = Journal::readRows(files);
    QCOMPARE(rows.last().sequence, 2);
    // Another station numbers its own rows.
    journal->setStation(4);
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    QCOMPARE(Journal::readRows(journal->stationFiles(4)).first().sequence, 1);
}

void TestJournal::aClockStepIsRecordedAndRowsStayInOrder()
{
    auto journal = open();
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    const QDateTime before = m_wall;
    m_wall = m_wall.addSecs(-3600); // the clock is set back an hour
    m_mono += 500;
    journal->record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
    const QList<JournalRow> rows = Journal::readRows(journal->stationFiles(3));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].cause, JournalCause::kClockStep);
    QCOMPARE(rows[1].oldValue, before.addMSecs(500).toString(Qt::ISODateWithMs));
    QCOMPARE(rows[1].newValue, m_wall.toString(Qt::ISODateWithMs));
    QCOMPARE(rows[2].sequence, 3);
    // A drift of a second is no step.
    m_wall = m_wall.addMSecs(2500);
    m_mono += 1500;
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    QCOMPARE(Journal::readRows(journal->stationFiles(3)).size(), 4);
}

void TestJournal::oldAndExcessFilesGoFirstButNeverTheCurrentOne()
{
    QDir dir(m_dir->path());
    const auto make = [&](const QString &name, int bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    };
    make("station03-2026-11-01.csv", 10);        // older than the days kept
    make("station05-2026-12-10.csv", 80 * 1024); // too big together with the next
    make("station03-2026-12-12.csv", 80 * 1024);
    make("notes.txt", 10);
    auto journal = open();
    journal->setLimits({30, 100 * 1024});
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    QVERIFY(!dir.exists("station03-2026-11-01.csv"));
    QVERIFY(!dir.exists("station05-2026-12-10.csv"));
    QVERIFY(dir.exists("station03-2026-12-12.csv"));
    QVERIFY(dir.exists("station03-2026-12-16.csv"));
    QVERIFY(dir.exists("notes.txt"));

    // A day that outgrows a quarter of the cap goes on in parts; the oldest parts go.
    const QString comment(200, u'c');
    for (int i = 0; i < 1000; ++i)
        journal->record("X1", "0", "1", JournalSource::kPc, JournalCause::kManualInversion, comment);
    qint64 total = 0;
    for (const QFileInfo &info : dir.entryInfoList({"station*.csv"}, QDir::Files))
        total += info.size();
    QVERIFY2(total <= 100 * 1024 + 26 * 1024, qPrintable(QString::number(total)));
    QVERIFY(journal->stationFiles(3).size() > 2);
    QVERIFY(QFile::exists(journal->currentPath()));
    QCOMPARE(Journal::readRows({journal->currentPath()}).last().sequence, 1001);
}

void TestJournal::aFolderThatCannotBeWrittenIsReportedOnce()
{
    QFile blocker(m_dir->filePath("journal"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    Journal journal(blocker.fileName());
    journal.setStation(0);
    QStringList errors;
    journal.onError = [&errors](const QString &message) { errors << message; };
    journal.record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    journal.record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(blocker.fileName()));
}

void TestJournal::limitsComeFromTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("days");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("defaults") << QByteArray() << 90 << (qint64(200) << 20);
    QTest::newRow("set") << QByteArray("[Journal]\nKeepDays=7\nMaxSizeMB=5\n") << 7 << (qint64(5) << 20);
    QTest::newRow("unusable") << QByteArray("[Journal]\nKeepDays=-1\nMaxSizeMB=lots\n") << 90
                              << (qint64(200) << 20);
}

void TestJournal::limitsComeFromTheSettingsFile()
{
    QFETCH(QByteArray, section);
    QFETCH(int, days);
    QFETCH(qint64, bytes);
    QFile file(m_dir->filePath("corvessa.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(section);
    file.close();
    const Journal::Limits limits = journalLimits(IniFile(file.fileName()));
    QCOMPARE(limits.keepDays, days);
    QCOMPARE(limits.maxBytes, bytes);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
