#include "monitor/journalfeed.h"

#include "base/clock.h"
#include "monitor/datastateview.h"
#include "monitor/journalpage.h"
#include "monitoring/polltick.h"
#include "plc/plcstatus.h"
#include "speech/speaker.h"
#include "widgets/handlers.h"

#include <QLabel>

namespace {

constexpr int kKeepEveryMs = 250;

QString bitText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

JournalFeed::JournalFeed(const Handlers &handlers, std::unique_ptr<Journal> journal, Clock &clock,
                         Speaker &speaker, CommentLookup comment, const Where &where, QObject *parent)
    : QObject(parent), m_handlers(handlers), m_journal(std::move(journal)), m_clock(clock),
      m_speaker(speaker), m_comment(std::move(comment)), m_page(new JournalPage(handlers)),
      m_view(std::make_unique<DataStateView>(where.largeDisplay, where.heartbeat, where.bitMap))
{
    connect(m_page, &JournalPage::deviceChosen, this, &JournalFeed::deviceChosen);
    m_journal->onRow = [this](const JournalRow &row) { m_page->model().append(row); };
    // Told outside whatever handler was writing, once until writing works again.
    m_journal->onError = [this](const QString &message) {
        QTimer::singleShot(0, this,
                           [this, message] { m_handlers.dialogs()->error(m_page->window(), message); });
    };
    m_timer.setInterval(kKeepEveryMs);
    m_handlers.on(&m_timer, &QTimer::timeout, [this] { keep(); });
    m_timer.start();
}

JournalFeed::~JournalFeed() = default;

DataState JournalFeed::state() const
{
    return m_view->state();
}

void JournalFeed::opened(int station, int status, std::chrono::milliseconds timeout)
{
    // One read serves the tab, shown per station, and the first successful open of a station in a run.
    const bool show = station != m_journal->station();
    const bool firstOpen = status == 0 && !m_openedStations.contains(station);
    if (show || firstOpen) {
        if (show) m_journal->setStation(station);
        const QList<JournalRow> rows = Journal::readRows(m_journal->stationFiles(station));
        if (show) m_page->showRows(rows);
        if (firstOpen) {
            m_openedStations.insert(station);
            Q_EMIT stationOpened(station, rows);
        }
    }
    m_freshness.setTimeout(timeout);
    if (status == 0)
        m_freshness.opened(m_clock.elapsed());
    else
        m_freshness.openFailed(plcStatusText(status));
    updateState();
}

void JournalFeed::closed()
{
    // Closing on purpose is no lost link.
    m_freshness.closed();
    m_wasCurrent = m_lost = false;
    updateState();
}

void JournalFeed::tick(const PollTick &tick)
{
    if (tick.readSucceeded())
        m_freshness.readSucceeded(m_clock.elapsed());
    else
        m_freshness.readFailed(tick.poll.failedStatus);
    updateState();
    for (const Edge &edge : tick.poll.edges)
        recordChange(tick.block.deviceName(edge.flag), edge.rising, edge.afterGap, tick.ms);
}

void JournalFeed::recordChange(const QString &device, bool rising, bool afterGap, qint64 ms)
{
    const QString comment = m_comment(device);
    const QString before = bitText(!rising);
    const QString after = bitText(rising);
    switch (m_chatter.change(device, ms, before, after)) {
    case ChatterWatch::Verdict::Plain:
        m_journal->record(device, before, after, JournalSource::kPlc,
                          afterGap ? JournalCause::kSeenAfterGap : JournalCause::kPoll, comment);
        break;
    case ChatterWatch::Verdict::Started:
        m_journal->record(device, before, after, JournalSource::kPlc,
                          QStringLiteral("%1 %2/%3s")
                              .arg(JournalCause::kChatter)
                              .arg(m_chatter.startedWith(device))
                              .arg(m_chatter.rule().seconds),
                          comment);
        Q_EMIT chattering(device);
        break;
    case ChatterWatch::Verdict::Counted:
        break;
    }
}

void JournalFeed::keep()
{
    updateState();
    for (const ChatterWatch::Summary &s : m_chatter.due(m_clock.elapsed()))
        if (s.changes > 0)
            m_journal->record(s.device, s.first, s.last, JournalSource::kPlc,
                              QStringLiteral("%1 %2/%3s")
                                  .arg(JournalCause::kChatter)
                                  .arg(s.changes)
                                  .arg(m_chatter.rule().seconds),
                              m_comment(s.device));
    m_journal->tick();
}

void JournalFeed::blockSelected(const QString &before, const QString &after, const QString &source)
{
    m_journal->record(QString(), before, after, source, JournalCause::kBlockSelected);
}

void JournalFeed::record(const JournalEntry &entry)
{
    JournalEntry row = entry;
    if (row.comment.isEmpty() && !row.device.isEmpty()) row.comment = m_comment(row.device);
    m_journal->record(row);
}

void JournalFeed::updateState()
{
    const qint64 now = m_clock.elapsed();
    const DataState state = m_freshness.state(now);
    const QString reason = m_freshness.reason(now);
    m_view->show(state, dataStateMark(state, m_freshness.age(now), reason));
    const bool lost = state == DataState::LastKnown || state == DataState::NoConnection;
    if (m_wasCurrent && !m_lost && lost) {
        m_lost = true;
        Q_EMIT linkLost();
        m_journal->record(QString(), QString(), QString(), JournalSource::kPlc, JournalCause::kLinkLost,
                          reason);
        m_speaker.announce(QStringLiteral("通信断"));
    } else if (m_lost && state == DataState::Current) {
        m_lost = false;
        Q_EMIT linkBack();
        m_journal->record(QString(), QString(), QString(), JournalSource::kPlc, JournalCause::kLinkBack);
        m_speaker.announce(QStringLiteral("通信復帰"));
    }
    m_wasCurrent = m_wasCurrent || state == DataState::Current;
}
