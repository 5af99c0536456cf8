#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <vector>

// A grid of text cells whose first rows and columns are fixed header cells, as the windows' bit map and
// station table use it. Header cells are part of the grid, can never become the current cell, and are
// painted like the rest through the draw-cell hook.
class StringGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_cols; }
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void resize(int cols, int rows);
    void setFixed(int fixedCols, int fixedRows);
    void setEditableColumn(int col) { m_editableColumn = col; }
    int editableColumn() const { return m_editableColumn; }
    int fixedCols() const { return m_fixedCols; }
    int fixedRows() const { return m_fixedRows; }
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);

private:
    int m_cols = 0, m_rows = 0, m_fixedCols = 0, m_fixedRows = 0, m_editableColumn = -1;
    std::vector<QString> m_cells; // row-major
};

// Its shape is set in the window definition: gridColumns, gridRows, headerColumns, headerRows, the
// default cell sizes, an editable column and whether it is owner-drawn.
class StringGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(int gridColumns READ columnCount WRITE setGridColumns)
    Q_PROPERTY(int gridRows READ rowCount WRITE setGridRows)
    Q_PROPERTY(int headerColumns READ headerColumns WRITE setHeaderColumns)
    Q_PROPERTY(int headerRows READ headerRows WRITE setHeaderRows)
    Q_PROPERTY(int defaultColumnWidth READ defaultColumnWidth WRITE setDefaultColumnWidth)
    Q_PROPERTY(int defaultRowHeight READ defaultRowHeight WRITE setDefaultRowHeight)
    Q_PROPERTY(int editableColumn READ editableColumn WRITE setEditableColumn)
    Q_PROPERTY(bool ownerDrawn READ isOwnerDrawn WRITE setOwnerDrawn)

public:
    explicit StringGrid(QWidget *parent = nullptr);

    int columnCount() const { return m_model.columnCount(); }
    int rowCount() const { return m_model.rowCount(); }
    void setDimensions(int columns, int rows) { m_model.resize(columns, rows); }
    void setGridColumns(int columns) { setDimensions(columns, rowCount()); }
    void setGridRows(int rows) { setDimensions(columnCount(), rows); }
    // The current cell starts at the first cell after the headers.
    void setHeaderCounts(int columns, int rows);
    void setHeaderColumns(int columns) { setHeaderCounts(columns, headerRows()); }
    void setHeaderRows(int rows) { setHeaderCounts(headerColumns(), rows); }
    int headerColumns() const { return m_model.fixedCols(); }
    int headerRows() const { return m_model.fixedRows(); }
    void setEditableColumn(int col);
    int editableColumn() const { return m_model.editableColumn(); }
    // An owner-drawn grid paints only its grounds and leaves the texts to drawCell.
    void setOwnerDrawn(bool on) { m_ownerDrawn = on; }
    bool isOwnerDrawn() const { return m_ownerDrawn; }

    // Cells outside the grid are neither stored nor drawn.
    QString cell(int col, int row) const { return m_model.cell(col, row); }
    void setCell(int col, int row, const QString &text) { m_model.setCell(col, row, text); }

    // Cell sizes without the one-pixel grid line that follows each cell.
    void setDefaultColumnWidth(int width);
    int defaultColumnWidth() const;
    void setDefaultRowHeight(int height);
    int defaultRowHeight() const;
    void setColumnCellWidth(int col, int width);
    int columnCellWidth(int col) const;
    // The rectangle of a cell, without its grid line, in viewport coordinates.
    QRect cellRect(int col, int row) const;

    // The current cell. Setting it from code emits cellSelected when that coordinate changes.
    int currentColumn() const { return m_col; }
    int currentRow() const { return m_row; }
    void setCurrentColumn(int col);
    void setCurrentRow(int row);

Q_SIGNALS:
    // The current cell was set: by a click (also on the current cell), by the keyboard or by code that
    // moved it.
    void cellSelected();
    // For every cell of an owner-drawn grid, after the grid's own painting of it; connect directly.
    void drawCell(int col, int row, const QRect &rect, QPainter *painter);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void moveCurrent(int col, int row);

    StringGridModel m_model;
    int m_col = 0, m_row = 0;
    bool m_movingFromCode = false;
    bool m_ownerDrawn = false;
};
