#include "monitor/outputspage.h"

#include "journal/journallabels.h"
#include "journal/journalrow.h"
#include "widgets/handlers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString stateText(const ChangedDevice &row)
{
    if (row.failing) return QStringLiteral("復元失敗 (毎周期再試行)");
    if (row.overridden) return QStringLiteral("PLC プログラムが上書き");
    if (row.pulsing) return QStringLiteral("パルス中");
    return row.changed() ? QStringLiteral("変更中") : QString();
}

} // namespace

OutputsPage::OutputsPage(const Handlers &handlers, QWidget *parent)
    : QWidget(parent), table(new QTableWidget(0, ColumnCount)),
      restoreButton(new QPushButton(QStringLiteral("復元"))),
      restoreAllButton(new QPushButton(QStringLiteral("すべて復元"))), notice(new QLabel)
{
    table->setHorizontalHeaderLabels({QStringLiteral("デバイス"), QStringLiteral("コメント"),
                                      QStringLiteral("元の値"), QStringLiteral("現在"),
                                      QStringLiteral("変更時刻"), QStringLiteral("変更元"),
                                      QStringLiteral("状態")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    // Every column as wide as what it shows; the comment takes what is left, so the state is never cut.
    const QFontMetrics fm(table->font());
    const auto fit = [&](int column, const QStringList &samples) {
        int width = fm.horizontalAdvance(table->horizontalHeaderItem(column)->text());
        for (const QString &sample : samples)
            width = std::max(width, fm.horizontalAdvance(sample));
        table->setColumnWidth(column, width + 2 * fm.averageCharWidth() + 4);
    };
    fit(Device, {QStringLiteral("Y0000")});
    fit(Original, {QStringLiteral("-00000")});
    fit(Now, {QStringLiteral("-00000")});
    fit(Since, {QStringLiteral("00:00:00")});
    fit(Source, {sourceLabel(JournalSource::kHandheld), JournalSource::kPc, JournalSource::kPlc});
    ChangedDevice failing{};
    failing.failing = true;
    fit(State, {stateText(failing)});
    table->horizontalHeader()->setSectionResizeMode(Comment, QHeaderView::Stretch);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(notice, 1);
    buttons->addWidget(restoreButton);
    buttons->addWidget(restoreAllButton);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(3, 3, 3, 3);
    page->addLayout(buttons);
    page->addWidget(table);

    handlers.on(restoreButton, &QPushButton::clicked, [this] {
        if (const QString device = currentDevice(); !device.isEmpty()) Q_EMIT restoreRequested(device);
    });
    handlers.on(restoreAllButton, &QPushButton::clicked, [this] { Q_EMIT restoreAllRequested(); });
}

void OutputsPage::showDevices(const QList<ChangedDevice> &devices,
                              const std::function<QString(const QString &device)> &comment)
{
    const QString current = currentDevice();
    table->setRowCount(int(devices.size()));
    for (int r = 0; r < devices.size(); ++r) {
        const ChangedDevice &row = devices.at(r);
        const QStringList texts{row.device,
                                comment(row.device),
                                QString::number(row.original),
                                QString::number(row.now),
                                row.since.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                sourceLabel(row.source),
                                stateText(row)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = table->item(r, c);
            if (!item) table->setItem(r, c, item = new QTableWidgetItem);
            item->setText(texts.at(c));
        }
        if (row.device == current) table->setCurrentCell(r, Device);
    }
    restoreAllButton->setEnabled(!devices.isEmpty());
}

void OutputsPage::tell(const QString &text)
{
    notice->setText(text);
}

QString OutputsPage::currentDevice() const
{
    const int r = table->currentRow();
    return r < 0 || !table->item(r, Device) ? QString() : table->item(r, Device)->text();
}
