#include "journal/journal.h"
#include "monitor/journalpage.h"
#include "support/fakedialogs.h"
#include "widgets/handlers.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// The journal tab at the window's size: loading a station's journal without holding the window, following
// new rows, readable columns, today's period, and the export of every matching row of the files.
class TestJournalPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aLoadReturnsAtOnceAndKeepsRowsAppendedMeanwhileOnce();
    void theViewFollowsNewRowsUnlessScrolledUp();
    void columnsAreReadableAtTheDesignSize();
    void thePeriodIsTodayUntilSetOtherwise();
    void exportTakesEveryMatchingRowOfTheFiles_data();
    void exportTakesEveryMatchingRowOfTheFiles();

private:
    void writeJournal(int rows, const QDateTime &first = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Handlers> m_handlers;
    JournalPage *m_page = nullptr;
};

namespace {

JournalRow rowOf(qint64 sequence, const QDateTime &utc, const QString &cause = JournalCause::kPoll)
{
    return {sequence,
            utc,
            1,
            QStringLiteral("X%1").arg(sequence % 4, 3, 10, QChar('0')),
            QString::number(sequence % 2),
            QString::number(1 - sequence % 2),
            JournalSource::kPlc,
            cause,
            QStringLiteral("コンベア %1").arg(sequence % 4)};
}

} // namespace

void TestJournalPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_dialogs = std::make_shared<FakeDialogs>();
    m_window = std::make_unique<QWidget>();
    m_handlers = std::make_unique<Handlers>(m_window.get(), m_dialogs);
    m_page = new JournalPage(*m_handlers, m_window.get());
    m_window->resize(669, 650);
    m_page->resize(669 - 8, 650 - 200); // the tab's share of the window
}

void TestJournalPage::cleanup()
{
    m_window.reset();
    m_handlers.reset();
    QVERIFY2(m_dialogs->errors.isEmpty(), qPrintable(m_dialogs->errors.join('\n')));
}

void TestJournalPage::writeJournal(int rows, const QDateTime &first)
{
    const QDateTime start = first.isValid() ? first : QDateTime::currentDateTimeUtc().addSecs(-rows);
    QByteArray bytes = "\xEF\xBB\xBF" + journalHeader().toUtf8() + "\r\n";
    for (int i = 1; i <= rows; ++i)
        bytes += journalLine(rowOf(i, start.addSecs(i))).toUtf8() + "\r\n";
    QFile file(m_dir->filePath("station01-2026-12-16.csv"));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the journal");
    file.write(bytes);
}

void TestJournalPage::aLoadReturnsAtOnceAndKeepsRowsAppendedMeanwhileOnce()
{
    writeJournal(20'000);
    QSignalSpy loaded(m_page, &JournalPage::loaded);
    m_page->model().append(rowOf(1, QDateTime::currentDateTimeUtc())); // another station's view, before
    QElapsedTimer took;
    took.start();
    m_page->load(m_dir->path(), 1);
    const qint64 returnedAfter = took.elapsed();
    QCOMPARE(m_page->model().totalRows(), 0); // nothing of the station before shown as this one's
    QVERIFY(m_page->isLoading());
    // Written while the files are read: the first was in them already.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_page->model().append(rowOf(20'000, now));
    m_page->model().append(rowOf(20'001, now));
    QVERIFY(loaded.wait(20000));
    qInfo("load() returned after %lld ms; rows in after %lld ms", returnedAfter, took.elapsed());
    QCOMPARE(m_page->model().totalRows(), 20'001);
    for (int r = 0; r < m_page->model().rowCount(); ++r)
        QCOMPARE(m_page->model().shownRow(r).sequence, r + 1);
    // Nothing in these files is a clean end or a change of ours.
    QCOMPARE(loaded.first().at(1).toBool(), false);
    QVERIFY(loaded.first().at(0).value<QList<JournalRow>>().isEmpty());
}

void TestJournalPage::theViewFollowsNewRowsUnlessScrolledUp()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QScrollBar *bar = m_page->table->verticalScrollBar();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 sequence = 0;
    const auto add = [&](int rows) {
        for (int i = 0; i < rows; ++i)
            m_page->model().append(rowOf(++sequence, now));
        QCoreApplication::processEvents();
    };
    add(200);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(10); // the operator reads older rows
    add(5);
    QCOMPARE(bar->value(), 10);
    bar->setValue(bar->maximum());
    add(5);
    QCOMPARE(bar->value(), bar->maximum());
    const QModelIndex last = m_page->model().index(m_page->model().rowCount() - 1, JournalModel::Device);
    QVERIFY(m_page->table->viewport()->rect().contains(m_page->table->visualRect(last)));
}

void TestJournalPage::columnsAreReadableAtTheDesignSize()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 sequence = 0;
    for (const QString &cause :
         {JournalCause::kPoll, JournalCause::kSeenAfterGap, QString("chatter 12/3s"),
          JournalCause::kOverridden, JournalCause::kFirstRead, JournalCause::kLeftChanged,
          JournalCause::kRestoreFailed, JournalCause::kProgramStop, JournalCause::kJournalGap}) {
        JournalRow row = rowOf(++sequence + 1'000'000, now, cause);
        row.device = "X1FF7";
        row.source = sequence % 2 ? JournalSource::kHandheld : JournalSource::kPc;
        m_page->model().append(row);
    }
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTableView *table = m_page->table;
    const QAbstractItemView *view = table; // where the size hint is public
    int fixed = 0;
    for (const int column :
         {JournalModel::Sequence, JournalModel::LocalTime, JournalModel::Device, JournalModel::Old,
          JournalModel::New, JournalModel::Source, JournalModel::Cause}) {
        QVERIFY2(table->columnWidth(column) >= view->sizeHintForColumn(column),
                 qPrintable(QString("column %1: %2 < %3")
                                .arg(column)
                                .arg(table->columnWidth(column))
                                .arg(view->sizeHintForColumn(column))));
        fixed += table->columnWidth(column);
    }
    // The comment keeps room of its own.
    QVERIFY2(table->viewport()->width() - fixed >= 120,
             qPrintable(QString("%1 of %2").arg(fixed).arg(table->viewport()->width())));
    const QString time =
        m_page->model().data(m_page->model().index(0, JournalModel::LocalTime), Qt::DisplayRole).toString();
    QCOMPARE(time.size(), 12); // "HH:mm:ss.zzz"
}

void TestJournalPage::thePeriodIsTodayUntilSetOtherwise()
{
    const QDate today = QDate::currentDate();
    QCOMPARE(m_page->fromTime->dateTime(), today.startOfDay());
    QCOMPARE(m_page->toTime->dateTime(), QDateTime(today, QTime(23, 59, 59)));
    const QDateTime yesterday = today.addDays(-1).startOfDay().addSecs(3600).toUTC();
    const QDateTime noon = QDateTime(today, QTime(12, 0)).toUTC();
    m_page->model().append(rowOf(1, yesterday));
    m_page->model().append(rowOf(2, noon));
    m_page->rangeFilter->setChecked(true);
    QCOMPARE(m_page->model().rowCount(), 1);
    QCOMPARE(m_page->model().shownRow(0).sequence, 2);
    m_page->fromTime->setDateTime(today.addDays(-1).startOfDay());
    QCOMPARE(m_page->model().rowCount(), 2);
}

void TestJournalPage::exportTakesEveryMatchingRowOfTheFiles_data()
{
    QTest::addColumn<int>("cancelAtStep");
    QTest::addColumn<int>("written");
    QTest::newRow("through") << -1 << 30'000;
    QTest::newRow("cancelled") << 1 << 0;
}

void TestJournalPage::exportTakesEveryMatchingRowOfTheFiles()
{
    QFETCH(int, cancelAtStep);
    QFETCH(int, written);
    // More rows than the tab holds.
    writeJournal(JournalModel::kMaxRows + 20'000);
    QSignalSpy loaded(m_page, &JournalPage::loaded);
    m_page->load(m_dir->path(), 1);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(m_page->model().totalRows(), JournalModel::kMaxRows);
    m_page->deviceFilter->setText("x2");
    m_page->applyFilter();
    QCOMPARE(m_page->model().rowCount(), JournalModel::kMaxRows / 4);

    m_dialogs->cancelAtStep = cancelAtStep;
    m_dialogs->files.push_back(m_dir->filePath("export"));
    m_page->exportMatchingRows();
    QCOMPARE(m_dialogs->progressTexts.size(), 1);
    QVERIFY(m_dialogs->progressSteps > 1);
    const QList<JournalRow> rows = Journal::readRows({m_dir->filePath("export.csv")});
    QCOMPARE(rows.size(), written);
    for (const JournalRow &row : rows)
        QCOMPARE(row.device, QString("X002"));
}

QTEST_MAIN(TestJournalPage)
#include "tst_journalpage.moc"
