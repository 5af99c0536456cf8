#include "monitor/checkpage.h"

#include "session/checksession.h"
#include "widgets/elidedlabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column
{
    kDevice,
    kLevel,
    kStatus,
    kFlags,
    kComment,
    kRemark,
    kColumns
};

template <typename Label> Label *styled(int pixels, bool bold, const QString &style)
{
    auto *label = new Label;
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(style);
    label->setTextFormat(Qt::PlainText);
    // However long its text, a label never asks the window for more width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

QString pointLine(const CheckPoint &p)
{
    return (p.device + u' ' + p.comment).trimmed();
}

QString levelText(std::optional<bool> level)
{
    return !level ? QStringLiteral("?") : *level ? QStringLiteral("ON") : QStringLiteral("OFF");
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
    openPastButton = new QPushButton(QStringLiteral("開く"));
    m_operator = new QLineEdit;
    m_operator->setPlaceholderText(QStringLiteral("検査者"));
    m_mode = new QComboBox;
    m_mode->addItems({QStringLiteral("自由"), QStringLiteral("順番")});
    m_scope = new QComboBox;
    m_scope->addItems({QStringLiteral("監視中のブロック"), QStringLiteral("コメントのある X と Y"),
                       QStringLiteral("範囲")});
    m_from = new QLineEdit(QStringLiteral("X000"));
    m_to = new QLineEdit(QStringLiteral("X377"));
    for (QLineEdit *edit : {m_from, m_to}) {
        edit->setMaxLength(8);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("X00000")) + 12);
        edit->setEnabled(false);
    }
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this](int scope) {
        m_from->setEnabled(scope == 2);
        m_to->setEnabled(scope == 2);
    });
    m_past = new QComboBox;
    m_past->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_past->setMinimumContentsLength(10);
    m_past->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_remark = new QLineEdit;
    m_remark->setPlaceholderText(QStringLiteral("備考 (不合格には必須)"));
    m_link = styled<QLabel>(20, true, QStringLiteral("color: #ff0000"));
    m_link->setObjectName(QStringLiteral("link"));
    m_state = styled<QLabel>(16, false, QString());
    m_progress = styled<QLabel>(32, true, QStringLiteral("color: #000000"));
    m_progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_named = styled<QLabel>(24, true, QStringLiteral("color: #0000ff"));
    m_named->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_named->setFixedWidth(m_named->fontMetrics().horizontalAdvance(QStringLiteral("選択: ")));
    m_device = styled<QLabel>(kLargePixels, true, QStringLiteral("color: #0000ff"));
    m_device->setObjectName(QStringLiteral("device"));
    // A device name has no descenders: the box is cut to the letters, leaving the room to the table.
    m_device->setFixedHeight(m_device->fontMetrics().capHeight() + kLargePixels / 8);
    m_device->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_comment = styled<ElidedLabel>(28, true, QStringLiteral("color: #0000ff"));
    m_comment->setObjectName(QStringLiteral("comment"));
    m_unexpected = styled<ElidedLabel>(28, true, QStringLiteral("color: #ff0000"));
    m_unexpected->setObjectName(QStringLiteral("unexpected"));
    m_paused = styled<ElidedLabel>(20, true, QStringLiteral("color: #ff0000; background: #ffff00"));
    m_paused->setObjectName(QStringLiteral("paused"));
    // One slot for both, as high as the higher: a pause coming or going moves no button.
    m_notices = new QStackedWidget;
    m_notices->addWidget(m_unexpected);
    m_notices->addWidget(m_paused);
    m_notices->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_noComment = styled<QLabel>(12, false, QString());
    m_neverSeen = new QListWidget;
    m_flagged = new QListWidget;
    for (QListWidget *list : {m_neverSeen, m_flagged}) {
        list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        list->setMinimumHeight(list->fontMetrics().height() * 2);
    }
    m_points = new QTableWidget(0, kColumns);
    m_points->setHorizontalHeaderLabels({QStringLiteral("デバイス"), QStringLiteral("状態"),
                                         QStringLiteral("判定"), QStringLiteral("フラグ"),
                                         QStringLiteral("コメント"), QStringLiteral("備考")});
    m_points->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_points->setSelectionMode(QAbstractItemView::SingleSelection);
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    m_points->horizontalHeader()->setStretchLastSection(true);
    for (const auto &[column, width] : {std::pair{kDevice, 52}, {kLevel, 40}, {kStatus, 84}, {kFlags, 120}})
        m_points->horizontalHeader()->resizeSection(column, width);
    m_points->verticalHeader()->hide();
    m_points->verticalHeader()->setDefaultSectionSize(m_points->fontMetrics().height() + 4);
    connect(m_points, &QTableWidget::cellClicked, this, [this](int row) { Q_EMIT pointChosen(row); });
    connect(m_points, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0) Q_EMIT pointChosen(row);
    });

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_operator, 1);
    controls->addWidget(m_mode);
    controls->addWidget(m_scope);
    controls->addWidget(m_from);
    controls->addWidget(new QLabel(QStringLiteral("–")));
    controls->addWidget(m_to);
    for (QPushButton *b : {startButton, closeButton})
        controls->addWidget(b);
    auto *past = new QHBoxLayout;
    past->addWidget(new QLabel(QStringLiteral("過去の検査")));
    past->addWidget(m_past, 1);
    for (QPushButton *b : {openPastButton, retestButton, exportButton})
        past->addWidget(b);
    auto *status = new QHBoxLayout;
    status->addWidget(m_link, 2);
    status->addWidget(m_state, 2);
    status->addWidget(m_progress, 1);
    auto *large = new QHBoxLayout;
    large->addWidget(m_named, 0, Qt::AlignTop);
    large->addWidget(m_device, 1);
    auto *decisions = new QHBoxLayout;
    decisions->addWidget(m_remark, 1);
    for (QPushButton *b : {passButton, failButton, notApplicableButton, skipButton}) {
        b->setFixedWidth(b->sizeHint().width());
        decisions->addWidget(b);
    }
    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("未確認")), 0, 0);
    lists->addWidget(m_neverSeen, 1, 0);
    lists->addWidget(new QLabel(QStringLiteral("フラグ")), 2, 0);
    lists->addWidget(m_flagged, 3, 0);
    lists->addWidget(m_noComment, 4, 0);
    lists->addWidget(new QLabel(QStringLiteral("全点")), 0, 1);
    lists->addWidget(m_points, 1, 1, 4, 1);
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(1, 3);
    auto *page = new QVBoxLayout(this);
    page->setSpacing(4);
    page->addLayout(controls);
    page->addLayout(past);
    page->addLayout(status);
    page->addLayout(large);
    page->addWidget(m_comment);
    page->addWidget(m_notices);
    page->addLayout(decisions);
    page->addLayout(lists, 1);
    showCheck(nullptr);
}

void CheckPage::showCheck(const CheckSession *check)
{
    m_check = check;
    m_allDirty = true;
    m_dirty.clear();
    m_unexpectedPoint = -1;
    m_unexpected->setFullText(QString());
    const bool open = check && !check->isClosed();
    for (QPushButton *b : {passButton, failButton, notApplicableButton, skipButton, closeButton})
        b->setEnabled(open);
    startButton->setEnabled(!open);
    retestButton->setEnabled(check && check->isClosed());
    exportButton->setEnabled(check != nullptr);
    m_mode->setEnabled(!open);
    m_scope->setEnabled(!open);
    openPastButton->setEnabled(!open);
    if (check) {
        setGuided(check->info().mode == CheckMode::Guided);
        // The boxes say what the check shown covers; a check of the block shown then is its range.
        const QStringList range = check->info().block.split(u'–');
        if (range.size() == 2) {
            setScope(2);
            setRange(range[0], range[1]);
        } else if (check->info().block == kCommentedBlock) {
            setScope(1);
        }
    }
    refresh();
}

void CheckPage::pointChanged(int point)
{
    if (point < 0)
        m_allDirty = true;
    else
        m_dirty.insert(point);
}

void CheckPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void CheckPage::refresh()
{
    // Hidden, the tab costs nothing: what changed meanwhile is shown when it is seen.
    if (!isVisible() || (!m_allDirty && m_dirty.isEmpty())) return;
    const QSignalBlocker quiet(m_points);
    if (!m_check) {
        m_points->setRowCount(0);
    } else if (m_allDirty || m_points->rowCount() != m_check->points().size()) {
        m_points->setRowCount(int(m_check->points().size()));
        for (int r = 0; r < m_check->points().size(); ++r)
            showRow(r);
    } else {
        for (const int r : std::as_const(m_dirty))
            if (r < m_check->points().size()) showRow(r);
    }
    m_allDirty = false;
    m_dirty.clear();
    showSummary();
}

void CheckPage::showRow(int r)
{
    const CheckPoint &p = m_check->points()[r];
    const QStringList texts = {
        p.device, levelText(m_check->level(r)), statusLabel(p.status), flagsLabel(p.flags), p.comment,
        p.remark};
    for (int c = 0; c < kColumns; ++c) {
        QTableWidgetItem *item = m_points->item(r, c);
        if (!item) m_points->setItem(r, c, item = new QTableWidgetItem);
        if (item->text() != texts[c]) item->setText(texts[c]);
    }
}

void CheckPage::showSummary()
{
    m_neverSeen->clear();
    m_flagged->clear();
    if (!m_check) {
        m_named->clear();
        m_device->clear();
        m_comment->setFullText(QString());
        m_progress->clear();
        m_noComment->clear();
        m_state->setText(QStringLiteral("検査なし"));
        return;
    }
    const QList<CheckPoint> &points = m_check->points();
    const int current = m_check->isClosed() ? -1 : m_check->current();
    m_named->setText(m_check->chosen() >= 0                      ? QStringLiteral("選択:")
                     : m_check->info().mode == CheckMode::Guided ? QStringLiteral("次:")
                                                                 : QStringLiteral("対象:"));
    m_named->setVisible(current >= 0);
    m_device->setText(current >= 0 ? points[current].device : QString());
    m_comment->setFullText(current >= 0 ? points[current].comment : QString());
    m_progress->setText(QStringLiteral("%1 / %2").arg(m_check->decidedCount()).arg(points.size()));
    m_state->setText(m_check->isClosed() ? QStringLiteral("終了した検査 (読み取り専用)")
                                         : QStringLiteral("検査中"));
    if (m_unexpectedPoint >= 0 && (m_check->isClosed() || m_unexpectedPoint >= points.size() ||
                                   points[m_unexpectedPoint].isDecided())) {
        m_unexpectedPoint = -1;
        m_unexpected->setFullText(QString());
    }
    for (const int p : m_check->neverSeen())
        m_neverSeen->addItem(pointLine(points[p]));
    // A missing comment is counted, not listed: it would bury the flags that need a look.
    int noComment = 0;
    for (const int p : m_check->flagged()) {
        if (points[p].flags.testFlag(PointFlag::NoComment)) ++noComment;
        const PointFlags flags = points[p].flags & ~PointFlags(PointFlag::NoComment);
        if (flags) m_flagged->addItem(points[p].device + u' ' + flagsLabel(flags));
    }
    m_noComment->setText(noComment ? QStringLiteral("コメントなし: %1 点").arg(noComment) : QString());
}

void CheckPage::showUnexpected(int point, const QString &text)
{
    m_unexpectedPoint = point;
    m_unexpected->setFullText(text);
}

void CheckPage::showPaused(const QString &text)
{
    m_paused->setFullText(text);
    m_notices->setCurrentWidget(text.isEmpty() ? m_unexpected : m_paused);
}

void CheckPage::showLink(const QString &text)
{
    m_link->setText(text);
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

void CheckPage::setRemark(const QString &remark)
{
    m_remark->setText(remark);
}

void CheckPage::clearRemark()
{
    m_remark->clear();
}

bool CheckPage::guided() const
{
    return m_mode->currentIndex() == 1;
}

void CheckPage::setGuided(bool guided)
{
    m_mode->setCurrentIndex(guided ? 1 : 0);
}

int CheckPage::scope() const
{
    return m_scope->currentIndex();
}

QString CheckPage::rangeFrom() const
{
    return m_from->text().trimmed();
}

QString CheckPage::rangeTo() const
{
    return m_to->text().trimmed();
}

void CheckPage::setRange(const QString &from, const QString &to)
{
    m_from->setText(from);
    m_to->setText(to);
}

void CheckPage::setPastChecks(const QStringList &lines)
{
    m_past->clear();
    m_past->addItems(lines);
}

int CheckPage::pastChosen() const
{
    return m_past->currentIndex();
}

void CheckPage::setScope(int scope)
{
    m_scope->setCurrentIndex(scope);
}
