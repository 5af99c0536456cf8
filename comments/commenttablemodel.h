#pragma once

#include "comments/commentindex.h"
#include "comments/textcolumn.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

// The entry rows of a comment table, row 1 of the table first; both columns have the same length.
struct CommentEntries
{
    TextColumn names;
    TextColumn comments;
};

// One cell write of a bulk edit: row counted like the table's rows (1 is the first entry row),
// column 0 the device name, 1 the comment.
struct CellEdit
{
    int row;
    int column;
    QString text;
};

// One comment table (device name, comment). The header row is no row of the model: model row r is
// table row r + 1, so selections and pastes cannot reach the header.
//
// The comment lookup scans the rows in order and converts each name until the first match; an index
// gives the same results without the scan. It is rebuilt on the first lookup after a change of the
// names or the row count, so a bulk edit costs one rebuild however many cells it writes.
class CommentTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 2;

    explicit CommentTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The table's row count, header row included (5 for a new table). Never less than 2: there is
    // always one entry row. Rows cut off by a smaller count are discarded; new rows are empty.
    int rowCountWithHeader() const;
    void setRowCountWithHeader(int count);

    // Cells outside rows 1..rowCountWithHeader()-1 and columns 0..1 read as empty; writes to them
    // are dropped.
    QString cell(int row, int column) const;
    // The same without a copy, valid until the table next changes.
    QStringView cellView(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    void setCells(const QList<CellEdit> &edits);
    // The same, keeping what the cells held so that undoLastEdit() can put it back. Any other change of
    // the table forgets it.
    void setCellsUndoably(const QList<CellEdit> &edits);
    // Puts back what the last undoable edit overwrote, once; false when there is nothing to undo.
    bool undoLastEdit();

    const CommentEntries &entries() const { return m_entries; }
    // names become column 0 of rows 1..N (N + 1 rows in all, at least 2); each comment stays in its row,
    // rows below N are discarded, new rows have empty comments. One step for a run of a million names.
    void setNameColumn(TextColumn names);

    // The entries become rows 1..N (N + 1 rows in all); no entries leave one empty row.
    void replaceEntries(CommentEntries entries);

    // The comment of the upper row whose name, after its first character, is the same hexadecimal
    // number as devStr after its first character; empty when no row matches. Throws Error naming the
    // text when devStr's number, or a row name reached before the match, is not hexadecimal.
    QString comment(const QString &devStr) const;

    // The message of a failed conversion of a device number text.
    static QString conversionErrorMessage(const QString &text);

private:
    void namesChanged() { m_indexValid = false; }
    // Writes the cells; what they held goes to overwritten when it is given.
    void writeCells(const QList<CellEdit> &edits, QList<CellEdit> *overwritten);

    CommentEntries m_entries;
    // The cells of the last undoable edit as they were before it, in the order it wrote them.
    std::optional<QList<CellEdit>> m_undo;

    mutable bool m_indexValid = false;
    mutable CommentIndex m_index;
};

// The comment of a device: a name that begins with an upper-case "X" is looked up in the X table,
// any other in the Y table.
QString deviceComment(const QString &devStr, const CommentTableModel &xTable,
                      const CommentTableModel &yTable);

// Every entry of a table below its header: a device name and its comment, in table order.
QList<std::pair<QString, QString>> commentEntries(const CommentTableModel &table);
