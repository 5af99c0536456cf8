#include "monitor/journalpage.h"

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
      table(new QTableView), m_handlers(handlers), m_typing(new QTimer(this))
{
    textFilter->setPlaceholderText(QStringLiteral("検索"));
    deviceFilter->setPlaceholderText(QStringLiteral("デバイス"));
    deviceFilter->setMaximumWidth(80);
    sourceFilter->addItem(QStringLiteral("すべて"), QString());
    for (const QString &source : {JournalSource::kPlc, JournalSource::kPc, JournalSource::kHandheld})
        sourceFilter->addItem(source, source);
    const QDateTime now = QDateTime::currentDateTime();
    for (QDateTimeEdit *edit : {fromTime, toTime}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    fromTime->setDateTime(now.addSecs(-3600));
    toTime->setDateTime(now.addSecs(3600));

    table->setModel(&m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnHidden(JournalModel::Utc, true);
    table->setColumnHidden(JournalModel::Station, true);

    auto *filters = new QHBoxLayout;
    filters->addWidget(textFilter, 2);
    filters->addWidget(deviceFilter);
    filters->addWidget(sourceFilter);
    filters->addWidget(rangeFilter);
    filters->addWidget(fromTime);
    filters->addWidget(new QLabel(QStringLiteral("～")));
    filters->addWidget(toTime);
    filters->addWidget(exportButton);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(3, 3, 3, 3);
    page->addLayout(filters);
    page->addWidget(table);

    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    m_handlers.on(m_typing, &QTimer::timeout, [this] { applyFilter(); });
    for (QLineEdit *edit : {textFilter, deviceFilter})
        connect(edit, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    m_handlers.on(sourceFilter, &QComboBox::currentIndexChanged, [this] { applyFilter(); });
    m_handlers.on(rangeFilter, &QCheckBox::toggled, [this] {
        fromTime->setEnabled(rangeFilter->isChecked());
        toTime->setEnabled(rangeFilter->isChecked());
        applyFilter();
    });
    for (QDateTimeEdit *edit : {fromTime, toTime})
        m_handlers.on(edit, &QDateTimeEdit::dateTimeChanged, [this] { applyFilter(); });
    m_handlers.on(exportButton, &QPushButton::clicked, [this] { exportShownRows(); });
    m_handlers.on(table, &QTableView::doubleClicked, [this] {
        const QModelIndex current = table->currentIndex();
        if (!current.isValid()) return;
        const QString device = m_model.shownRow(current.row()).device;
        if (!device.isEmpty()) Q_EMIT deviceChosen(device);
    });
}

void JournalPage::showRows(QList<JournalRow> rows)
{
    m_model.setRows(std::move(rows));
    table->scrollToBottom();
}

void JournalPage::applyFilter()
{
    JournalFilter filter;
    filter.text = textFilter->text().trimmed();
    filter.device = deviceFilter->text().trimmed();
    filter.source = sourceFilter->currentData().toString();
    if (rangeFilter->isChecked()) {
        filter.from = fromTime->dateTime().toUTC();
        filter.to = toTime->dateTime().toUTC();
    }
    m_model.setFilter(filter);
}

void JournalPage::exportShownRows()
{
    QString path =
        m_handlers.dialogs()->saveFileName(this, QString(), QStringLiteral("CSV ファイル (*.csv)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    if (QFileInfo::exists(path) &&
        !m_handlers.dialogs()->askYesNo(this, QStringLiteral("すでにファイルが存在します．上書きしますか？")))
        return;
    exportJournal(path, m_model.shownRows());
}
