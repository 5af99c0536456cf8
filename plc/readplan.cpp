#include "plc/readplan.h"

#include <QHash>

#include <algorithm>

bool WordRange::isBitDevice() const
{
    return letters != u"D";
}

ReadPlan::ReadPlan(const QList<WordRange> &ranges)
{
    QList<WordRange> sorted;
    for (WordRange r : ranges) {
        if (r.words <= 0 || r.first < 0) continue;
        r.letters = r.letters.toUpper();
        if (r.isBitDevice()) {
            // A bit device's words begin at multiples of 16: widen to whole words.
            const int end = r.end();
            r.first -= r.first % 16;
            r.words = (end - r.first + 15) / 16;
        }
        sorted.append(r);
    }
    std::sort(sorted.begin(), sorted.end(), [](const WordRange &a, const WordRange &b) {
        return std::tie(a.letters, a.first) < std::tie(b.letters, b.first);
    });
    for (const WordRange &r : sorted) {
        if (!m_ranges.isEmpty() && m_ranges.last().letters == r.letters && m_ranges.last().end() >= r.first) {
            WordRange &last = m_ranges.last();
            const int end = std::max(last.end(), r.end());
            last.words = (end - last.first) / (last.isBitDevice() ? 16 : 1);
            continue;
        }
        m_ranges.append(r);
    }
    for (const WordRange &r : std::as_const(m_ranges)) {
        m_offsets.append(m_words);
        m_words += r.words;
        m_key = m_key * 1000003u ^ qHash(r.letters) ^ (quint64(r.first) << 20) ^ quint64(r.words);
    }
}

int ReadPlan::wordIndex(const QString &letters, int number) const
{
    for (int i = 0; i < m_ranges.size(); ++i) {
        const WordRange &r = m_ranges[i];
        if (r.letters != letters || number < r.first || number >= r.end()) continue;
        return m_offsets[i] + (number - r.first) / (r.isBitDevice() ? 16 : 1);
    }
    return -1;
}
