#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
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
    int fixedCols() const { return m_fixedCols; }
    int fixedRows() const { return m_fixedRows; }
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);

private:
    int m_cols = 0, m_rows = 0, m_fixedCols = 0, m_fixedRows = 0, m_editableColumn = -1;
    std::vector<QString> m_cells; // row-major
};

class StringGrid : public QTableView
{
    Q_OBJECT

public:
    explicit StringGrid(QWidget *parent = nullptr);

    int ColCount() const { return m_model.columnCount(); }
    int RowCount() const { return m_model.rowCount(); }
    void setSize(int cols, int rows) { m_model.resize(cols, rows); }
    // The current cell starts at the first cell after the headers.
    void setFixed(int fixedCols, int fixedRows);
    void setEditableColumn(int col);

    // Cells outside the grid are neither stored nor drawn.
    QString cell(int col, int row) const { return m_model.cell(col, row); }
    void setCell(int col, int row, const QString &text) { m_model.setCell(col, row, text); }

    // Cell sizes without the one-pixel grid line that follows each cell.
    void setDefaultColWidth(int width);
    void setDefaultRowHeight(int height);
    void setColWidth(int col, int width);
    int colWidth(int col) const;
    // The rectangle of a cell, without its grid line, in viewport coordinates.
    QRect cellRect(int col, int row) const;

    // The current cell. Setting it from code runs OnClick when that coordinate changes.
    int Col() const { return m_col; }
    int Row() const { return m_row; }
    void setCol(int col);
    void setRow(int row);

    // Runs whenever the current cell is set: by a click (also on the current cell), by the keyboard and
    // by code that moves it. Empty while detached.
    std::function<void()> OnClick;
    // Runs for every cell after the grid's own painting of it.
    std::function<void(int col, int row, const QRect &rect, QPainter &painter)> OnDrawCell;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void moveCurrent(int col, int row);
    void click();

    StringGridModel m_model;
    int m_col = 0, m_row = 0;
    bool m_movingFromCode = false;
};
