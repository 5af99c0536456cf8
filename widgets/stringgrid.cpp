#include "widgets/stringgrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kGridLine = 1;

class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(StringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const StringGridModel *>(index.model());
        const bool fixed = index.column() < model->fixedCols() || index.row() < model->fixedRows();
        const bool current = index.column() == m_grid->currentColumn() && index.row() == m_grid->currentRow();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect rect = option.rect;

        painter->save();
        QColor ground = fixed ? option.palette.color(QPalette::Button) : QColor(Qt::white);
        QColor ink = Qt::black;
        if (selected && !fixed && !current) {
            ground = option.palette.color(QPalette::Highlight);
            ink = option.palette.color(QPalette::HighlightedText);
        }
        painter->fillRect(rect, ground);
        painter->setPen(ink);
        // An owner-drawn grid draws its texts itself; the ordinary ground stays clean around them.
        if (!m_grid->isOwnerDrawn()) {
            painter->setFont(option.font);
            painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              index.data().toString());
        }
        if (current && m_grid->hasFocus()) {
            QPen pen(Qt::black, 1, Qt::DotLine);
            painter->setPen(pen);
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();

        if (m_grid->isOwnerDrawn()) {
            painter->save();
            painter->setClipRect(rect);
            painter->setFont(option.font);
            Q_EMIT m_grid->drawCell(index.column(), index.row(), rect, painter);
            painter->restore();
        }
    }

private:
    StringGrid *m_grid;
};

} // namespace

QVariant StringGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return cell(index.column(), index.row());
}

bool StringGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) return false;
    setCell(index.column(), index.row(), value.toString());
    return true;
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex &index) const
{
    // Header cells are disabled so that neither the mouse nor the keyboard can make them current.
    if (!index.isValid() || index.column() < m_fixedCols || index.row() < m_fixedRows) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == m_editableColumn) f |= Qt::ItemIsEditable;
    return f;
}

void StringGridModel::resize(int cols, int rows)
{
    beginResetModel();
    std::vector<QString> cells(size_t(cols) * size_t(rows));
    for (int r = 0; r < std::min(rows, m_rows); ++r)
        for (int c = 0; c < std::min(cols, m_cols); ++c)
            cells[size_t(r) * cols + c] = m_cells[size_t(r) * m_cols + c];
    m_cells.swap(cells);
    m_cols = cols;
    m_rows = rows;
    endResetModel();
}

void StringGridModel::setFixed(int fixedCols, int fixedRows)
{
    m_fixedCols = fixedCols;
    m_fixedRows = fixedRows;
    if (m_rows > 0 && m_cols > 0) Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
}

QString StringGridModel::cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return {};
    return m_cells[size_t(row) * m_cols + col];
}

void StringGridModel::setCell(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return;
    QString &slot = m_cells[size_t(row) * m_cols + col];
    if (slot == text) return;
    slot = text;
    const QModelIndex i = index(row, col);
    Q_EMIT dataChanged(i, i);
}

StringGrid::StringGrid(QWidget *parent) : QTableView(parent)
{
    setModel(&m_model);
    setItemDelegate(new CellDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

void StringGrid::setHeaderCounts(int columns, int rows)
{
    m_model.setFixed(columns, rows);
    m_col = std::max(m_col, columns);
    m_row = std::max(m_row, rows);
    m_movingFromCode = true;
    setCurrentIndex(m_model.index(m_row, m_col));
    m_movingFromCode = false;
}

void StringGrid::setEditableColumn(int col)
{
    m_model.setEditableColumn(col);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
}

void StringGrid::setDefaultColumnWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width + kGridLine);
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, width + kGridLine);
}

int StringGrid::defaultColumnWidth() const
{
    return horizontalHeader()->defaultSectionSize() - kGridLine;
}

void StringGrid::setDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height + kGridLine);
}

int StringGrid::defaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize() - kGridLine;
}

void StringGrid::setColumnCellWidth(int col, int width)
{
    // A zero or negative width hides the column, as the grid draws nothing of it.
    setColumnWidth(col, std::max(0, width + kGridLine));
}

int StringGrid::columnCellWidth(int col) const
{
    return std::max(0, columnWidth(col) - kGridLine);
}

QRect StringGrid::cellRect(int col, int row) const
{
    return visualRect(m_model.index(row, col)); // the view leaves the grid line out already
}

void StringGrid::setCurrentColumn(int col)
{
    if (col != m_col) moveCurrent(col, m_row);
}

void StringGrid::setCurrentRow(int row)
{
    if (row != m_row) moveCurrent(m_col, row);
}

void StringGrid::moveCurrent(int col, int row)
{
    m_col = col;
    m_row = row;
    m_movingFromCode = true;
    setCurrentIndex(m_model.index(row, col));
    m_movingFromCode = false;
    viewport()->update();
    Q_EMIT cellSelected();
}

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex before = currentIndex();
    QTableView::mousePressEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    // A click on the cell that is already current still counts as a click.
    if (event->button() == Qt::LeftButton && hit.isValid() && (hit.flags() & Qt::ItemIsEnabled) &&
        currentIndex() == before && hit == before)
        Q_EMIT cellSelected();
}

void StringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_movingFromCode || !current.isValid()) return;
    if (current.column() == m_col && current.row() == m_row) return;
    m_col = current.column();
    m_row = current.row();
    viewport()->update();
    Q_EMIT cellSelected();
}
