#pragma once

#include "monitoring/bitmaplook.h"

#include <QString>

class QFont;
class QPainter;
class QRect;
class StringGrid;
struct MonitoredBlock;

// The texts of the monitor window's bit map.

// After a mode switch: column headers 0 to F, row headers 000 to 0F0 and "X" in the corner, whatever
// the mode; the current cell goes back to the first data cell.
void showModeSwitchHeaders(StringGrid &grid);
// After a block selection: the letter in the corner and each row's first bit number in the row
// headers; the current cell goes back to the first data cell.
void showBlockHeaders(StringGrid &grid, const MonitoredBlock &block);
// A set bit's cell holds its number, a clear bit's cell nothing; an unchanged number is not written again.
void showBitCell(StringGrid &grid, const MonitoredBlock &block, int flag, bool on);
// The device a cell shows as the operator reads it (the corner's letter and the headers' numbers); empty
// for headers and for the columns beyond the octal ones in FX mode.
QString bitMapCellDevice(const StringGrid &grid, int column, int row, bool fx);
// Paints a bit map cell as look says: its fill, its text in font, and the hatch of data that is not current.
void paintBitMapCell(QPainter &canvas, const QRect &cell, const CellLook &look, const QFont &font);
// Moves the current cell where it lies inside the grid without anyone being told.
void moveCurrentCellQuietly(StringGrid &grid, GridCell cell);
