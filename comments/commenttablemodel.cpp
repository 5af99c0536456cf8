#include "comments/commenttablemodel.h"

#include "base/error.h"
#include "numbering/numbering.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kNewTableRowCount = 5;
constexpr int kMinimumRowCount = 2;

} // namespace

CommentTableModel::CommentTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_entries.names.resize(kNewTableRowCount - 1);
    m_entries.comments.resize(kNewTableRowCount - 1);
}

int CommentTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.names.size());
}

int CommentTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CommentTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const TextColumn &column = index.column() == 0 ? m_entries.names : m_entries.comments;
    return column.text(size_t(index.row()));
}

QVariant CommentTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) return QStringLiteral(" デバイス");
        if (section == 1) return QStringLiteral("  コメント");
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CommentTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int CommentTableModel::rowCountWithHeader() const
{
    return int(m_entries.names.size()) + 1;
}

void CommentTableModel::setRowCountWithHeader(int count)
{
    const int oldRows = rowCount();
    const int newRows = std::max(count, kMinimumRowCount) - 1;
    if (newRows != oldRows) m_undo.reset();
    if (newRows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows, newRows - 1);
        m_entries.names.resize(size_t(newRows));
        m_entries.comments.resize(size_t(newRows));
        endInsertRows();
        // Empty names are passed over by the lookup, so the index still holds.
    } else if (newRows < oldRows) {
        beginRemoveRows(QModelIndex(), newRows, oldRows - 1);
        m_entries.names.resize(size_t(newRows));
        m_entries.comments.resize(size_t(newRows));
        m_entries.names.squeeze();
        m_entries.comments.squeeze();
        namesChanged();
        endRemoveRows();
    }
}

QString CommentTableModel::cell(int row, int column) const
{
    const QStringView text = cellView(row, column);
    return text.isEmpty() ? QString() : text.toString();
}

QStringView CommentTableModel::cellView(int row, int column) const
{
    if (row < 1 || row >= rowCountWithHeader() || column < 0 || column >= kColumnCount) return {};
    const TextColumn &texts = column == 0 ? m_entries.names : m_entries.comments;
    return texts[size_t(row - 1)];
}

void CommentTableModel::setCell(int row, int column, const QString &text)
{
    setCells({CellEdit{row, column, text}});
}

void CommentTableModel::setCells(const QList<CellEdit> &edits)
{
    m_undo.reset();
    writeCells(edits, nullptr);
}

void CommentTableModel::setCellsUndoably(const QList<CellEdit> &edits)
{
    QList<CellEdit> overwritten;
    overwritten.reserve(edits.size());
    try {
        writeCells(edits, &overwritten);
    } catch (...) {
        // Memory ran out part way: what was written can still be undone.
        m_undo = std::move(overwritten);
        throw;
    }
    m_undo = std::move(overwritten);
}

bool CommentTableModel::undoLastEdit()
{
    if (!m_undo) return false;
    QList<CellEdit> edits = std::move(*m_undo);
    m_undo.reset();
    // Backwards, so a cell written twice ends with what it held first.
    std::reverse(edits.begin(), edits.end());
    writeCells(edits, nullptr);
    return true;
}

void CommentTableModel::writeCells(const QList<CellEdit> &edits, QList<CellEdit> *overwritten)
{
    int top = rowCount();
    int bottom = -1;
    int left = kColumnCount;
    int right = -1;
    const auto reportWritten = [&] {
        if (bottom >= 0) Q_EMIT dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole});
    };
    try {
        for (const CellEdit &edit : edits) {
            const int r = edit.row - 1;
            if (r < 0 || r >= rowCount() || edit.column < 0 || edit.column >= kColumnCount) continue;
            TextColumn &texts = edit.column == 0 ? m_entries.names : m_entries.comments;
            if (edit.column == 0 && texts[size_t(r)] != edit.text) namesChanged();
            if (overwritten) overwritten->append(CellEdit{edit.row, edit.column, texts.text(size_t(r))});
            texts.set(size_t(r), edit.text);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            left = std::min(left, edit.column);
            right = std::max(right, edit.column);
        }
    } catch (...) {
        // A longer text may find no memory part way; the views still learn of the cells written.
        reportWritten();
        throw;
    }
    reportWritten();
}

void CommentTableModel::setNameColumn(TextColumn names)
{
    m_undo.reset();
    if (names.empty()) names.resize(kMinimumRowCount - 1);
    const int oldRows = rowCount();
    const int newRows = int(names.size());
    if (newRows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows, newRows - 1);
        m_entries.names = std::move(names);
        m_entries.comments.resize(size_t(newRows));
        endInsertRows();
    } else if (newRows < oldRows) {
        beginRemoveRows(QModelIndex(), newRows, oldRows - 1);
        m_entries.names = std::move(names);
        m_entries.comments.resize(size_t(newRows));
        m_entries.comments.squeeze();
        endRemoveRows();
    } else {
        m_entries.names = std::move(names);
    }
    namesChanged();
    Q_EMIT dataChanged(index(0, 0), index(newRows - 1, 0), {Qt::DisplayRole});
}

void CommentTableModel::replaceEntries(CommentEntries entries)
{
    Q_ASSERT(entries.names.size() == entries.comments.size());
    m_undo.reset();
    beginResetModel();
    m_entries = std::move(entries);
    if (m_entries.names.empty()) {
        m_entries.names.resize(kMinimumRowCount - 1);
        m_entries.comments.resize(kMinimumRowCount - 1);
    }
    namesChanged();
    endResetModel();
}

QString CommentTableModel::conversionErrorMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid hexadecimal number").arg(text);
}

QString CommentTableModel::comment(const QString &devStr) const
{
    const QString digits = devStr.mid(1);
    const std::optional<int> wanted = parseHex(digits);
    if (!wanted) throw Error(conversionErrorMessage(digits));
    if (!m_indexValid) {
        m_index.rebuild(m_entries.names);
        m_indexValid = true;
    }
    const int row = m_index.firstRow(*wanted);
    if (row >= 0) return m_entries.comments.text(size_t(row));
    if (m_index.firstBadRow() >= 0)
        throw Error(conversionErrorMessage(m_entries.names[size_t(m_index.firstBadRow())].mid(1).toString()));
    return {};
}

QString deviceComment(const QString &devStr, const CommentTableModel &xTable, const CommentTableModel &yTable)
{
    return (devStr.startsWith(u'X') ? xTable : yTable).comment(devStr);
}

QList<std::pair<QString, QString>> commentEntries(const CommentTableModel &table)
{
    QList<std::pair<QString, QString>> rows;
    for (int r = 1; r < table.rowCountWithHeader(); ++r)
        rows.append({table.cell(r, 0), table.cell(r, 1)});
    return rows;
}
