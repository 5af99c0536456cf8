#include "monitor/journalfeed.h"

#include "base/clock.h"
#include "monitor/datastateview.h"
#include "monitor/journalpage.h"
#include "monitoring/polltick.h"
#include "plc/plcstatus.h"
#include "speech/speaker.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

#include <QLabel>

namespace {

constexpr int kKeepEveryMs = 250;
// A write of ours that the polling has not confirmed by then is no longer waited for.
constexpr qint64 kConfirmWithinMs = 2000;

bool isWriteOfOurs(const QString &cause)
{
    return cause == JournalCause::kManualInversion || cause == JournalCause::kRemoteWrite ||
           cause == JournalCause::kPulse || cause == JournalCause::kRestore;
}

} // namespace

JournalFeed::JournalFeed(const Handlers &handlers, PollTimer &poll, std::unique_ptr<Journal> journal,
                         Clock &clock, Speaker &speaker, CommentLookup comment, const Where &where,
                         QObject *parent)
    : QObject(parent), m_handlers(handlers), m_poll(poll), m_journal(std::move(journal)), m_clock(clock),
      m_speaker(speaker), m_comment(std::move(comment)), m_page(new JournalPage(handlers)),
      m_view(std::make_unique<DataStateView>(where.largeDisplay, where.heartbeat, where.bitMap))
{
    connect(m_page, &JournalPage::deviceChosen, this, &JournalFeed::deviceChosen);
    connect(m_page, &JournalPage::loaded, this, [this](const QList<JournalRow> &sinceCleanEnd) {
        if (m_offerDue < 0 || m_offerDue != m_journal->station()) return;
        m_offerDue = -1;
        Q_EMIT stationOpened(m_journal->station(), sinceCleanEnd, m_identity);
    });
    m_journal->onRow = [this](const JournalRow &row) { m_page->model().append(row); };
    // Told outside whatever handler was writing, once until writing works again.
    m_journal->onError = [this](const QString &message) {
        m_poll.afterTick(this, [this, message] { m_handlers.dialogs()->error(m_page->window(), message); });
    };
    m_timer.setInterval(kKeepEveryMs);
    m_handlers.on(&m_timer, &QTimer::timeout, [this] { keep(); });
    m_timer.start();
}

JournalFeed::~JournalFeed()
{
    // Its handlers and loader must not outlive the feed that answers them.
    delete m_page.data();
}

JournalPage *JournalFeed::page() const
{
    return m_page;
}

DataState JournalFeed::state() const
{
    return m_view->state();
}

void JournalFeed::write(const QString &device, const QString &before, const QString &after,
                        const QString &source, const QString &cause, const QString &comment)
{
    m_journal->record(device, before, after, source, cause, comment);
}

void JournalFeed::opened(int station, int status, std::chrono::milliseconds timeout, const QString &identity)
{
    // One read serves the tab, shown per station, and the first successful open of a station in a run.
    const bool show = station != m_journal->station();
    const bool firstOpen = status == 0 && !m_openedStations.contains(station);
    if (show) m_journal->setStation(station);
    if (!m_startedStations.contains(station)) {
        m_startedStations.insert(station);
        write({}, {}, {}, JournalSource::kPc, JournalCause::kProgramStart);
    }
    if (firstOpen) {
        m_openedStations.insert(station);
        m_offerDue = station;
    }
    if (show || firstOpen) m_page->load(m_journal->folder(), station);
    m_identity = identity;
    m_freshness.setTimeout(timeout);
    m_wasCurrent = m_lost = m_reconnecting = false;
    m_chatter.clear();
    m_written.clear();
    if (status == 0) {
        m_freshness.opened(station);
        // Said with the CPU name, which the first tick reads.
        m_openRowDue = true;
    } else {
        m_freshness.openFailed(station, status);
        m_openRowDue = false;
        write({}, {}, {}, JournalSource::kPc, JournalCause::kPlcOpen,
              identity + QStringLiteral("; ") + plcStatusText(status));
    }
    updateState();
}

void JournalFeed::closed()
{
    // A read begun at the open that has not ended would offer, for a station no longer open, devices as they
    // stood before this session changed and restored them.
    m_offerDue = -1;
    m_freshness.closed();
    m_wasCurrent = m_lost = m_reconnecting = m_openRowDue = false;
    write({}, {}, {}, JournalSource::kPc, JournalCause::kPlcClose);
    updateState();
}

void JournalFeed::programStopping()
{
    if (m_journal->station() >= 0) write({}, {}, {}, JournalSource::kPc, JournalCause::kProgramStop);
}

void JournalFeed::tick(const PollTick &tick)
{
    m_page->setFxNumbering(tick.block.fx);
    if (m_openRowDue) {
        m_openRowDue = false;
        write({}, {}, tick.cpuName, JournalSource::kPc, JournalCause::kPlcOpen, m_identity);
    }
    if (!tick.readSucceeded()) {
        m_freshness.readFailed(tick.poll.failedWord >= 0 ? tick.poll.failedStatus : tick.watched.status(),
                               m_clock.elapsed());
        updateState();
        return;
    }
    m_freshness.readSucceeded(m_clock.elapsed());
    // After a reconnect the values are where things stand now: what changed meanwhile cannot be told.
    const bool baseline = m_reconnecting;
    m_reconnecting = false;
    updateState();
    recordFirstRead(tick, baseline);
    if (baseline) return;
    for (const DeviceChange &change : tick.watched.changes())
        recordChange(deviceName(change.device, tick.block.fx), change.before, change.after, change.afterGap,
                     tick.ms);
}

void JournalFeed::recordFirstRead(const PollTick &tick, bool everyWord)
{
    QStringList on;
    bool first = false;
    for (const auto &[start, word] : tick.watched.words()) {
        if (!word.readNow || !(everyWord || word.firstRead) || !start.isBitDevice()) continue;
        first = true;
        for (int b = 0; b < 16; ++b)
            if ((word.value >> b) & 1)
                on.append(deviceName({start.letters, start.number + b}, tick.block.fx));
    }
    if (first) write({}, {}, on.join(u' '), JournalSource::kPlc, JournalCause::kFirstRead);
}

void JournalFeed::recordChange(const QString &device, qint32 before, qint32 after, bool afterGap, qint64 ms)
{
    const QString old = QString::number(before);
    const QString now = QString::number(after);
    // A write of ours that the read confirms is the write's row alone.
    if (const auto it = m_written.constFind(device); it != m_written.cend()) {
        const bool confirms = it->value == now;
        m_written.erase(it);
        if (confirms) return;
    }
    switch (m_chatter.change(device, ms, old, now)) {
    case ChatterWatch::Verdict::Plain:
        write(device, old, now, JournalSource::kPlc,
              afterGap ? JournalCause::kSeenAfterGap : JournalCause::kPoll, m_comment(device));
        break;
    case ChatterWatch::Verdict::Started:
        write(device, old, now, JournalSource::kPlc,
              QStringLiteral("%1 %2/%3s")
                  .arg(JournalCause::kChatter)
                  .arg(m_chatter.startedWith(device))
                  .arg(m_chatter.rule().seconds),
              m_comment(device));
        Q_EMIT chattering(device);
        break;
    case ChatterWatch::Verdict::Counted:
        break;
    }
}

void JournalFeed::keep()
{
    updateState();
    const qint64 now = m_clock.elapsed();
    for (const ChatterWatch::Summary &s : m_chatter.due(now))
        if (s.changes > 0)
            write(s.device, s.first, s.last, JournalSource::kPlc,
                  QStringLiteral("%1 %2/%3s")
                      .arg(JournalCause::kChatter)
                      .arg(s.changes)
                      .arg(m_chatter.rule().seconds),
                  m_comment(s.device));
    m_written.removeIf([now](const auto &it) { return now - it.value().ms > kConfirmWithinMs; });
    m_journal->tick();
}

void JournalFeed::blockSelected(const QString &before, const QString &after, const QString &source)
{
    write({}, before, after, source, JournalCause::kBlockSelected);
}

void JournalFeed::record(const JournalEntry &entry)
{
    JournalEntry row = entry;
    if (row.comment.isEmpty() && !row.device.isEmpty()) row.comment = m_comment(row.device);
    if (isWriteOfOurs(row.cause) && !row.device.isEmpty())
        m_written.insert(row.device, {row.newValue, m_clock.elapsed()});
    m_journal->record(row);
}

void JournalFeed::updateState()
{
    const qint64 now = m_clock.elapsed();
    const DataState state = m_freshness.state(now);
    const int reason = m_freshness.reason(now);
    const QString mark =
        dataStateMark(state, m_freshness.age(now), reason ? plcStatusScreenText(reason) : QString());
    m_view->show(state, mark);
    if (mark != m_mark) {
        m_mark = mark;
        Q_EMIT linkShown(mark);
    }
    if (state == DataState::NoConnection) m_reconnecting = true;
    const bool lost = state == DataState::LastKnown || state == DataState::NoConnection;
    if (m_wasCurrent && !m_lost && lost) {
        m_lost = true;
        Q_EMIT linkLost();
        write({}, {}, {}, JournalSource::kPlc, JournalCause::kLinkLost, plcStatusText(reason));
        m_speaker.announce(QStringLiteral("通信断"));
    } else if (m_lost && state == DataState::Current) {
        m_lost = false;
        Q_EMIT linkBack();
        write({}, {}, {}, JournalSource::kPlc, JournalCause::kLinkBack);
        m_speaker.announce(QStringLiteral("通信復帰"));
    }
    m_wasCurrent = m_wasCurrent || state == DataState::Current;
}
