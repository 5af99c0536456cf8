#include "journal/journal.h"
#include "journal/localzone.h"
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void noSettingOfTheClockRemovesRecentFiles_data();
    void noSettingOfTheClockRemovesRecentFiles();
    void todaysFileMustBeARegularFile_data();
    void todaysFileMustBeARegularFile();
    void rowsLostToAFullDiskLeaveAGapRow_data();
    void rowsLostToAFullDiskLeaveAGapRow();
    void rowsReachTheFileAtOnceAndTheDiskOffThisThread();
    void aRowCutShortByACrashCannotSwallowTheNextRows();
    void formulaCellsAreWrittenSafeAndReadBackAsTheyWere();
    void localTimeFollowsTheZoneAcrossItsTransitions_data();
    void localTimeFollowsTheZoneAcrossItsTransitions();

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
    // A day's file written while the clock was a hundred days ahead is dated after the newest rows.
    m_wall = m_wall.addDays(100);
    m_mono += 1000;
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    m_wall = m_wall.addDays(-100);
    m_mono += 1000;
    journal->record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
    journal = open();
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    QCOMPARE(Journal::readRows({journal->currentPath()}).last().sequence, 7); // two clock step rows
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

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList causesOf(const QList<JournalRow> &rows)
{
    QStringList causes;
    for (const JournalRow &row : rows)
        causes << row.cause;
    return causes;
}

} // namespace

void TestJournal::noSettingOfTheClockRemovesRecentFiles_data()
{
    // Days the wall clock is off: when the program starts, then while it runs, then at the end.
    QTest::addColumn<int>("atStart");
    QTest::addColumn<int>("whileRunning");
    QTest::addColumn<int>("atEnd");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("100 days ahead for seconds, then back") << 0 << 100 << 0
                                                           << QStringList{"old files kept until the clock "
                                                                          "agrees with the journal",
                                                                          "the clock agrees with the journal "
                                                                          "again"};
    QTest::newRow("100 days ahead at start") << 100 << 100 << 100 << QStringList{};
    QTest::newRow("100 days ahead at start, then right") << 100 << 100 << 0
                                                         << QStringList{"old files kept until the clock "
                                                                        "agrees with the journal"};
    QTest::newRow("100 days back for seconds") << 0 << -100 << 0
                                               << QStringList{"old files kept until the clock agrees "
                                                              "with the journal",
                                                              "the clock agrees with the journal again"};
}

void TestJournal::noSettingOfTheClockRemovesRecentFiles()
{
    QFETCH(int, atStart);
    QFETCH(int, whileRunning);
    QFETCH(int, atEnd);
    QFETCH(QStringList, notes);
    // Eighty days of files of two stations, all within the ninety days kept.
    QDir dir(m_dir->path());
    const QDate today = m_wall.toLocalTime().date();
    QStringList before;
    for (int day = 1; day <= 80; ++day)
        for (const char *station : {"03", "04"}) {
            const QString name =
                QStringLiteral("station%1-%2.csv").arg(station, today.addDays(-day).toString(Qt::ISODate));
            writeFile(dir.filePath(name), "\xEF\xBB\xBFsequence\r\n");
            before << name;
        }
    const QDateTime now = m_wall;
    m_wall = now.addDays(atStart);
    auto journal = open();
    journal->setLimits({90, qint64(200) << 20});
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    for (int second = 1; second <= 6; ++second) {
        m_mono += 1000;
        m_wall = now.addSecs(second).addDays(whileRunning);
        journal->record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
        journal->tick();
    }
    m_mono += 3600 * 1000; // the hourly look at the limits comes
    m_wall = now.addSecs(3607).addDays(atEnd);
    journal->tick();
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);

    for (const QString &name : before)
        QVERIFY2(dir.exists(name), qPrintable(name));
    QList<JournalRow> rows;
    for (const QString &file : journal->stationFiles(3))
        rows += Journal::readRows({file});
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.sequence < b.sequence; });
    QStringList comments;
    for (const JournalRow &row : rows)
        if (row.cause == JournalCause::kClockStep && !row.comment.isEmpty()) comments << row.comment;
    QCOMPARE(comments, notes);
    // Every row written is still there, the clock step rows included.
    QVERIFY(rows.size() >= 8);
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].sequence, i + 1);
}

void TestJournal::todaysFileMustBeARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO nobody reads") << "fifo";
    QTest::newRow("a FIFO being read") << "read fifo";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a folder") << "folder";
}

void TestJournal::todaysFileMustBeARegularFile()
{
    QFETCH(QString, kind);
    const QString today = m_dir->filePath("station03-2026-12-16.csv");
    const QString target = m_dir->filePath("elsewhere.txt");
    int reader = -1;
    if (kind.endsWith("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(today).constData(), 0600), 0);
        if (kind == "read fifo") reader = ::open(QFile::encodeName(today).constData(), O_RDONLY | O_NONBLOCK);
    } else if (kind == "link") {
        writeFile(target, "mine\n");
        QVERIFY(QFile::link(target, today));
    } else {
        QVERIFY(QDir().mkpath(today));
    }
    auto journal = open();
    QStringList errors;
    journal->onError = [&errors](const QString &message) { errors << message; };
    for (int i = 0; i < 3; ++i) { // returns at once each time: monitoring goes on
        m_wall = m_wall.addSecs(1);
        m_mono += 1000;
        journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    }
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(today), qPrintable(errors.first()));
    if (kind == "link") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("mine\n"));
    }
    if (reader >= 0) {
        char byte;
        QVERIFY(::read(reader, &byte, 1) <= 0); // nothing was written into the pipe
        ::close(reader);
    }

    // Once the file can be written, the rows lost are counted before the next one.
    if (kind == "folder")
        QVERIFY(QDir(today).removeRecursively());
    else
        QVERIFY(QFile::remove(today));
    const QDateTime firstLost = m_wall.addSecs(-2);
    const QDateTime lastLost = m_wall;
    m_wall = m_wall.addSecs(1);
    journal->record("X2", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    const QList<JournalRow> rows = Journal::readRows({today});
    QCOMPARE(causesOf(rows), (QStringList{JournalCause::kJournalGap, JournalCause::kPoll}));
    QCOMPARE(rows[0].newValue, QString("3"));
    QCOMPARE(rows[0].comment,
             firstLost.toString(Qt::ISODateWithMs) + "/" + lastLost.toString(Qt::ISODateWithMs));
    QCOMPARE(rows[1].device, QString("X2"));
}

void TestJournal::rowsLostToAFullDiskLeaveAGapRow_data()
{
    QTest::addColumn<qint64>("bytesTaken"); // of a row, before the disk is full
    QTest::newRow("no byte") << qint64(0);
    QTest::newRow("part of a row") << qint64(20);
}

void TestJournal::rowsLostToAFullDiskLeaveAGapRow()
{
    QFETCH(qint64, bytesTaken);
    auto journal = open();
    QStringList errors;
    journal->onError = [&errors](const QString &message) { errors << message; };
    bool full = false;
    journal->setFileAccess([&full, bytesTaken](int fd, const char *data, qint64 size) -> qint64 {
        if (!full) return ::write(fd, data, size_t(size));
        if (bytesTaken > 0 && size > bytesTaken) return ::write(fd, data, size_t(bytesTaken));
        errno = ENOSPC;
        return -1;
    });
    journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    full = true;
    const QDateTime from = m_wall.addSecs(1);
    for (int second = 1; second <= 10; ++second) {
        m_wall = m_wall.addSecs(1);
        m_mono += 1000;
        journal->record("X1", second % 2 ? "1" : "0", second % 2 ? "0" : "1", JournalSource::kPlc,
                        JournalCause::kPoll);
    }
    QCOMPARE(errors.size(), 1);
    full = false;
    m_wall = m_wall.addSecs(1);
    m_mono += 1000;
    journal->record("X2", "0", "1", JournalSource::kPlc, JournalCause::kPoll);

    // Only whole rows in the file, numbered on without a hole.
    const QList<JournalRow> rows = Journal::readRows(journal->stationFiles(3));
    QCOMPARE(causesOf(rows),
             (QStringList{JournalCause::kPoll, JournalCause::kJournalGap, JournalCause::kPoll}));
    QCOMPARE(rows[1].newValue, QString("10"));
    QCOMPARE(rows[1].comment,
             from.toString(Qt::ISODateWithMs) + "/" + from.addSecs(9).toString(Qt::ISODateWithMs));
    QCOMPARE(rows[2].device, QString("X2"));
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].sequence, i + 1);
}

void TestJournal::rowsReachTheFileAtOnceAndTheDiskOffThisThread()
{
    struct Sync
    {
        QThread *thread;
        qint64 ms;
    };
    std::mutex mutex;
    QList<Sync> syncs;
    QElapsedTimer clock;
    clock.start();
    {
        auto journal = open();
        journal->setFileAccess({}, [&](int fd) {
            const std::lock_guard lock(mutex);
            syncs.append({QThread::currentThread(), clock.elapsed()});
            return ::fdatasync(fd);
        });
        for (int i = 0; i < 20; ++i) {
            journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
            // Handed to the kernel before record returns: a killed program has lost nothing.
            QCOMPARE(Journal::readRows(journal->stationFiles(3)).size(), i + 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const std::lock_guard lock(mutex);
                                     return !syncs.isEmpty();
                                 }()),
                                 5000);
        for (int i = 0; i < 20; ++i)
            journal->record("X1", "1", "0", JournalSource::kPlc, JournalCause::kPoll);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const std::lock_guard lock(mutex);
                                     return syncs.size() >= 2;
                                 }()),
                                 5000);
        journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
    } // closing syncs what is left, once
    const std::lock_guard lock(mutex);
    QCOMPARE(syncs.size(), 3);
    for (const Sync &sync : syncs)
        QVERIFY(sync.thread != QThread::currentThread());
    // Rows that come together share one sync, and syncs are a second apart at least.
    QVERIFY2(syncs[1].ms - syncs[0].ms >= 990, qPrintable(QString::number(syncs[1].ms - syncs[0].ms)));
}

void TestJournal::aRowCutShortByACrashCannotSwallowTheNextRows()
{
    {
        auto journal = open();
        journal->record("X1", "0", "1", JournalSource::kPlc, JournalCause::kPoll);
        journal->record("X2", "0", "1", JournalSource::kPlc, JournalCause::kPoll, "a \"quoted\"\r\nline");
    }
    // The crash: the third row ends inside its quoted comment, after a line break of its own. It is
    // closed as it stands and numbering goes on after it.
    QFile file(m_dir->filePath("station03-2026-12-16.csv"));
    QVERIFY(file.open(QIODevice::Append));
    file.write("3,2026-12-16T09:00:00.000Z,2026-12-16 10:00:00.000,3,X3,0,1,PLC,poll,\"cut\r\n");
    file.close();

    auto journal = open();
    journal->record("X4", "0", "1", JournalSource::kPlc, JournalCause::kPoll, "after");
    journal->record("X5", "0", "1", JournalSource::kPlc, JournalCause::kPoll, "\"quoted\" too");
    const QList<JournalRow> rows = Journal::readRows(journal->stationFiles(3));
    QStringList devices;
    for (const JournalRow &row : rows)
        devices << row.device + "=" + QString::number(row.sequence);
    QCOMPARE(devices, (QStringList{"X1=1", "X2=2", "X3=3", "X4=4", "X5=5"}));
    QCOMPARE(rows.last().comment, QString("\"quoted\" too"));
}

void TestJournal::formulaCellsAreWrittenSafeAndReadBackAsTheyWere()
{
    const QString comment = "=HYPERLINK(\"http://x\",\"y\")";
    auto journal = open();
    journal->record("+cmd", "-1", "@A1", JournalSource::kPc, JournalCause::kManualInversion, comment);
    QFile file(journal->currentPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(
        bytes.contains(",'+cmd,'-1,'@A1,PC,manual inversion,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"),
        bytes.constData());
    const JournalRow row = Journal::readRows({journal->currentPath()}).first();
    QCOMPARE(row.device, QString("+cmd"));
    QCOMPARE(row.oldValue, QString("-1"));
    QCOMPARE(row.newValue, QString("@A1"));
    QCOMPARE(row.comment, comment);
}

void TestJournal::localTimeFollowsTheZoneAcrossItsTransitions_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("utc");
    const QDateTime spring(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC); // Berlin moves to summer time
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo")
                           << QDateTime(QDate(2026, 12, 16), QTime(15, 0), Qt::UTC);
    QTest::newRow("before the change") << QByteArray("Europe/Berlin") << spring.addMSecs(-1);
    QTest::newRow("at the change") << QByteArray("Europe/Berlin") << spring;
    QTest::newRow("months later") << QByteArray("Europe/Berlin") << spring.addDays(200);
    QTest::newRow("years before") << QByteArray("Europe/Berlin") << spring.addYears(-30);
}

void TestJournal::localTimeFollowsTheZoneAcrossItsTransitions()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, utc);
    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    LocalZone local(tz);
    // The same zone asked around the moment first, as a running journal does.
    QCOMPARE(local.local(utc.addDays(-3)).offsetFromUtc(), utc.addDays(-3).toTimeZone(tz).offsetFromUtc());
    QCOMPARE(local.local(utc).toString("yyyy-MM-dd HH:mm:ss.zzz"),
             utc.toTimeZone(tz).toString("yyyy-MM-dd HH:mm:ss.zzz"));
    QCOMPARE(local.local(utc.addMSecs(1)).offsetFromUtc(), utc.addMSecs(1).toTimeZone(tz).offsetFromUtc());
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
