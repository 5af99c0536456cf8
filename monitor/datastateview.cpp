#include "monitor/datastateview.h"

#include "monitoring/bitmaplook.h"
#include "widgets/designfonts.h"
#include "widgets/stringgrid.h"

#include <QLabel>

namespace {

constexpr int kMarkInset = 4;

} // namespace

DataStateView::DataStateView(QWidget *largeDisplay, QLabel *heartbeat, StringGrid *bitMap)
    : m_mark(new QLabel(largeDisplay->parentWidget())), m_heartbeat(heartbeat), m_bitMap(bitMap)
{
    m_mark->setObjectName(QStringLiteral("DataStateMark"));
    QFont font = m_mark->font();
    font.setPixelSize(24);
    font.setBold(true);
    m_mark->setFont(font);
    m_mark->setMargin(4);
    m_mark->move(largeDisplay->pos() + QPoint(kMarkInset, kMarkInset));
    m_mark->hide();
}

void DataStateView::show(DataState state, const QString &mark)
{
    const bool changed = state != m_state;
    m_state = state;
    m_mark->setText(mark);
    if (mark.isEmpty()) {
        m_mark->hide();
    } else {
        // Red is the alarm; a session stopped on purpose or not yet read is only said, in grey.
        const Rgb ground = state == DataState::NoConnection ? Colour::kRed
                           : state == DataState::LastKnown  ? Colour::kOrange
                                                            : Colour::kSilver;
        const Rgb ink = state == DataState::NoConnection ? Colour::kWhite : Colour::kBlack;
        m_mark->setStyleSheet(QStringLiteral("background-color: #%1; color: #%2;")
                                  .arg(ground, 6, 16, QChar(u'0'))
                                  .arg(ink, 6, 16, QChar(u'0')));
        m_mark->adjustSize();
        m_mark->raise();
        m_mark->show();
    }
    setFontColor(m_heartbeat, QColor(QRgb(heartbeatColour(state))));
    if (changed) m_bitMap->viewport()->update();
}

QString DataStateView::markText() const
{
    return m_mark->text();
}

bool DataStateView::markVisible() const
{
    return !m_mark->isHidden();
}
