#include "monitor/checkpage.h"

#include "session/checksession.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QLabel *bigLabel(int pixels, const QString &colour)
{
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1").arg(colour));
    return label;
}

QString pointLine(const CheckPoint &p)
{
    return (p.device + u' ' + p.comment).trimmed();
}

} // namespace

CheckPage::CheckPage(QWidget *parent) : QWidget(parent)
{
    startButton = new QPushButton(QStringLiteral("開始"));
    passButton = new QPushButton(QStringLiteral("合格"));
    failButton = new QPushButton(QStringLiteral("不合格"));
    notApplicableButton = new QPushButton(QStringLiteral("対象外"));
    skipButton = new QPushButton(QStringLiteral("次へ"));
    closeButton = new QPushButton(QStringLiteral("終了"));
    retestButton = new QPushButton(QStringLiteral("再検査"));
    exportButton = new QPushButton(QStringLiteral("報告書出力"));
    m_operator = new QLineEdit;
    m_operator->setPlaceholderText(QStringLiteral("検査者"));
    m_mode = new QComboBox;
    m_mode->addItems({QStringLiteral("自由"), QStringLiteral("順番")});
    m_scope = new QComboBox;
    m_scope->addItems({QStringLiteral("監視中のブロック"), QStringLiteral("コメントのある X と Y")});
    m_remark = new QLineEdit;
    m_remark->setPlaceholderText(QStringLiteral("備考 (不合格には必須)"));
    m_next = bigLabel(48, QStringLiteral("#0000ff"));
    m_unexpected = bigLabel(40, QStringLiteral("#ff0000"));
    m_progress = bigLabel(32, QStringLiteral("#000000"));
    m_state = new QLabel;
    m_neverSeen = new QListWidget;
    m_flagged = new QListWidget;
    m_points = new QTableWidget(0, 5);
    m_points->setHorizontalHeaderLabels({QStringLiteral("デバイス"), QStringLiteral("コメント"),
                                         QStringLiteral("判定"), QStringLiteral("フラグ"),
                                         QStringLiteral("備考")});
    m_points->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_points->setSelectionMode(QAbstractItemView::SingleSelection);
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->horizontalHeader()->setStretchLastSection(true);
    m_points->verticalHeader()->hide();

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_operator);
    controls->addWidget(m_mode);
    controls->addWidget(m_scope);
    for (QPushButton *b : {startButton, closeButton, retestButton, exportButton})
        controls->addWidget(b);
    auto *decisions = new QHBoxLayout;
    decisions->addWidget(m_remark, 1);
    for (QPushButton *b : {passButton, failButton, notApplicableButton, skipButton})
        decisions->addWidget(b);
    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("未確認")), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("フラグ")), 0, 1);
    lists->addWidget(new QLabel(QStringLiteral("全点")), 0, 2);
    lists->addWidget(m_neverSeen, 1, 0);
    lists->addWidget(m_flagged, 1, 1);
    lists->addWidget(m_points, 1, 2);
    lists->setColumnStretch(2, 3);
    auto *top = new QHBoxLayout;
    top->addWidget(m_next, 1);
    top->addWidget(m_progress);
    auto *page = new QVBoxLayout(this);
    page->addLayout(controls);
    page->addLayout(top);
    page->addWidget(m_unexpected);
    page->addWidget(m_state);
    page->addLayout(decisions);
    page->addLayout(lists, 1);
    showCheck(nullptr);
}

void CheckPage::showCheck(const CheckSession *check)
{
    const bool open = check && !check->isClosed();
    for (QPushButton *b : {passButton, failButton, notApplicableButton, skipButton, closeButton})
        b->setEnabled(open);
    startButton->setEnabled(!open);
    retestButton->setEnabled(check && check->isClosed());
    exportButton->setEnabled(check != nullptr);
    m_mode->setEnabled(!open);
    m_scope->setEnabled(!open);
    m_neverSeen->clear();
    m_flagged->clear();
    if (!check) {
        m_next->clear();
        m_progress->clear();
        m_state->setText(QStringLiteral("検査なし"));
        m_points->setRowCount(0);
        return;
    }
    const QList<CheckPoint> &points = check->points();
    const int next = check->expected();
    m_next->setText(next >= 0 ? QStringLiteral("次: ") + pointLine(points[next]) : QString());
    m_progress->setText(QStringLiteral("%1 / %2").arg(check->decidedCount()).arg(points.size()));
    m_state->setText(check->isClosed() ? QStringLiteral("終了した検査 (読み取り専用)")
                                       : QStringLiteral("検査中"));
    for (const int p : check->neverSeen())
        m_neverSeen->addItem(pointLine(points[p]));
    for (const int p : check->flagged())
        m_flagged->addItem(points[p].device + u' ' + flagsText(points[p].flags));
    const int chosen = chosenPoint();
    m_points->setRowCount(int(points.size()));
    for (int r = 0; r < points.size(); ++r) {
        const CheckPoint &p = points[r];
        const QStringList texts = {p.device, p.comment, statusText(p.status), flagsText(p.flags), p.remark};
        for (int c = 0; c < texts.size(); ++c) {
            QTableWidgetItem *item = m_points->item(r, c);
            if (!item) m_points->setItem(r, c, item = new QTableWidgetItem);
            item->setText(texts[c]);
        }
    }
    if (chosen >= 0 && chosen < points.size()) m_points->selectRow(chosen);
}

void CheckPage::showUnexpected(const QString &text)
{
    m_unexpected->setText(text);
}

QString CheckPage::operatorName() const
{
    return m_operator->text().trimmed();
}

void CheckPage::setOperatorName(const QString &name)
{
    m_operator->setText(name);
}

QString CheckPage::remark() const
{
    return m_remark->text();
}

void CheckPage::clearRemark()
{
    m_remark->clear();
}

bool CheckPage::guided() const
{
    return m_mode->currentIndex() == 1;
}

int CheckPage::scope() const
{
    return m_scope->currentIndex();
}

int CheckPage::chosenPoint() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_points->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}
