#pragma once

#include "journal/journalrow.h"

#include <QAbstractTableModel>
#include <QDateTime>

#include <vector>

// Which journal rows a view shows. Empty parts match everything.
struct JournalFilter
{
    QString text;   // in the device, values, source, cause or comment, any case
    QString device; // the device name begins with it, any case
    QString source; // exactly
    QDateTime from; // inclusive; invalid: no lower bound
    QDateTime to;   // inclusive; invalid: no upper bound

    bool matches(const JournalRow &row) const;
};

// The rows of one station's journal for a table view, filtered, in journal order.
class JournalModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Sequence,
        Utc,
        LocalTime,
        Station,
        Device,
        Old,
        New,
        Source,
        Cause,
        Comment,
        ColumnCount
    };

    // The most rows the view holds: the newest ones.
    static constexpr int kMaxRows = 100'000;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(QList<JournalRow> rows);
    // A row just written: shown at once when it passes the filter.
    void append(const JournalRow &row);
    void setFilter(const JournalFilter &filter);
    const JournalFilter &filter() const { return m_filter; }

    int totalRows() const { return int(m_rows.size()); }
    const JournalRow &shownRow(int row) const { return m_rows[size_t(m_shown[size_t(row)])]; }
    QList<JournalRow> shownRows() const;

private:
    void refilter();

    std::vector<JournalRow> m_rows;
    std::vector<int> m_shown;
    JournalFilter m_filter;
};

// The rows as a journal file holds them: UTF-8 with a byte-order mark, a header line, CR LF.
QByteArray journalCsv(const QList<JournalRow> &rows);
// Writes them to path, whole or not at all; throws Error naming the file when it cannot.
void exportJournal(const QString &path, const QList<JournalRow> &rows);
