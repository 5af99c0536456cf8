#pragma once

#include "journal/journalstore.h"

#include <QAbstractTableModel>
#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

// Which journal rows a view shows. Empty parts match everything.
struct JournalFilter
{
    // In the device, values, source, cause or comment, any case; a source, cause or reason matches in
    // the file's words and in the words shown.
    QString text;
    // An X or Y device however the window accepts it ("X20", "x20" and "X020" are one device), in the
    // numbering of fx; any other text: the beginning of the device name, any case.
    QString device;
    QString source;  // exactly, in the file's words
    QDateTime from;  // inclusive; invalid: no lower bound
    QDateTime to;    // inclusive; invalid: no upper bound
    bool fx = false; // X and Y numbered in octal

    bool matches(const JournalRow &row) const;
    bool deviceMatches(const QString &device) const;
    // One field's text against text.
    bool textMatches(const QString &field) const;
};

// The rows of one station's journal for a table view, filtered, in journal order, shown in the
// operator's words: the time of day in local time (the date in its tooltip), sources, causes and reasons
// in Japanese. A window left running holds up to kMaxRows rows, the newest.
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

    void setRows(const QList<JournalRow> &rows);
    // Rows read from the files, in journal order. Rows appended since the read began that the files did
    // not hold yet are kept after them; those they held are not shown twice.
    void adoptLoaded(JournalStore loaded);
    // A row just written: shown at once when it passes the filter.
    void append(const JournalRow &row);
    void clear();
    void setFilter(const JournalFilter &filter);
    const JournalFilter &filter() const { return m_filter; }

    int totalRows() const { return int(m_store.size()); }
    JournalRow shownRow(int row) const { return m_store.row(size_t(m_shown[size_t(row)])); }
    QList<JournalRow> shownRows() const;

private:
    void keepNewest(size_t rows);
    void refilter();

    JournalStore m_store;
    std::vector<int> m_shown;
    JournalFilter m_filter;
};

// Every row of the files (oldest first) that passes the filter, as a journal file holds them: UTF-8
// with a byte-order mark, a header line, CR LF, cells a spreadsheet would run written safe. Read and
// written a block at a time; progress(bytes read, bytes in all) returns false to cancel, and then nothing
// is written. The rows written, none when cancelled; throws Error naming the file when it cannot write.
std::optional<qint64> exportJournal(const QStringList &files, const JournalFilter &filter,
                                    const QString &path,
                                    const std::function<bool(qint64, qint64)> &progress = {});
