#include "journal/journalstore.h"

#include <algorithm>

quint32 JournalStore::intern(const QString &text)
{
    const auto found = m_textIndex.constFind(text);
    if (found != m_textIndex.cend()) return *found;
    const auto index = quint32(m_texts.size());
    m_texts.push_back(text);
    m_textIndex.insert(text, index);
    return index;
}

void JournalStore::append(const JournalRow &row)
{
    m_rows.push_back({row.sequence, row.utc.isValid() ? row.utc.toMSecsSinceEpoch() : kNoTime, row.station,
                      intern(row.device), intern(row.oldValue), intern(row.newValue), intern(row.source),
                      intern(row.cause), intern(row.comment)});
}

JournalRow JournalStore::row(size_t i) const
{
    const Row &r = m_rows[i];
    JournalRow full;
    full.sequence = r.sequence;
    if (r.utcMs != kNoTime) full.utc = QDateTime::fromMSecsSinceEpoch(r.utcMs, Qt::UTC);
    full.station = r.station;
    full.device = m_texts[r.device];
    full.oldValue = m_texts[r.oldValue];
    full.newValue = m_texts[r.newValue];
    full.source = m_texts[r.source];
    full.cause = m_texts[r.cause];
    full.comment = m_texts[r.comment];
    return full;
}

qint64 JournalStore::lastSequence() const
{
    qint64 last = 0;
    for (const Row &row : m_rows)
        last = std::max(last, row.sequence);
    return last;
}

void JournalStore::dropOldest(size_t n)
{
    m_rows.erase(m_rows.begin(), m_rows.begin() + qsizetype(std::min(n, m_rows.size())));
    std::vector<QString> texts = std::move(m_texts);
    m_texts.clear();
    m_textIndex.clear();
    for (Row &row : m_rows)
        for (quint32 *text :
             {&row.device, &row.oldValue, &row.newValue, &row.source, &row.cause, &row.comment})
            *text = intern(texts[*text]);
}

void JournalStore::reverse()
{
    std::reverse(m_rows.begin(), m_rows.end());
}

void JournalStore::clear()
{
    m_rows.clear();
    m_texts.clear();
    m_textIndex.clear();
}
