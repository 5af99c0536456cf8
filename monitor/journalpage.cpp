#include "monitor/journalpage.h"

#include "journal/journal.h"
#include "journal/journallabels.h"
#include "widgets/handlers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTypingPauseMs = 150;

} // namespace

JournalPage::JournalPage(const Handlers &handlers, QWidget *parent)
    : QWidget(parent), textFilter(new QLineEdit), deviceFilter(new QLineEdit), sourceFilter(new QComboBox),
      rangeFilter(new QCheckBox(QStringLiteral("期間"))), fromTime(new QDateTimeEdit),
      toTime(new QDateTimeEdit), exportButton(new QPushButton(QStringLiteral("CSV 出力"))),
      table(new QTableView), status(new QLabel), m_handlers(handlers), m_typing(new QTimer(this))
{
    textFilter->setPlaceholderText(QStringLiteral("検索"));
    deviceFilter->setPlaceholderText(QStringLiteral("デバイス"));
    deviceFilter->setMaximumWidth(90);
    sourceFilter->addItem(QStringLiteral("すべて"), QString());
    for (const QString &source : {JournalSource::kPlc, JournalSource::kPc, JournalSource::kHandheld})
        sourceFilter->addItem(sourceLabel(source), source);
    for (QDateTimeEdit *edit : {fromTime, toTime}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        // The popup's button takes room the size hint does not leave for the text.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
                              edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24);
    }
    setToday();

    table->setModel(&m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnHidden(JournalModel::Utc, true);
    table->setColumnHidden(JournalModel::Station, true);
    sizeColumns();
    status->hide();

    auto *filters = new QHBoxLayout;
    filters->addWidget(textFilter, 1);
    filters->addWidget(deviceFilter);
    filters->addWidget(sourceFilter);
    filters->addWidget(exportButton);
    auto *range = new QHBoxLayout;
    range->addWidget(rangeFilter);
    range->addWidget(fromTime);
    range->addWidget(new QLabel(QStringLiteral("～")));
    range->addWidget(toTime);
    range->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(3, 3, 3, 3);
    page->addLayout(filters);
    page->addLayout(range);
    page->addWidget(table);
    page->addWidget(status);

    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    m_handlers.on(m_typing, &QTimer::timeout, [this] { applyFilter(); });
    for (QLineEdit *edit : {textFilter, deviceFilter})
        connect(edit, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    m_handlers.on(sourceFilter, &QComboBox::currentIndexChanged, [this] { applyFilter(); });
    m_handlers.on(rangeFilter, &QCheckBox::toggled, [this] {
        // The period is today until the operator sets another, however long the window has been open.
        if (rangeFilter->isChecked() && !m_rangeEdited) setToday();
        fromTime->setEnabled(rangeFilter->isChecked());
        toTime->setEnabled(rangeFilter->isChecked());
        applyFilter();
    });
    for (QDateTimeEdit *edit : {fromTime, toTime})
        m_handlers.on(edit, &QDateTimeEdit::dateTimeChanged, [this] {
            m_rangeEdited = true;
            applyFilter();
        });
    m_handlers.on(exportButton, &QPushButton::clicked, [this] { exportMatchingRows(); });
    m_handlers.on(table, &QTableView::doubleClicked, [this] {
        const QModelIndex current = table->currentIndex();
        if (!current.isValid()) return;
        const QString device = m_model.shownRow(current.row()).device;
        if (!device.isEmpty()) Q_EMIT deviceChosen(device);
    });

    // New rows are followed while the view is at its end; scrolled up, it stays where it is.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { m_follow = atBottom(); });
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_follow = atBottom(); });
    const auto follow = [this] {
        if (m_follow) table->scrollToBottom();
    };
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(&m_model, &QAbstractItemModel::modelReset, this, follow);
    connect(&m_loader, &JournalLoader::loaded, this,
            [this](const std::shared_ptr<JournalTail> &tail) { m_handlers.run([&] { showLoaded(*tail); }); });
}

void JournalPage::sizeColumns()
{
    // Wide enough for what each column shows at the window's size; the comment takes the rest.
    const QFontMetrics fm(table->font());
    const auto fit = [&](int column, const QStringList &samples) {
        int width =
            fm.horizontalAdvance(m_model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        for (const QString &sample : samples)
            width = std::max(width, fm.horizontalAdvance(sample));
        table->setColumnWidth(column, width + 2 * fm.averageCharWidth() + 4);
    };
    fit(JournalModel::Sequence, {QStringLiteral("0000000")});
    fit(JournalModel::LocalTime, {QStringLiteral("00:00:00.000")});
    fit(JournalModel::Device, {QStringLiteral("X0000")});
    fit(JournalModel::Old, {QStringLiteral("X000")});
    fit(JournalModel::New, {QStringLiteral("X000")});
    fit(JournalModel::Source, {sourceLabel(JournalSource::kPlc), sourceLabel(JournalSource::kPc),
                               sourceLabel(JournalSource::kHandheld)});
    fit(JournalModel::Cause, causeLabels());
}

void JournalPage::setToday()
{
    const QDate today = QDate::currentDate();
    const QSignalBlocker blockFrom(fromTime), blockTo(toTime);
    fromTime->setDateTime(today.startOfDay());
    toTime->setDateTime(QDateTime(today, QTime(23, 59, 59)));
}

void JournalPage::setFxNumbering(bool fx)
{
    if (fx == m_fx) return;
    m_fx = fx;
    applyFilter();
}

void JournalPage::load(const QString &folder, int station)
{
    m_folder = folder;
    m_station = station;
    m_model.clear();
    status->setText(QStringLiteral("読み込み中…"));
    status->show();
    m_loader.load(Journal::stationFiles(folder, station));
}

void JournalPage::showLoaded(const JournalTail &tail)
{
    m_model.adoptLoaded(tail.rows);
    status->setText(
        tail.problems.isEmpty()
            ? QString()
            : QStringLiteral("読めないファイル: %1").arg(tail.problems.join(QStringLiteral("; "))));
    status->setVisible(!tail.problems.isEmpty());
    Q_EMIT loaded(tail.sinceCleanEnd, tail.cleanEndFound);
}

bool JournalPage::atBottom() const
{
    const QScrollBar *bar = table->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void JournalPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A view that was hidden while rows came has its size only now.
    if (m_follow) QTimer::singleShot(0, table, [this] { table->scrollToBottom(); });
}

void JournalPage::applyFilter()
{
    JournalFilter filter;
    filter.text = textFilter->text().trimmed();
    filter.device = deviceFilter->text().trimmed();
    filter.source = sourceFilter->currentData().toString();
    filter.fx = m_fx;
    if (rangeFilter->isChecked()) {
        filter.from = fromTime->dateTime().toUTC();
        filter.to = toTime->dateTime().toUTC();
    }
    m_model.setFilter(filter);
}

void JournalPage::exportMatchingRows()
{
    QString path =
        m_handlers.dialogs()->saveFileName(this, QString(), QStringLiteral("CSV ファイル (*.csv)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    if (QFileInfo::exists(path) &&
        !m_handlers.dialogs()->askYesNo(this, QStringLiteral("すでにファイルが存在します．上書きしますか？")))
        return;
    const auto progress =
        m_handlers.dialogs()->progress(this, QStringLiteral("ジャーナルを書き出しています\n%1").arg(path));
    // The files as they are now: the day may have begun a new one since the load.
    exportJournal(
        Journal::stationFiles(m_folder, m_station), m_model.filter(), path,
        [&progress](qint64 done, qint64 total) { return !progress || progress->advance(done, total); });
}
