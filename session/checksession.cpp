#include "session/checksession.h"

#include "base/error.h"
#include "numbering/numbering.h"

#include <algorithm>
#include <utility>

namespace {

// Flags that want a person's eye: seeing on and off does not pass a point that has one.
constexpr PointFlags kDoubtful =
    PointFlags(PointFlag::Unexpected) | PointFlag::Chatter | PointFlag::NoResponse;

QString normalName(const QString &device, bool fx)
{
    return shownDeviceName(device.trimmed(), fx);
}

} // namespace

CheckSession::CheckSession(CheckInfo info, QList<CheckPoint> points)
    : m_info(std::move(info)), m_points(std::move(points)), m_levels(m_points.size()),
      m_onSince(m_points.size())
{
    for (auto &[output, input] : m_info.pairs) {
        output = normalName(output, m_info.fx);
        input = normalName(input, m_info.fx);
    }
    m_unknownLevels = int(m_points.size());
    m_devices.resize(m_points.size());
    for (int i = 0; i < m_points.size(); ++i) {
        m_index.insert(m_points[i].device, i);
        if (const std::optional<BitDevice> d = parseBitDevice(m_points[i].device, m_info.fx)) {
            m_devices[i] = {d->letter, d->number};
            m_byDevice.insert(m_devices[i], i);
        }
        if (m_points[i].comment.trimmed().isEmpty()) m_points[i].flags |= PointFlag::NoComment;
    }
    for (int i = 0; i < m_points.size() && m_expected < 0; ++i)
        if (!m_points[i].isDecided()) m_expected = i;
}

void CheckSession::requireOpen() const
{
    if (isClosed()) throw Error(QStringLiteral("The check is closed; it can only be read."));
}

void CheckSession::requirePoint(int point) const
{
    if (point < 0 || point >= m_points.size()) throw Error(QStringLiteral("No point is chosen."));
}

void CheckSession::changed(int point)
{
    if (onChange) onChange(point);
}

QList<CheckEvent> CheckSession::observe(const CheckTick &tick)
{
    QList<CheckEvent> events;
    if (isClosed() || !tick.watched.readSucceeded()) return events;
    const bool resync = std::exchange(m_resync, false);
    // The changes found between good reads, of every point watched, whatever block is shown.
    for (const DeviceChange &change : tick.watched.changes()) {
        const bool on = change.after != 0;
        // Any input read may answer an output set by hand, a point of the check or not.
        if (!resync && !change.afterGap && change.device.letters == u"X" && !m_waiting.isEmpty()) {
            const QString input = bitName(change.device.letters, change.device.number, 0, m_info.fx);
            m_waiting.removeIf([&](const Waiting &w) { return isAnswer(w.output, input); });
        }
        const bool answers = change.device.letters == u"X" && isAwaitedAnswer(change.device, tick.ms);
        const int p = m_byDevice.value(change.device, -1);
        if (p < 0 || resync || !m_levels[p] || *m_levels[p] == on) continue;
        const bool counts = !change.afterGap;
        // A point already decided, or the one chosen to work on, moves as expected: the engineer lets go
        // of a button just confirmed, or works the point in large type.
        if (counts && m_info.mode == CheckMode::Guided && m_expected >= 0 && p != m_expected &&
            !m_points[p].isDecided() && p != m_chosen && !answers) {
            flag(m_expected, PointFlag::Unexpected);
            flag(p, PointFlag::Unexpected);
            events.append({CheckEvent::Kind::Unexpected, p});
        }
        record(p, on, counts, tick, events);
    }
    // Where points stand: a point's first read is no change, and one that is not where the check last saw
    // it changed while nobody watched.
    for (int p = 0; p < m_points.size(); ++p) {
        if (m_devices[p].letters.isEmpty()) continue;
        const WatchedValues::Word *word = tick.watched.word(m_devices[p]);
        if (!word || !word->readNow) continue;
        const bool on = (word->value >> (m_devices[p].number % 16)) & 1;
        if (!m_levels[p]) {
            m_levels[p] = on;
            --m_unknownLevels;
            changed(p);
        } else if ((word->firstRead || resync) && *m_levels[p] != on) {
            record(p, on, false, tick, events);
        }
    }
    return events;
}

void CheckSession::record(int p, bool on, bool counts, const CheckTick &tick, QList<CheckEvent> &events)
{
    CheckPoint &point = m_points[p];
    m_levels[p] = on;
    point.lastChange = tick.utc;
    if (!counts) {
        m_onSince[p].reset();
        point.flags |= PointFlag::SeenAfterGap;
        changed(p);
        return;
    }
    if (on) {
        ++point.onCount;
        if (!point.firstOn.isValid()) point.firstOn = tick.utc;
        m_onSince[p] = tick.ms;
    } else {
        ++point.offCount;
        if (!point.firstOff.isValid()) point.firstOff = tick.utc;
        if (m_onSince[p]) {
            const qint64 onFor = tick.ms - *m_onSince[p];
            if (!point.shortestOnMs || onFor < *point.shortestOnMs) point.shortestOnMs = onFor;
        }
        m_onSince[p].reset();
    }
    if (!point.isDecided())
        point.status = point.onCount > 0 && point.offCount > 0 ? PointStatus::SeenOnOff
                       : point.onCount > 0                     ? PointStatus::SeenOn
                                                               : PointStatus::New;
    if (!point.isDecided()) {
        m_lastMoved = p;
        m_moves.append({p, tick.ms});
    }
    changed(p);
    if (point.status == PointStatus::SeenOnOff && m_info.autoPass && !(point.flags & kDoubtful))
        decide(p, PointStatus::Pass, QString(), kAutoConfirmer, tick.utc, events);
}

void CheckSession::flag(int p, PointFlag flag)
{
    CheckPoint &point = m_points[p];
    if (point.flags.testFlag(flag)) return;
    point.flags |= flag;
    // A pass nobody gave does not stand against a doubt.
    if (kDoubtful.testFlag(flag) && point.status == PointStatus::Pass &&
        point.confirmedBy == kAutoConfirmer) {
        point.status = PointStatus::SeenOnOff;
        point.confirmedBy.clear();
        point.confirmedAt = QDateTime();
    }
    changed(p);
}

void CheckSession::noteChatter(const QString &device)
{
    const int p = indexOf(device);
    if (p >= 0 && !isClosed()) flag(p, PointFlag::Chatter);
}

void CheckSession::noteOutputWritten(const QString &device, bool on, qint64 ms)
{
    const QString output = normalName(device, m_info.fx);
    if (isClosed() || !output.startsWith(u'Y')) return;
    m_written.append({output, ms + m_info.responseMs});
    if (on) m_waiting.append({output, ms + m_info.responseMs});
}

bool CheckSession::isAwaitedAnswer(const WatchedDevice &input, qint64 ms) const
{
    const QString name = bitName(input.letters, input.number, 0, m_info.fx);
    return std::any_of(m_written.cbegin(), m_written.cend(),
                       [&](const Waiting &w) { return w.deadline >= ms && isAnswer(w.output, name); });
}

QList<QString> CheckSession::answeringInputs() const
{
    QList<QString> inputs;
    for (const auto &pair : m_info.pairs)
        inputs.append(pair.second);
    return inputs;
}

bool CheckSession::isAnswer(const QString &output, const QString &input) const
{
    bool paired = false;
    for (const auto &[out, in] : m_info.pairs) {
        if (out != output) continue;
        if (in == input) return true;
        paired = true;
    }
    return !paired;
}

QList<CheckEvent> CheckSession::advanceTime(qint64 ms)
{
    QList<CheckEvent> events;
    for (const Waiting &w : std::as_const(m_waiting)) {
        if (w.deadline > ms) continue;
        const int p = indexOf(w.output);
        if (p >= 0) flag(p, PointFlag::NoResponse);
        events.append({CheckEvent::Kind::NoResponse, p});
    }
    m_waiting.removeIf([ms](const Waiting &w) { return w.deadline <= ms; });
    m_written.removeIf([ms](const Waiting &w) { return w.deadline < ms; });
    return events;
}

void CheckSession::decide(int p, PointStatus status, const QString &remark, const QString &by,
                          const QDateTime &at, QList<CheckEvent> &events)
{
    CheckPoint &point = m_points[p];
    point.status = status;
    point.remark = QString(remark).replace(u'\r', u' ').replace(u'\n', u' ').trimmed();
    point.confirmedBy = by;
    point.confirmedAt = at.toUTC();
    m_moves.clear();
    if (p == m_chosen) m_chosen = -1;
    changed(p);
    if (m_info.mode == CheckMode::Guided && p == m_expected) moveExpected(p, events);
}

QList<CheckEvent> CheckSession::pass(int point, const QString &remark, const QString &by, const QDateTime &at)
{
    requireOpen();
    requirePoint(point);
    QList<CheckEvent> events;
    decide(point, PointStatus::Pass, remark, by, at, events);
    return events;
}

QList<CheckEvent> CheckSession::fail(int point, const QString &remark, const QString &by, const QDateTime &at)
{
    requireOpen();
    requirePoint(point);
    if (remark.trimmed().isEmpty()) throw Error(QStringLiteral("A failed point needs a remark."));
    QList<CheckEvent> events;
    decide(point, PointStatus::Fail, remark, by, at, events);
    return events;
}

QList<CheckEvent> CheckSession::notApplicable(int point, const QString &remark, const QString &by,
                                              const QDateTime &at)
{
    requireOpen();
    requirePoint(point);
    QList<CheckEvent> events;
    decide(point, PointStatus::NotApplicable, remark, by, at, events);
    return events;
}

QList<CheckEvent> CheckSession::skip()
{
    requireOpen();
    QList<CheckEvent> events;
    if (m_info.mode == CheckMode::Guided && m_expected >= 0) moveExpected(m_expected, events);
    return events;
}

void CheckSession::moveExpected(int from, QList<CheckEvent> &events)
{
    const int n = m_points.size();
    int next = -1;
    for (int step = 1; step <= n && next < 0; ++step)
        if (!m_points[(from + step) % n].isDecided()) next = (from + step) % n;
    if (next == m_expected) return;
    m_expected = next;
    events.append({CheckEvent::Kind::Next, next});
    changed(-1);
}

void CheckSession::setOperatorName(const QString &name)
{
    requireOpen();
    m_info.operatorName = name.trimmed();
    changed(-1);
}

void CheckSession::close(const QDateTime &at)
{
    requireOpen();
    m_info.closed = at.toUTC();
    m_waiting.clear();
    m_written.clear();
    changed(-1);
}

int CheckSession::current() const
{
    if (m_chosen >= 0) return m_chosen;
    if (m_info.mode == CheckMode::Guided) return m_expected;
    return m_lastMoved >= 0 && !m_points[m_lastMoved].isDecided() ? m_lastMoved : -1;
}

void CheckSession::choose(int point)
{
    m_chosen = point >= 0 && point < m_points.size() && !m_points[point].isDecided() ? point : -1;
}

QList<int> CheckSession::recentlyMoved(qint64 ms, qint64 withinMs) const
{
    QList<int> points;
    for (auto it = m_moves.crbegin(); it != m_moves.crend() && ms - it->ms <= withinMs; ++it)
        if (!points.contains(it->point) && !m_points[it->point].isDecided()) points.prepend(it->point);
    return points;
}

int CheckSession::decidedCount() const
{
    return int(
        std::count_if(m_points.cbegin(), m_points.cend(), [](const CheckPoint &p) { return p.isDecided(); }));
}

QList<int> CheckSession::neverSeen() const
{
    QList<int> list;
    for (int i = 0; i < m_points.size(); ++i)
        if (m_points[i].onCount == 0 && m_points[i].offCount == 0 && !m_points[i].isDecided()) list.append(i);
    return list;
}

QList<int> CheckSession::flagged() const
{
    QList<int> list;
    for (int i = 0; i < m_points.size(); ++i)
        if (m_points[i].flags) list.append(i);
    return list;
}

void CheckSession::restore(int point, const CheckPoint &state, std::optional<bool> level)
{
    requirePoint(point);
    m_points[point] = state;
    if (m_levels[point].has_value() != level.has_value()) m_unknownLevels += level ? -1 : 1;
    m_levels[point] = level;
}

void CheckSession::restoreInfo(const CheckInfo &info)
{
    m_info = info;
}

CheckInfo retestInfo(const CheckInfo &old, const QString &id, const QDateTime &started)
{
    CheckInfo info = old;
    info.id = id;
    info.retestOf = old.id;
    info.started = started.toUTC();
    info.closed = QDateTime();
    return info;
}

QList<CheckPoint> retestPoints(const CheckInfo &old, const QList<CheckPoint> &points)
{
    QList<CheckPoint> again;
    for (const CheckPoint &p : points)
        if (p.status != PointStatus::Pass) again.append(p);
    if (again.isEmpty()) again = points;
    for (CheckPoint &p : again)
        p = CheckPoint{p.device, p.comment, PointStatus::New, {}, {}, {}, 0, 0, {}, {}, {}, {}, {}, old.id};
    return again;
}
