#include "monitoring/chatterwatch.h"

#include "settings/inifile.h"

#include <algorithm>

void ChatterWatch::setRule(const Rule &rule)
{
    m_rule = {std::max(2, rule.changes), std::max(1, rule.seconds)};
    clear();
}

ChatterWatch::Verdict ChatterWatch::change(const QString &device, qint64 ms, const QString &before,
                                           const QString &after)
{
    const qint64 window = qint64(m_rule.seconds) * 1000;
    Device &d = m_devices[device];
    if (d.chattering) {
        if (d.inWindow == 0) d.first = before;
        ++d.inWindow;
        d.last = after;
        return Verdict::Counted;
    }
    d.recent.append(ms);
    d.recent.removeIf([&](qint64 t) { return ms - t >= window; });
    if (d.recent.size() < m_rule.changes) return Verdict::Plain;
    d.chattering = true;
    d.windowStart = ms;
    d.inWindow = 0;
    return Verdict::Started;
}

int ChatterWatch::startedWith(const QString &device) const
{
    const auto it = m_devices.constFind(device);
    return it == m_devices.cend() ? 0 : int(it->recent.size());
}

QList<ChatterWatch::Summary> ChatterWatch::due(qint64 ms)
{
    const qint64 window = qint64(m_rule.seconds) * 1000;
    QList<Summary> summaries;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        Device &d = it.value();
        if (!d.chattering) {
            d.recent.removeIf([&](qint64 t) { return ms - t >= window; });
            it = d.recent.isEmpty() ? m_devices.erase(it) : std::next(it);
            continue;
        }
        if (ms - d.windowStart < window) {
            ++it;
            continue;
        }
        const bool goesOn = d.inWindow >= m_rule.changes;
        if (d.inWindow > 0 || !goesOn) summaries.append({it.key(), d.inWindow, goesOn, d.first, d.last});
        if (!goesOn) {
            it = m_devices.erase(it);
            continue;
        }
        d.windowStart = ms;
        d.inWindow = 0;
        ++it;
    }
    std::sort(summaries.begin(), summaries.end(),
              [](const Summary &a, const Summary &b) { return a.device < b.device; });
    return summaries;
}

void ChatterWatch::clear()
{
    m_devices.clear();
}

bool ChatterWatch::isChattering(const QString &device) const
{
    const auto it = m_devices.constFind(device);
    return it != m_devices.cend() && it->chattering;
}

ChatterWatch::Rule chatterRule(const IniFile &ini)
{
    ChatterWatch::Rule rule;
    const auto positive = [&ini](const char *key, int fallback, int most) {
        bool ok = false;
        const int value = ini.readString(QStringLiteral("Journal"), QLatin1String(key)).trimmed().toInt(&ok);
        return ok && value > 0 ? std::min(value, most) : fallback;
    };
    rule.changes = std::max(2, positive("ChatterChanges", rule.changes, 1000));
    rule.seconds = positive("ChatterSeconds", rule.seconds, 3600);
    return rule;
}
