#pragma once

#include "journal/journalrow.h"

#include <QHash>

#include <limits>
#include <vector>

// Journal rows kept as numbers: a window left running holds many of them, and their texts (a few
// devices, values, causes and comments repeat all day) are held once each with the rows pointing at them.
class JournalStore
{
public:
    struct Row
    {
        qint64 sequence;
        qint64 utcMs; // kNoTime when the row has none
        qint32 station;
        quint32 device, oldValue, newValue, source, cause, comment; // indexes into the texts
    };
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    void append(const JournalRow &row);
    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row &at(size_t i) const { return m_rows[i]; }
    JournalRow row(size_t i) const;
    const std::vector<QString> &texts() const { return m_texts; }
    // The highest sequence number held; 0 when empty.
    qint64 lastSequence() const;

    // Drops the n oldest rows and the texts no row points at any more.
    void dropOldest(size_t n);
    // Rows gathered newest first are put in journal order.
    void reverse();
    void clear();

private:
    quint32 intern(const QString &text);

    std::vector<Row> m_rows;
    std::vector<QString> m_texts;
    QHash<QString, quint32> m_textIndex;
};
