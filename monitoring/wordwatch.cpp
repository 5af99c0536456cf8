#include "monitoring/wordwatch.h"

#include "plc/plcaccess.h"

#include <QSet>

size_t qHash(const WatchedDevice &device, size_t seed)
{
    return qHashMulti(seed, device.letters, device.number);
}

std::optional<WatchedDevice> watchedDevice(const QString &name, bool fx)
{
    if (const std::optional<BitDevice> xy = parseBitDevice(name, fx))
        return WatchedDevice{xy->letter, xy->number};
    const QString text = name.trimmed().toUpper();
    if (text.size() < 2 || (text.front() != u'M' && text.front() != u'D')) return std::nullopt;
    bool ok = false;
    const int number = text.mid(1).toInt(&ok, 10);
    if (!ok || number < 0 || !text.mid(1).front().isDigit()) return std::nullopt;
    return WatchedDevice{text.left(1), number};
}

std::optional<qint32> WatchedValues::value(const WatchedDevice &device) const
{
    const Word *w = word(device);
    if (!w || !w->known) return std::nullopt;
    if (!device.isBitDevice()) return qint32(qint16(w->value));
    return (w->value >> (device.number % 16)) & 1;
}

const WatchedValues::Word *WatchedValues::word(const WatchedDevice &device) const
{
    if (!m_words) return nullptr;
    const auto it = m_words->constFind(WatchedDevice{device.letters, device.wordStart()});
    return it == m_words->cend() ? nullptr : &*it;
}

QList<std::pair<WatchedDevice, WatchedValues::Word>> WatchedValues::words() const
{
    QList<std::pair<WatchedDevice, Word>> all;
    if (!m_words || !m_order) return all;
    for (const WatchedDevice &start : *m_order)
        all.append({start, m_words->value(start)});
    return all;
}

void WordWatch::watch(const QList<WatchedDevice> &devices)
{
    QSet<WatchedDevice> starts;
    QList<WordRange> ranges;
    for (const WatchedDevice &d : devices) {
        const WatchedDevice start{d.letters, d.wordStart()};
        if (starts.contains(start)) continue;
        starts.insert(start);
        ranges.append({start.letters, start.number, 1});
    }
    ReadPlan plan(ranges);
    if (plan == m_plan) return;
    m_plan = std::move(plan);
    // A list of its own: ticks taken before still point at the old one.
    m_words = std::make_shared<QList<WatchedDevice>>();
    for (const WordRange &r : m_plan.ranges())
        for (int w = 0; w < r.words; ++w)
            m_words->append({r.letters, r.first + (r.isBitDevice() ? 16 : 1) * w});
    // A word that stays watched keeps what is known of it.
    m_states.removeIf([&](const auto &it) { return !starts.contains(it.key()); });
}

WatchedValues WordWatch::read(PlcAccess &plc)
{
    QList<qint16> data(m_plan.wordCount());
    const int status = m_plan.isEmpty() ? 0 : plc.ReadDevicePlan(m_plan, data.data());
    return take(data.constData(), status);
}

WatchedValues WordWatch::take(const qint16 *data, int status)
{
    WatchedValues values;
    values.m_status = status;
    auto words = std::make_shared<QHash<WatchedDevice, WatchedValues::Word>>();
    words->reserve(m_words->size());
    for (int i = 0; i < m_words->size(); ++i) {
        const WatchedDevice &start = m_words->at(i);
        State &state = m_states[start];
        WatchedValues::Word word;
        if (status == 0) {
            const quint16 now = quint16(data[i]);
            word.readNow = true;
            word.firstRead = !state.known;
            word.continuous = state.known && !state.stale;
            if (state.known && now != state.value) {
                if (start.isBitDevice()) {
                    for (int b = 0; b < 16; ++b)
                        if (((now ^ state.value) >> b) & 1)
                            values.m_changes.append({{start.letters, start.number + b},
                                                     qint32((state.value >> b) & 1),
                                                     qint32((now >> b) & 1),
                                                     state.stale});
                } else {
                    values.m_changes.append({start, qint16(state.value), qint16(now), state.stale});
                }
            }
            state = {now, true, false};
        } else if (state.known) {
            state.stale = true;
        }
        word.value = state.value;
        word.known = state.known;
        words->insert(start, word);
    }
    values.m_words = std::move(words);
    values.m_order = m_words;
    return values;
}

void WordWatch::forget()
{
    m_states.clear();
}
