#include "journal/journalloader.h"
#include "journal/journalreader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Reading the journal's files forward and from their end: quoted line breaks, rows cut short by a
// crash, files that are no journal, and the one read of a station's newest rows and its last clean end.
class TestJournalReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRecordReadsAsItsLine_data();
    void aRecordReadsAsItsLine();
    void bothWaysReadTheSameRows_data();
    void bothWaysReadTheSameRows();
    void filesAreReadNewestFirstAndNoJournalIsPassedOver();
    void oneReadGivesTheNewestRowsAndTheRowsSinceTheLastCleanEnd_data();
    void oneReadGivesTheNewestRowsAndTheRowsSinceTheLastCleanEnd();
    void aLoadRunsOnItsOwnThreadAndCanBeCancelled();
};

namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

JournalRow rowOf(qint64 sequence, const QString &cause = JournalCause::kPoll, const QString &comment = {})
{
    return {sequence,
            kStart.addSecs(sequence),
            3,
            QStringLiteral("X%1").arg(sequence % 8, 3, 10, QChar('0')),
            "0",
            "1",
            JournalSource::kPlc,
            cause,
            comment};
}

QByteArray lineOf(const JournalRow &row)
{
    return journalLine(row).toUtf8() + "\r\n";
}

QByteArray fileOf(const QList<JournalRow> &rows)
{
    QByteArray bytes = "\xEF\xBB\xBF" + journalHeader().toUtf8() + "\r\n";
    for (const JournalRow &row : rows)
        bytes += lineOf(row);
    return bytes;
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(bytes);
    return f.fileName();
}

QList<qint64> sequencesOf(const QList<JournalRow> &rows)
{
    QList<qint64> out;
    for (const JournalRow &row : rows)
        out << row.sequence;
    return out;
}

QList<JournalRow> backward(const QStringList &files)
{
    JournalBackwardReader reader(files);
    QList<JournalRow> rows;
    while (auto row = reader.next())
        rows << *row;
    return rows;
}

QList<JournalRow> forward(const QStringList &files)
{
    QList<JournalRow> rows;
    forEachJournalRecord(files, [&rows](QByteArrayView record) {
        if (auto row = parseJournalRecord(record)) rows << *row;
        return true;
    });
    return rows;
}

} // namespace

void TestJournalReader::aRecordReadsAsItsLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("row");
    const QByteArray base = "7,2026-12-16T01:02:03.456Z,2026-12-16 10:02:03.456,3,";
    QTest::newRow("plain") << base + "X001,0,1,PLC,poll,コンベア" << true;
    QTest::newRow("guarded cells") << base + "'+cmd,'-1,'@A1,PC,manual inversion,'=1+2" << true;
    QTest::newRow("a quoted comment") << base + "X001,0,1,PLC,poll,\"a, \"\"b\"\"\"" << true;
    QTest::newRow("empty fields") << base + ",,,,," << true;
    QTest::newRow("a time without milliseconds")
        << QByteArray("7,2026-12-16T01:02:03Z,x,3,X1,0,1,PLC,poll,") << true;
    QTest::newRow("no valid time") << QByteArray("7,2026-13-16T01:02:03.456Z,x,3,X1,0,1,PLC,poll,") << false;
    QTest::newRow("no number") << QByteArray("x7,2026-12-16T01:02:03.456Z,x,3,X1,0,1,PLC,poll,") << false;
    QTest::newRow("too many fields") << base + "X001,0,1,PLC,poll,a,b" << false;
    QTest::newRow("too few fields") << base + "X001,0,1,PLC" << false;
    QTest::newRow("the header") << journalHeader().toUtf8() << false;
}

void TestJournalReader::aRecordReadsAsItsLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, row);
    const std::optional<JournalRow> fromRecord = parseJournalRecord(line + "\r\n");
    QCOMPARE(fromRecord, parseJournalLine(QString::fromUtf8(line)));
    QCOMPARE(fromRecord.has_value(), row);
}

void TestJournalReader::bothWaysReadTheSameRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qint64>>("sequences"); // in journal order
    const QByteArray three = fileOf({rowOf(1), rowOf(2), rowOf(3)});
    QTest::newRow("plain rows") << three << QList<qint64>{1, 2, 3};
    QTest::newRow("no byte-order mark") << three.mid(3) << QList<qint64>{1, 2, 3};
    QTest::newRow("empty") << QByteArray() << QList<qint64>{};
    QTest::newRow("header only") << fileOf({}) << QList<qint64>{};
    QTest::newRow("line breaks inside quotes")
        << fileOf({rowOf(1, JournalCause::kPoll, "a\r\nb"), rowOf(2, JournalCause::kPoll, "\"x\"\r\n\r\n, y"),
                   rowOf(3)})
        << QList<qint64>{1, 2, 3};
    QTest::newRow("a comment with lines like rows")
        << fileOf({rowOf(1, JournalCause::kPoll, "z\r\n" + QString::fromUtf8(lineOf(rowOf(8))) + "9,2026-"),
                   rowOf(2, JournalCause::kPoll, "\r\n" + QString::fromUtf8(lineOf(rowOf(7))))})
        << QList<qint64>{1, 2};
    QTest::newRow("last row cut short") << three + lineOf(rowOf(4)).left(40) << QList<qint64>{1, 2, 3};
    QTest::newRow("last row cut short inside quotes after a line break")
        << three + lineOf(rowOf(4, JournalCause::kPoll, "long\r\ncomment")).chopped(12)
        << QList<qint64>{1, 2, 3};
    const QByteArray cut = lineOf(rowOf(2, JournalCause::kPoll, "x\"0.\r\n,=a"));
    QTest::newRow("last row cut short inside quotes after one with a line break in its comment")
        << fileOf({rowOf(1, JournalCause::kPoll, "c\r\n4.")}) + cut.left(cut.indexOf("\n,=") + 1)
        << QList<qint64>{1};
    QTest::newRow("last row without its line end") << three.chopped(2) << QList<qint64>{1, 2};
    QTest::newRow("zeros after a power loss") << three + QByteArray(5000, '\0') << QList<qint64>{1, 2, 3};
    QTest::newRow("a row longer than a block")
        << fileOf({rowOf(1), rowOf(2, JournalCause::kPoll, QString(300'000, u'長') + "\r\n\""), rowOf(3)})
        << QList<qint64>{1, 2, 3};
    QTest::newRow("lines that are no row") << three + "garbage, \"x\"\r\n\r\n" + lineOf(rowOf(4)) + "\r\n"
                                           << QList<qint64>{1, 2, 3, 4};
}

void TestJournalReader::bothWaysReadTheSameRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qint64>, sequences);
    QTemporaryDir dir;
    const QString path = write(dir, "station03-2026-12-16.csv", bytes);
    const QList<JournalRow> rows = forward({path});
    QCOMPARE(sequencesOf(rows), sequences);
    QList<JournalRow> newestFirst = backward({path});
    std::reverse(newestFirst.begin(), newestFirst.end());
    QCOMPARE(newestFirst, rows);
}

void TestJournalReader::filesAreReadNewestFirstAndNoJournalIsPassedOver()
{
    QTemporaryDir dir;
    const QString first = write(dir, "station03-2026-12-14.csv", fileOf({rowOf(1), rowOf(2)}));
    const QString second = write(dir, "station03-2026-12-15.csv", fileOf({rowOf(3)}));
    const QString fifo = dir.filePath("station03-2026-12-16.csv");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeros = dir.filePath("station03-2026-12-17.csv");
    QVERIFY(QFile::link("/dev/zero", zeros));
    const QString last = write(dir, "station03-2026-12-18.csv", fileOf({rowOf(4), rowOf(5)}));
    const QStringList files{first, second, fifo, zeros, last};

    JournalBackwardReader reader(files);
    QList<JournalRow> rows;
    while (auto row = reader.next())
        rows << *row;
    QCOMPARE(sequencesOf(rows), (QList<qint64>{5, 4, 3, 2, 1}));
    QCOMPARE(reader.problems().size(), 2);
    QVERIFY(reader.problems()[0].startsWith(zeros));
    QVERIFY(reader.problems()[1].startsWith(fifo));

    QStringList problems;
    QList<qint64> forwardRows;
    forEachJournalRecord(
        files,
        [&](QByteArrayView record) {
            if (auto row = parseJournalRecord(record)) forwardRows << row->sequence;
            return true;
        },
        {}, &problems);
    QCOMPARE(forwardRows, (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(problems.size(), 2);
}

void TestJournalReader::oneReadGivesTheNewestRowsAndTheRowsSinceTheLastCleanEnd_data()
{
    // Rows by cause, oldest first, over two files split after the first half.
    QTest::addColumn<QStringList>("causes");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QList<qint64>>("newest");
    QTest::addColumn<QList<qint64>>("sinceCleanEnd");
    QTest::addColumn<bool>("cleanEnd");
    const QString poll = JournalCause::kPoll, write = JournalCause::kManualInversion,
                  stop = JournalCause::kProgramStop, close = JournalCause::kPlcClose,
                  open = JournalCause::kPlcOpen, start = JournalCause::kProgramStart,
                  restore = JournalCause::kRestore;
    QTest::newRow("the end among the newest rows")
        << QStringList{write, poll, stop, start, open, write, poll, poll} << 4 << QList<qint64>{5, 6, 7, 8}
        << QList<qint64>{3, 4, 5, 6} << true;
    QTest::newRow("the end far before the newest rows")
        << QStringList{write, close, poll, write, poll, poll, restore, poll, poll, poll} << 3
        << QList<qint64>{8, 9, 10} << QList<qint64>{2, 4, 7} << true;
    QTest::newRow("no clean end: every row the offer looks at")
        << QStringList{start, write, poll, poll, poll, write} << 2 << QList<qint64>{5, 6}
        << QList<qint64>{1, 2, 6} << false;
    QTest::newRow("every row fits") << QStringList{poll, stop, poll} << 10 << QList<qint64>{1, 2, 3}
                                    << QList<qint64>{2} << true;
}

void TestJournalReader::oneReadGivesTheNewestRowsAndTheRowsSinceTheLastCleanEnd()
{
    QFETCH(QStringList, causes);
    QFETCH(int, maxRows);
    QFETCH(QList<qint64>, newest);
    QFETCH(QList<qint64>, sinceCleanEnd);
    QFETCH(bool, cleanEnd);
    QList<JournalRow> rows;
    for (qsizetype i = 0; i < causes.size(); ++i)
        rows << rowOf(i + 1, causes[i],
                      causes[i] == JournalCause::kPlcOpen ? "SLMP 192.168.3.39:5000 3E" : "");
    QTemporaryDir dir;
    const qsizetype half = rows.size() / 2;
    const QStringList files{write(dir, "station03-2026-12-15.csv", fileOf(rows.mid(0, half))),
                            write(dir, "station03-2026-12-16.csv", fileOf(rows.mid(half)))};
    JournalTailRequest request;
    request.maxRows = maxRows;
    const JournalTail tail = readJournalTail(files, request);
    QList<qint64> held;
    for (size_t i = 0; i < tail.rows.size(); ++i)
        held << tail.rows.at(i).sequence;
    QCOMPARE(held, newest);
    QCOMPARE(sequencesOf(tail.sinceCleanEnd), sinceCleanEnd);
    QCOMPARE(tail.cleanEndFound, cleanEnd);
    QVERIFY(!tail.cancelled);
    for (const JournalRow &row : tail.sinceCleanEnd)
        QCOMPARE(row, rows[row.sequence - 1]);
}

void TestJournalReader::aLoadRunsOnItsOwnThreadAndCanBeCancelled()
{
    QTemporaryDir dir;
    QList<JournalRow> rows;
    for (int i = 1; i <= 5000; ++i)
        rows << rowOf(i);
    const QString path = write(dir, "station03-2026-12-16.csv", fileOf(rows));

    const std::atomic_bool cancelled(true);
    QVERIFY(readJournalTail({path}, {}, &cancelled).cancelled);

    JournalLoader loader;
    QSignalSpy loaded(&loader, &JournalLoader::loaded);
    loader.load({dir.filePath("none.csv")}); // replaced at once by the next load: never reported
    loader.load({path});
    QVERIFY(loader.isLoading());
    QVERIFY(loaded.wait(10000));
    QVERIFY(!loader.isLoading());
    QVERIFY(!loaded.wait(200));
    const auto tail = loaded.first().first().value<std::shared_ptr<JournalTail>>();
    QCOMPARE(tail->rows.size(), size_t(5000));
    QCOMPARE(tail->rows.row(4999), rows.last());
}

QTEST_GUILESS_MAIN(TestJournalReader)
#include "tst_journalreader.moc"
