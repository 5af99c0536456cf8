#pragma once

#include "monitoring/bitmaplook.h"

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
// Moves the current cell where it lies inside the grid without anyone being told.
void moveCurrentCellQuietly(StringGrid &grid, GridCell cell);
