#include "monitor/bitmapgrid.h"

#include <QPainter>

#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "widgets/stringgrid.h"

namespace {

constexpr int kHeaderCount = 16; // rows beyond the grid's are kept out of the grid by setCell

void toFirstDataCell(StringGrid &grid)
{
    grid.setCurrentRow(1);
    grid.setCurrentColumn(1);
}

} // namespace

void showModeSwitchHeaders(StringGrid &grid)
{
    for (int c = 1; c <= kHeaderCount; ++c)
        grid.setCell(c, 0, columnHeaderText(c));
    for (int r = 1; r <= kHeaderCount; ++r)
        grid.setCell(0, r, modeSwitchRowHeaderText(r));
    grid.setCell(0, 0, QStringLiteral("X"));
    toFirstDataCell(grid);
}

void showBlockHeaders(StringGrid &grid, const MonitoredBlock &block)
{
    grid.setCell(0, 0, block.letter);
    for (int r = 1; r <= kHeaderCount; ++r)
        grid.setCell(0, r, blockRowHeaderText(block.start, r, block.fx));
    toFirstDataCell(grid);
}

void showBitCell(StringGrid &grid, const MonitoredBlock &block, int flag, bool on)
{
    const GridCell cell = flagCell(flag, block.fx);
    if (!on) {
        grid.setCell(cell.column, cell.row, QString());
        return;
    }
    const QString number = block.numberText(flag);
    if (grid.cell(cell.column, cell.row) != number) grid.setCell(cell.column, cell.row, number);
}

void moveCurrentCellQuietly(StringGrid &grid, GridCell cell)
{
    if (cell.row >= grid.rowCount() || cell.column >= grid.columnCount()) return;
    const QSignalBlocker quiet(&grid);
    grid.setCurrentRow(cell.row);
    grid.setCurrentColumn(cell.column);
}

QString bitMapCellDevice(const StringGrid &grid, int column, int row, bool fx)
{
    if (column < 1 || row < 1 || (fx && column > 8)) return {};
    return grid.cell(0, 0) + gridClickNumberText(grid.cell(0, row), grid.cell(column, 0));
}

void paintBitMapCell(QPainter &canvas, const QRect &cell, const CellLook &look, const QFont &font)
{
    const auto colour = [](Rgb rgb) { return QColor(QRgb(rgb)); };
    const QRect inner = cell.adjusted(1, 1, -1, -1);
    if (look.fill) canvas.fillRect(look.fillsWholeCell ? cell : inner, colour(*look.fill));
    if (!look.text.isEmpty()) {
        canvas.setFont(font);
        canvas.setPen(colour(look.ink));
        canvas.setClipRect(inner);
        canvas.drawText(inner, Qt::AlignHCenter | Qt::AlignTop, look.text);
    }
    if (look.hatch != CellLook::Hatch::None)
        canvas.fillRect(inner, QBrush(colour(Colour::kGray), look.hatch == CellLook::Hatch::Dense
                                                                 ? Qt::DiagCrossPattern
                                                                 : Qt::BDiagPattern));
}
